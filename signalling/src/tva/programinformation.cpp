#include "signalling/src/tva/programinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ProgramInformationTable);
