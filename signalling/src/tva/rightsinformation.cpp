/*
 * Holds the single RECORD_INSTANTIATE entry for each of the nine rights records; every entry pairs
 * with a RECORD_EXTERN in the header, so both lists change together.
 */
#include "signalling/src/tva/rightsinformation.hpp"

RECORD_INSTANTIATE(signalling::tva::RightsLink);
RECORD_INSTANTIATE(signalling::tva::ActionRestriction);
RECORD_INSTANTIATE(signalling::tva::UsageRestriction);
RECORD_INSTANTIATE(signalling::tva::DeviceOS);
RECORD_INSTANTIATE(signalling::tva::AccessStatus);
RECORD_INSTANTIATE(signalling::tva::AccessSetting);
RECORD_INSTANTIATE(signalling::tva::Device);
RECORD_INSTANTIATE(signalling::tva::RightsStatement);
RECORD_INSTANTIATE(signalling::tva::RightsInformationTable);
