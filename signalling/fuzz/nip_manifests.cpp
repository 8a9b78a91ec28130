// Fuzz target: the content guide, service guide, private data signalling and content protection
// assets manifests and the time offset file from arbitrary bytes. What reads must write as JSON
// and XML, and the written XML reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"
#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"
#include "signalling/src/dvbnip/timeoffsetfile.hpp"

namespace {

template <class D>
void document(std::string_view in) {
    auto d = D::parse(in);
    if (!d.ok()) return;
    (void)d->to_json();
    for (int indent : {0, 2}) {
        auto xml = d->to_xml(indent);
        if (!xml.ok()) std::abort();
        auto back = D::parse(*xml);
        if (!back.ok()) std::abort();
        if (back.ok() && back->to_json() != D::parse(*back->to_xml(indent))->to_json()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    using namespace signalling::dvbnip;
    document<NIPContentGuideManifest>(in);
    document<NIPServiceGuideManifest>(in);
    document<PrivateDataSignallingManifest>(in);
    document<ContentProtectionAssetsSignallingManifest>(in);
    document<TimeOffsetFile>(in);
    return 0;
}
