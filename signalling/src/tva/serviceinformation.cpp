/*
 * Holds the RECORD_INSTANTIATE entries for the five service records, one per RECORD_EXTERN in the
 * header.
 */
#include "signalling/src/tva/serviceinformation.hpp"

RECORD_INSTANTIATE(signalling::tva::ServiceInformationName);
RECORD_INSTANTIATE(signalling::tva::ServiceURL);
RECORD_INSTANTIATE(signalling::tva::ServiceRef);
RECORD_INSTANTIATE(signalling::tva::ServiceInformation);
RECORD_INSTANTIATE(signalling::tva::ServiceInformationTable);
