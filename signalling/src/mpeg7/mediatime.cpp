/*
 * Pairs each type under RECORD_EXTERN in the header with one RECORD_INSTANTIATE, so keep both
 * lists in step.
 */
#include "signalling/src/mpeg7/mediatime.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::BytePosition);
RECORD_INSTANTIATE(signalling::mpeg7::MediaIncrDuration);
RECORD_INSTANTIATE(signalling::mpeg7::MediaIncrDurationMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaTime);
RECORD_INSTANTIATE(signalling::mpeg7::MediaTimeMpeg7);
