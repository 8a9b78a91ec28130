/*
 * Holds the RECORD_INSTANTIATE entry for each of the ten segment records, matching the header's
 * RECORD_EXTERN list. Segments and Groups need none of their own, being aliases of SegmentRefList.
 */
#include "signalling/src/tva/segmentinformation.hpp"

RECORD_INSTANTIATE(signalling::tva::BasicSegmentDescription);
RECORD_INSTANTIATE(signalling::tva::TimeBaseReference);
RECORD_INSTANTIATE(signalling::tva::SegmentInformation);
RECORD_INSTANTIATE(signalling::tva::BaseSegmentGroupType);
RECORD_INSTANTIATE(signalling::tva::GroupInterval);
RECORD_INSTANTIATE(signalling::tva::SegmentRefList);
RECORD_INSTANTIATE(signalling::tva::SegmentGroupInformation);
RECORD_INSTANTIATE(signalling::tva::SegmentList);
RECORD_INSTANTIATE(signalling::tva::SegmentGroupList);
RECORD_INSTANTIATE(signalling::tva::SegmentInformationTable);
