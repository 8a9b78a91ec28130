#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"

#include "signalling/src/document.hpp"

namespace signalling::dvbnip {

common::Result<NIPServiceGuideManifest> NIPServiceGuideManifest::parse(std::string_view bytes) {
    return parse_document<NIPServiceGuideManifest>(bytes, "NIPServiceGuideManifest", sgm_target);
}

common::Result<NIPServiceGuideManifest> NIPServiceGuideManifest::parse(std::span<const std::uint8_t> bytes) { return parse(as_text(bytes)); }

void NIPServiceGuideManifest::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string NIPServiceGuideManifest::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> NIPServiceGuideManifest::to_xml(int indent) const { return write_document(*this, "NIPServiceGuideManifest", indent, sgm_target); }

}  // namespace signalling::dvbnip
