#include "signalling/src/dvbnip/serviceinformationfile.hpp"

#include <algorithm>
#include <vector>
#include <unordered_set>

#include "common/src/log.hpp"
#include "signalling/src/document.hpp"

namespace signalling::dvbnip {

namespace {

// The URIs of a media stream are a set: the first of equal texts stays, in document order.
void remove_repeated_uris(ServiceInformationFile& sif) {
    for (auto& s : sif.broadcast_media_stream) {
        auto& uris = s.broadcast_media.uri;
        if (uris.size() < 2) continue;
        std::unordered_set<std::string> seen;
        std::erase_if(uris, [&](const std::string& u) { return !seen.insert(u).second; });
    }
}

}  // namespace

common::Result<ServiceInformationFile> ServiceInformationFile::parse(std::string_view bytes) {
    common::log::debug(sif_target, "Parse SIF...");
    auto r = parse_document<ServiceInformationFile>(bytes, "SIF", sif_target);
    if (r.ok()) remove_repeated_uris(*r);
    return r;
}

common::Result<ServiceInformationFile> ServiceInformationFile::parse(std::span<const std::uint8_t> bytes) {
    return parse(as_text(bytes));
}

void ServiceInformationFile::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string ServiceInformationFile::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> ServiceInformationFile::to_xml(int indent) const {
    return write_document(*this, "ServiceInformationFile", indent, sif_target);
}

std::vector<const BroadcastMediaStream*> ServiceInformationFile::find(std::string_view uri) const {
    std::vector<const BroadcastMediaStream*> out;
    for (const auto& s : broadcast_media_stream) {
        const auto& uris = s.broadcast_media.uri;
        if (std::find(uris.begin(), uris.end(), uri) != uris.end()) out.push_back(&s);
    }
    return out;
}

}  // namespace signalling::dvbnip
