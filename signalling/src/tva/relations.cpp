/*
 * Instantiates the eight relation records that relations.hpp declares with RECORD_EXTERN; MemberOf
 * has no line because it is another name for BaseMemberOf.
 */
#include "signalling/src/tva/relations.hpp"

RECORD_INSTANTIATE(signalling::tva::BaseMemberOf);
RECORD_INSTANTIATE(signalling::tva::EpisodeOf);
RECORD_INSTANTIATE(signalling::tva::GenericDerivationReason);
RECORD_INSTANTIATE(signalling::tva::DerivedFrom);
RECORD_INSTANTIATE(signalling::tva::AggregationOf);
RECORD_INSTANTIATE(signalling::tva::CaptionLanguage);
RECORD_INSTANTIATE(signalling::tva::SignLanguage);
RECORD_INSTANTIATE(signalling::tva::InstanceDescription);
