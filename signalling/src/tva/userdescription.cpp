/*
 * Instantiates the usage history records from the single action up to the user description.
 */
#include "signalling/src/tva/userdescription.hpp"

RECORD_INSTANTIATE(signalling::tva::UserAction);
RECORD_INSTANTIATE(signalling::tva::UserActionList);
RECORD_INSTANTIATE(signalling::tva::UserActionHistory);
RECORD_INSTANTIATE(signalling::tva::UsageHistory);
RECORD_INSTANTIATE(signalling::tva::UserDescription);
