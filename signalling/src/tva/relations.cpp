#include "signalling/src/tva/relations.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::BaseMemberOf);
TVA_INSTANTIATE_RECORD(signalling::tva::EpisodeOf);
TVA_INSTANTIATE_RECORD(signalling::tva::GenericDerivationReason);
TVA_INSTANTIATE_RECORD(signalling::tva::DerivedFrom);
TVA_INSTANTIATE_RECORD(signalling::tva::AggregationOf);
TVA_INSTANTIATE_RECORD(signalling::tva::CaptionLanguage);
TVA_INSTANTIATE_RECORD(signalling::tva::SignLanguage);
TVA_INSTANTIATE_RECORD(signalling::tva::InstanceDescription);
