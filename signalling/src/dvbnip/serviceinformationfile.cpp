#include "signalling/src/dvbnip/serviceinformationfile.hpp"

#include <algorithm>
#include <vector>
#include <unordered_set>

#include "common/src/log.hpp"
#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::InteractiveApplications);
RECORD_INSTANTIATE(signalling::dvbnip::BroadcastMedia);
RECORD_INSTANTIATE(signalling::dvbnip::BroadcastMediaStream);
RECORD_INSTANTIATE(signalling::dvbnip::ServiceInformationFile);

template struct signalling::DocumentRoot<signalling::dvbnip::ServiceInformationFile>;

namespace signalling::dvbnip {

// The URIs of a media stream are a set: the first of equal texts stays, in document order.
void ServiceInformationFile::after_read(ServiceInformationFile& sif) {
    for (auto& s : sif.broadcast_media_stream) {
        auto& uris = s.broadcast_media.uri;
        if (uris.size() < 2) continue;
        std::unordered_set<std::string> seen;
        std::erase_if(uris, [&](const std::string& u) { return !seen.insert(u).second; });
    }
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
