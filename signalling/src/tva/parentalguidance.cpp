#include "signalling/src/tva/parentalguidance.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::Explanation);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAParentalGuidance);
TVA_INSTANTIATE_RECORD(signalling::tva::CreditsItem);
TVA_INSTANTIATE_RECORD(signalling::tva::CreditsList);
