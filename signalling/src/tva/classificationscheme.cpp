#include "signalling/src/tva/classificationscheme.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::EquivalentCSTerm);
TVA_INSTANTIATE_RECORD(signalling::tva::MappingTerm);
TVA_INSTANTIATE_RECORD(signalling::tva::TVATermDefinitionTerm);
TVA_INSTANTIATE_RECORD(signalling::tva::TVATermDefinition);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAClassificationScheme);
TVA_INSTANTIATE_RECORD(signalling::tva::CSAlias);
TVA_INSTANTIATE_RECORD(signalling::tva::ClassificationSchemeTable);
TVA_INSTANTIATE_RECORD(signalling::tva::MetadataOriginationInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::MetadataOriginationInformationTable);
