#include "signalling/src/tva/groupinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ProgramGroupType);
TVA_INSTANTIATE_RECORD(signalling::tva::GroupInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::GroupInformationTable);
