// Content message manifest: exactly one key (identifier and key text), kept as read; nothing
// here decodes, checks or uses it.
//
// One field table; the root's namespace declarations and schema version are the frame's
// (encryptionmanifest.hpp). Hooks: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

namespace signalling::dvbnip::encryption {

struct ContentMessageManifest : EncryptionManifest<ContentMessageManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_ext;
    EncryptionKey encryption_key;
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "ContentMessageManifest";
    static constexpr auto fields() {
        using R = ContentMessageManifest;
        using common::record::field;
        return std::tuple_cat(root_head<R>(), std::tuple{field("EncryptionKey", &R::encryption_key)}, root_tail<R>());
    }
    bool operator==(const ContentMessageManifest&) const = default;

    // parse, to_xml: EncryptionManifest.
    static constexpr std::string_view root_element = "ContentMessageManifest";
    static constexpr std::string_view log_target = "signalling::dvbnip::encryption::contentmessagemanifest";
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::ContentMessageManifest);
