/*
 * Instantiates the group records that the header declares extern.
 */
#include "signalling/src/tva/groupinformation.hpp"

RECORD_INSTANTIATE(signalling::tva::ProgramGroupType);
RECORD_INSTANTIATE(signalling::tva::GroupInformation);
RECORD_INSTANTIATE(signalling::tva::GroupInformationTable);
