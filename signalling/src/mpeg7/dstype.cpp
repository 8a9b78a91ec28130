/*
 * Pairs both RECORD_EXTERN lines of the description header with their RECORD_INSTANTIATE.
 */
#include "signalling/src/mpeg7/dstype.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::TimePropertyGrpMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::DSTypeMpeg7);
