/*
 * Pairs each RECORD_EXTERN of the locator header with its RECORD_INSTANTIATE, from inline media up
 * to the title media.
 */
#include "signalling/src/mpeg7/medialocator.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::InlineMediaMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaLocatorMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ImageLocatorMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TemporalSegmentLocatorMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TitleMediaMpeg7);
