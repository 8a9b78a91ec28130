// Content encrypted manifest: encrypted content sessions, each named by its identifier, with
// its tag references and its encrypted key packages. Session identifiers, tags and packages are
// kept as the text read; nothing here resolves a tag, matches a session to a received stream or
// decrypts a package.
//
// One field table per record. The tags are written "nip2024:TagRef" and read under any prefix
// or none; the root declares the nip2024 prefix (kept as read, the DVB-NIP 2024 namespace by
// default) so the written document is namespace-well-formed. Hooks: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

namespace signalling::dvbnip::encryption {

struct EncryptedContentSession {
    std::vector<std::string> tag_ref;
    std::vector<EncryptedPackage> package;
    std::string session_id;

    static constexpr std::string_view record_name = "EncryptedContentSession";
    static constexpr auto fields() {
        using R = EncryptedContentSession;
        using common::record::field;
        return std::tuple{
            field("nip2024:TagRef", &R::tag_ref).alias("TagRef"),
            field("Package", &R::package),
            field("@sessionId", &R::session_id),
        };
    }
    bool operator==(const EncryptedContentSession&) const = default;
};

struct NIPContentEncryptedManifest : EncryptionManifest<NIPContentEncryptedManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_ext;
    std::optional<std::string> xmlns_nip2024;
    std::vector<EncryptedContentSession> encrypted_content_session;
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "NIPContentEncryptedManifest";
    static constexpr auto fields() {
        using R = NIPContentEncryptedManifest;
        using common::record::field;
        return std::tuple_cat(root_head<R>(),
                              std::tuple{
                                  prefix_declaration("@xmlns:nip2024", &R::xmlns_nip2024, nip_xmlns_2024),
                                  field("EncryptedContentSession", &R::encrypted_content_session),
                              },
                              root_tail<R>());
    }
    bool operator==(const NIPContentEncryptedManifest&) const = default;

    // parse, to_xml: EncryptionManifest.
    static constexpr std::string_view root_element = "NIPContentEncryptedManifest";
    static constexpr std::string_view log_target = "signalling::dvbnip::encryption::nipcontentencryptionmanifest";
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::EncryptedContentSession);
RECORD_EXTERN(signalling::dvbnip::encryption::NIPContentEncryptedManifest);
