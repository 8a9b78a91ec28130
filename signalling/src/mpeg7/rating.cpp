/*
 * Matches the header's three RECORD_EXTERN lines with one RECORD_INSTANTIATE each.
 */
#include "signalling/src/mpeg7/rating.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::RatingSchemeMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::RatingMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ParentalGuidanceMpeg7);
