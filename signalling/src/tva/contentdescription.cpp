#include "signalling/src/tva/contentdescription.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ShortTitle);
TVA_INSTANTIATE_RECORD(signalling::tva::ReleaseDate);
TVA_INSTANTIATE_RECORD(signalling::tva::ReleaseInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::BasicContentDescription);
