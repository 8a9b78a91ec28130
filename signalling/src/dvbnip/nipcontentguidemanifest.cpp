/*
 * Instantiates the content guide records and their document operations, and turns a data
 * segmentation text into its enum value by position in the name table.
 */
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"

#include "common/src/error.hpp"
#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::GuideTagRef);
RECORD_INSTANTIATE(signalling::dvbnip::GuideTagRefEcg2025);
RECORD_INSTANTIATE(signalling::dvbnip::GuideSession);
RECORD_INSTANTIATE(signalling::dvbnip::GuideSchedule);
RECORD_INSTANTIATE(signalling::dvbnip::GroupInfoSessionEcg2025);
RECORD_INSTANTIATE(signalling::dvbnip::GroupInfoEcg2025);
RECORD_INSTANTIATE(signalling::dvbnip::GroupInfoSession);
RECORD_INSTANTIATE(signalling::dvbnip::GroupInfo);
RECORD_INSTANTIATE(signalling::dvbnip::NIPContentGuideManifest);

template struct signalling::DocumentRoot<signalling::dvbnip::NIPContentGuideManifest>;

namespace signalling::dvbnip {

// The index is cast straight to the enum, so data_segmentation_names must keep the enumerators'
// order: "EnhancedSet" matches at index 1 and becomes DataSegmentation::EnhancedSet. Empty text
// matches no name and fails too.
common::Result<DataSegmentation> data_segmentation_from_str(std::string_view text) {
    for (std::size_t i = 0; i < data_segmentation_names.size(); ++i)
        if (data_segmentation_names[i] == text) return static_cast<DataSegmentation>(i);
    return common::Error::make("Invalid SessionType " + std::string(text)).io;
}

}  // namespace signalling::dvbnip
