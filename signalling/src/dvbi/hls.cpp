#include "signalling/src/dvbi/hls.hpp"

RECORD_INSTANTIATE(signalling::dvbi::M3u8RefHls);
