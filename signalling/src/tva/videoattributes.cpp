/*
 * Instantiates the video attribute records; both naming variants share the bit rate, ratio and
 * colour records.
 */
#include "signalling/src/tva/videoattributes.hpp"

RECORD_INSTANTIATE(signalling::tva::BitRate);
RECORD_INSTANTIATE(signalling::tva::AspectRatio);
RECORD_INSTANTIATE(signalling::tva::VideoColor);
RECORD_INSTANTIATE(signalling::tva::VideoAttributesTva);
RECORD_INSTANTIATE(signalling::tva::VideoAttributes);
