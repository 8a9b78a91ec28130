#include "signalling/src/tva/audioattributes.hpp"

RECORD_INSTANTIATE(signalling::tva::AudioLanguage);
RECORD_INSTANTIATE(signalling::tva::AudioAttributesTva);
RECORD_INSTANTIATE(signalling::tva::AudioAttributes);
