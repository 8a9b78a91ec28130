/*
 * Provides the RECORD_INSTANTIATE for each RECORD_EXTERN in the header. The four term uses share a
 * template, but their name tags make them separate types.
 */
#include "signalling/src/mpeg7/termuse.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::InlineTermDefinitionName);
RECORD_INSTANTIATE(signalling::mpeg7::TermUse);
RECORD_INSTANTIATE(signalling::mpeg7::TermUseMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ControlledTermUse);
RECORD_INSTANTIATE(signalling::mpeg7::ControlledTermUseMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ReferenceMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ClassificationSchemeAliasMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ClassificationSchemeBaseMpeg7);
