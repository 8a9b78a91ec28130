/*
 * Instantiates the guidance and credits records, one line per extern declaration in the header.
 */
#include "signalling/src/tva/parentalguidance.hpp"

RECORD_INSTANTIATE(signalling::tva::Explanation);
RECORD_INSTANTIATE(signalling::tva::TVAParentalGuidance);
RECORD_INSTANTIATE(signalling::tva::CreditsItem);
RECORD_INSTANTIATE(signalling::tva::CreditsList);
