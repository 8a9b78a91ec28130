#include "signalling/src/tva/serviceinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ServiceInformationTable);
