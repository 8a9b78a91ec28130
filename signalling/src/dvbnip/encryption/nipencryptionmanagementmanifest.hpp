// Encryption management manifest: encrypted key packages addressed to groups (each group named
// by its identifier) and to subscribers (each "Subscribers" element with its own public key and
// its subscribers, each named by its identifier). Identifiers, the public key and the packages
// are kept as the text read; nothing here decrypts, checks or resolves them.
//
// One field table per record; the root's namespace declarations and schema version are the
// frame's (encryptionmanifest.hpp). Hooks: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

namespace signalling::dvbnip::encryption {

struct Group {
    std::vector<EncryptedPackage> package;
    std::string group_id;

    static constexpr std::string_view record_name = "Group";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("Package", &Group::package),
            field("@groupId", &Group::group_id),
        };
    }
    bool operator==(const Group&) const = default;
};

// The manifest's group container (not the bitrate groups of the monitor).
struct Groups {
    std::vector<Group> group;

    static constexpr std::string_view record_name = "Groups";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("Group", &Groups::group)};
    }
    bool operator==(const Groups&) const = default;
};

struct Subscriber {
    std::vector<EncryptedPackage> package;
    std::string subscriber_id;

    static constexpr std::string_view record_name = "Subscriber";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("Package", &Subscriber::package),
            field("@subscriberId", &Subscriber::subscriber_id),
        };
    }
    bool operator==(const Subscriber&) const = default;
};

struct Subscribers {
    std::string public_key;
    std::vector<Subscriber> subscriber;

    static constexpr std::string_view record_name = "Subscribers";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("PublicKey", &Subscribers::public_key),
            field("Subscriber", &Subscribers::subscriber),
        };
    }
    bool operator==(const Subscribers&) const = default;
};

struct NIPEncryptionManagementManifest : EncryptionManifest<NIPEncryptionManagementManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_ext;
    std::vector<Groups> groups;
    std::vector<Subscribers> subscribers;
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "NIPEncryptionManagementManifest";
    static constexpr auto fields() {
        using R = NIPEncryptionManagementManifest;
        using common::record::field;
        return std::tuple_cat(root_head<R>(),
                              std::tuple{
                                  field("Groups", &R::groups),
                                  field("Subscribers", &R::subscribers),
                              },
                              root_tail<R>());
    }
    bool operator==(const NIPEncryptionManagementManifest&) const = default;

    // parse, to_xml: EncryptionManifest.
    static constexpr std::string_view root_element = "NIPEncryptionManagementManifest";
    static constexpr std::string_view log_target = "signalling::dvbnip::encryption::nipencryptionmanagementmanifest";
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::Group);
RECORD_EXTERN(signalling::dvbnip::encryption::Groups);
RECORD_EXTERN(signalling::dvbnip::encryption::Subscriber);
RECORD_EXTERN(signalling::dvbnip::encryption::Subscribers);
RECORD_EXTERN(signalling::dvbnip::encryption::NIPEncryptionManagementManifest);
