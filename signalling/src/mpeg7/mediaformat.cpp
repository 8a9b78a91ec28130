/*
 * Carries one RECORD_INSTANTIATE for each RECORD_EXTERN at the end of the header, from the audio
 * parts through the visual ones to the bit rate; the two lists name the same records.
 */
#include "signalling/src/mpeg7/mediaformat.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::AudioChannelsMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::SampleMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatAudioCodingMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatVisualCodingFormatMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatVisualCodingPixelMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatVisualCodingFrameMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatVisualCodingMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatBitRateMpeg7);
