/*
 * Instantiates the twelve user preference records, one line for each RECORD_EXTERN at the end of
 * userpreferences.hpp and in the same order. The two user identifiers are aliases of one template,
 * BasicUserIdentifier, so each alias has its own line.
 */
#include "signalling/src/mpeg7/userpreferences.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::UserIdentifierMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::UserIdentifier);
RECORD_INSTANTIATE(signalling::mpeg7::PreferenceConditionTimeMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::PreferenceConditionMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::BrowsingPreferencesConditionMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::SummaryPreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::BrowsingPreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::CreationPreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ClassificationPreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::SourcePreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::FilteringAndSearchPreferencesMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::UserPreferencesMpeg7);
