/*
 * Instantiates the identifier and action time records announced in uniqueid.hpp.
 */
#include "signalling/src/mpeg7/uniqueid.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::UniqueIDMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ActionTimeMpeg7);
