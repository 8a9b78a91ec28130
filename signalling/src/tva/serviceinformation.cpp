#include "signalling/src/tva/serviceinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ServiceInformationName);
TVA_INSTANTIATE_RECORD(signalling::tva::ServiceURL);
TVA_INSTANTIATE_RECORD(signalling::tva::ServiceRef);
TVA_INSTANTIATE_RECORD(signalling::tva::ServiceInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::ServiceInformationTable);
