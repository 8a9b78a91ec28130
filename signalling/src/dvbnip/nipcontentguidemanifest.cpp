#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"

#include "common/src/error.hpp"
#include "signalling/src/document.hpp"

namespace signalling::dvbnip {

common::Result<NIPContentGuideManifest> NIPContentGuideManifest::parse(std::string_view bytes) {
    return parse_document<NIPContentGuideManifest>(bytes, "NIPContentGuideManifest", cgm_target);
}

common::Result<NIPContentGuideManifest> NIPContentGuideManifest::parse(std::span<const std::uint8_t> bytes) { return parse(as_text(bytes)); }

void NIPContentGuideManifest::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string NIPContentGuideManifest::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> NIPContentGuideManifest::to_xml(int indent) const { return write_document(*this, "NIPContentGuideManifest", indent, cgm_target); }

common::Result<DataSegmentation> data_segmentation_from_str(std::string_view text) {
    for (std::size_t i = 0; i < data_segmentation_names.size(); ++i)
        if (data_segmentation_names[i] == text) return static_cast<DataSegmentation>(i);
    return common::Error::make("Invalid SessionType " + std::string(text)).io;
}

}  // namespace signalling::dvbnip
