/*
 * Instantiates the record code for the accessibility and captioning types in one translation unit,
 * so that it pairs with the `RECORD_EXTERN` list at the end of the header.
 */
#include "signalling/src/tva/accessibility.hpp"

// Same 26 entries in the same order as in the header: 13 records, each under `TvaNames` and
// `PlainNames`. A new record needs both of its twins in both lists.
RECORD_INSTANTIATE(signalling::tva::AppInformationTva);
RECORD_INSTANTIATE(signalling::tva::AppInformation);
RECORD_INSTANTIATE(signalling::tva::BaseAccessibilityAttributesTva);
RECORD_INSTANTIATE(signalling::tva::SubtitleAttributesTva);
RECORD_INSTANTIATE(signalling::tva::AudioDescriptionAttributesTva);
RECORD_INSTANTIATE(signalling::tva::SigningAttributesTva);
RECORD_INSTANTIATE(signalling::tva::DialogueEnhancementAttributesTva);
RECORD_INSTANTIATE(signalling::tva::SpokenSubtitlesAttributesTva);
RECORD_INSTANTIATE(signalling::tva::MagnificationUIAttributesTva);
RECORD_INSTANTIATE(signalling::tva::HighContrastUIAttributesTva);
RECORD_INSTANTIATE(signalling::tva::ScreenReaderAttributesTva);
RECORD_INSTANTIATE(signalling::tva::ResponseToUserActionAttributesTva);
RECORD_INSTANTIATE(signalling::tva::AccessibilityAttributesTva);
RECORD_INSTANTIATE(signalling::tva::CaptioningAttributesTva);
// From here the twelve records above come again with `PlainNames`; they are separate C++ types, so
// the first set does not cover them.
RECORD_INSTANTIATE(signalling::tva::BaseAccessibilityAttributes);
RECORD_INSTANTIATE(signalling::tva::SubtitleAttributes);
RECORD_INSTANTIATE(signalling::tva::AudioDescriptionAttributes);
RECORD_INSTANTIATE(signalling::tva::SigningAttributes);
RECORD_INSTANTIATE(signalling::tva::DialogueEnhancementAttributes);
RECORD_INSTANTIATE(signalling::tva::SpokenSubtitlesAttributes);
RECORD_INSTANTIATE(signalling::tva::MagnificationUIAttributes);
RECORD_INSTANTIATE(signalling::tva::HighContrastUIAttributes);
RECORD_INSTANTIATE(signalling::tva::ScreenReaderAttributes);
RECORD_INSTANTIATE(signalling::tva::ResponseToUserActionAttributes);
RECORD_INSTANTIATE(signalling::tva::AccessibilityAttributes);
RECORD_INSTANTIATE(signalling::tva::CaptioningAttributes);
