// Fuzz target: the five encryption manifests from arbitrary bytes. What reads must write at
// both indentations, and the written document must read back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/encryption/contentmessagemanifest.hpp"
#include "signalling/src/dvbnip/encryption/grouppackagemanifest.hpp"
#include "signalling/src/dvbnip/encryption/nipcontentencryptionmanifest.hpp"
#include "signalling/src/dvbnip/encryption/nipencryptionmanagementmanifest.hpp"
#include "signalling/src/dvbnip/encryption/subscriptionpackagemanifest.hpp"

namespace {

// Checks that writing settles after one round: the XML written from the parsed record must equal,
// as text, the XML written from its re-read copy. Input the reader refuses is no finding and
// returns early, while a failure in a later step aborts. Both indentations start from the same
// first record, so the second pass does not depend on the first.
template <class D>
void manifest(std::string_view in) {
    auto d = D::parse(in);
    if (!d.ok()) return;
    for (int indent : {0, 2}) {
        auto xml = d->to_xml(indent);
        if (!xml.ok()) std::abort();
        auto back = D::parse(*xml);
        if (!back.ok()) std::abort();
        auto again = back->to_xml(indent);
        if (!again.ok() || *again != *xml) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, so logging is switched off before the first
    // input reaches a reader.
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    using namespace signalling::dvbnip::encryption;
    // The same bytes go to each reader in turn.
    manifest<NIPEncryptionManagementManifest>(in);
    manifest<NIPContentEncryptedManifest>(in);
    manifest<SubscriptionPackageManifest>(in);
    manifest<GroupPackageManifest>(in);
    manifest<ContentMessageManifest>(in);
    return 0;
}
