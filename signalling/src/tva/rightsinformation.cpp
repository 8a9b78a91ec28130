#include "signalling/src/tva/rightsinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::RightsLink);
TVA_INSTANTIATE_RECORD(signalling::tva::ActionRestriction);
TVA_INSTANTIATE_RECORD(signalling::tva::UsageRestriction);
TVA_INSTANTIATE_RECORD(signalling::tva::DeviceOS);
TVA_INSTANTIATE_RECORD(signalling::tva::AccessStatus);
TVA_INSTANTIATE_RECORD(signalling::tva::AccessSetting);
TVA_INSTANTIATE_RECORD(signalling::tva::Device);
TVA_INSTANTIATE_RECORD(signalling::tva::RightsStatement);
TVA_INSTANTIATE_RECORD(signalling::tva::RightsInformationTable);
