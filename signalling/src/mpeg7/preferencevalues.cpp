/*
 * Holds the one RECORD_INSTANTIATE for each preference record that the header lists under
 * RECORD_EXTERN; a record added there needs its line here.
 */
#include "signalling/src/mpeg7/preferencevalues.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::TextualPreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TitlePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ExtendedLanguagePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ParentalGuidancePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::PlacePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TimePreferenceMpeg7);
// This and the summary type are one template under two name tags, which makes them distinct types
// needing a line each.
RECORD_INSTANTIATE(signalling::mpeg7::StringPreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::SummaryTypePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TermUsePreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ReviewPreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaAgentPreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::CreatorPreferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::MediaFormatPreferenceMpeg7);
