/*
 * Instantiates the five MPEG-7 time records, one line for each RECORD_EXTERN in time.hpp.
 */
#include "signalling/src/mpeg7/time.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::RelTimePoint);
RECORD_INSTANTIATE(signalling::mpeg7::RelIncrTimePoint);
RECORD_INSTANTIATE(signalling::mpeg7::IncrDurationMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaRelIncrTimePointMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TimeMpeg7);
