/*
 * Instantiates the review, credits and purchase table records, matching the RECORD_EXTERN lines
 * that end reviewtables.hpp.
 */
#include "signalling/src/tva/reviewtables.hpp"

RECORD_INSTANTIATE(signalling::tva::Reviewer);
RECORD_INSTANTIATE(signalling::tva::Review);
RECORD_INSTANTIATE(signalling::tva::ProgramReviewTable);
RECORD_INSTANTIATE(signalling::tva::CreditsInformationTable);
RECORD_INSTANTIATE(signalling::tva::PurchaseInformationTable);
