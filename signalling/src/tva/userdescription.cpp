#include "signalling/src/tva/userdescription.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::UserAction);
TVA_INSTANTIATE_RECORD(signalling::tva::UserActionList);
TVA_INSTANTIATE_RECORD(signalling::tva::UserActionHistory);
TVA_INSTANTIATE_RECORD(signalling::tva::UsageHistory);
TVA_INSTANTIATE_RECORD(signalling::tva::UserDescription);
