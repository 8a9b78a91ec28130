#include "signalling/src/tva/contentdescription.hpp"

RECORD_INSTANTIATE(signalling::tva::ShortTitle);
RECORD_INSTANTIATE(signalling::tva::ReleaseDate);
RECORD_INSTANTIATE(signalling::tva::ReleaseInformation);
RECORD_INSTANTIATE(signalling::tva::BasicContentDescription);
