#include "signalling/src/tva/segmentinformation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::BasicSegmentDescription);
TVA_INSTANTIATE_RECORD(signalling::tva::TimeBaseReference);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::BaseSegmentGroupType);
TVA_INSTANTIATE_RECORD(signalling::tva::GroupInterval);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentRefList);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentGroupInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentList);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentGroupList);
TVA_INSTANTIATE_RECORD(signalling::tva::SegmentInformationTable);
