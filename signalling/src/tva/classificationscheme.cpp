#include "signalling/src/tva/classificationscheme.hpp"

RECORD_INSTANTIATE(signalling::tva::EquivalentCSTerm);
RECORD_INSTANTIATE(signalling::tva::MappingTerm);
RECORD_INSTANTIATE(signalling::tva::TVATermDefinitionTerm);
RECORD_INSTANTIATE(signalling::tva::TVATermDefinition);
RECORD_INSTANTIATE(signalling::tva::TVAClassificationScheme);
RECORD_INSTANTIATE(signalling::tva::CSAlias);
RECORD_INSTANTIATE(signalling::tva::ClassificationSchemeTable);
RECORD_INSTANTIATE(signalling::tva::MetadataOriginationInformation);
RECORD_INSTANTIATE(signalling::tva::MetadataOriginationInformationTable);
