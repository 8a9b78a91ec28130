#include "signalling/src/tva/reviewtables.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::Reviewer);
TVA_INSTANTIATE_RECORD(signalling::tva::Review);
TVA_INSTANTIATE_RECORD(signalling::tva::ProgramReviewTable);
TVA_INSTANTIATE_RECORD(signalling::tva::CreditsInformationTable);
TVA_INSTANTIATE_RECORD(signalling::tva::PurchaseInformationTable);
