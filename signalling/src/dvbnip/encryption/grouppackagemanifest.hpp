// Group package manifest: one named key package, a key under a package name, optionally tied to
// a group and a session by reference. The references are not looked up in another manifest and
// the key is opaque text.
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

struct GroupPackageManifest : EncryptionManifest<GroupPackageManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_ext;
    std::optional<std::string> group_id_ref;
    std::optional<std::string> session_id_ref;
    EncryptionKey encryption_key;
    std::string package_name;
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "GroupPackageManifest";
    static constexpr auto fields() {
        using R = GroupPackageManifest;
        using common::record::field;
        return std::tuple_cat(root_head<R>(),
                              std::tuple{
                                  field("GroupIdRef", &R::group_id_ref),
                                  field("SessionIdRef", &R::session_id_ref),
                                  field("EncryptionKey", &R::encryption_key),
                                  field("PackageName", &R::package_name),
                              },
                              root_tail<R>());
    }
    bool operator==(const GroupPackageManifest&) const = default;

    // parse, to_xml: EncryptionManifest.
    static constexpr std::string_view root_element = "GroupPackageManifest";
    static constexpr std::string_view log_target = "signalling::dvbnip::encryption::grouppackagemanifest";
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::GroupPackageManifest);
