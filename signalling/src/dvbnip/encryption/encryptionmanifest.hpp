// What the five DVB-NIP encryption manifests share: the key record `EncryptionKey`, the
// encrypted key package `EncryptedPackage`, the algorithm names, the root's namespace
// declarations and schema version, and the document frame (`parse` from bytes, `to_xml`).
//
// The manifests carry keys, public keys, cipher texts and nonces as opaque text: nothing here
// decodes, decrypts or checks them, and none of it may reach a log line or an error text. So a
// failed read reports the reader's reason, where it stopped and the input's length, never the
// input itself (the other signalling documents embed the whole document in their failure).
//
// No other part of the program calls these readers and writers; the receiver's own object
// decryption has its own key type. XML only: the records have no JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"

namespace signalling::dvbnip::encryption {

inline constexpr std::string_view encryption_xmlns_2025 = "urn:dvb:metadata:nativeip:encryption:2025";  // serialize_encryption_xmlns_2025

// A key and its identifier.
struct EncryptionKey {
    std::string key_id;
    std::string key;

    static constexpr std::string_view record_name = "EncryptionKey";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("KeyId", &EncryptionKey::key_id),
            field("Key", &EncryptionKey::key),
        };
    }
    bool operator==(const EncryptionKey&) const = default;
};

// One encrypted key package. "keyIdRef" is spelled with a lower-case k (unlike "KeyId"); the
// algorithm stays the text as written (see EncryptionAlgorithm for the known names).
struct EncryptedPackage {
    std::string algorithm;
    std::string cipher_text;
    std::string nonce;
    std::string key_id_ref;

    static constexpr std::string_view record_name = "EncryptedPackage";
    static constexpr auto fields() {
        using R = EncryptedPackage;
        using common::record::field;
        return std::tuple{
            field("Algorithm", &R::algorithm),
            field("CipherText", &R::cipher_text),
            field("Nonce", &R::nonce),
            field("keyIdRef", &R::key_id_ref),
        };
    }
    bool operator==(const EncryptedPackage&) const = default;
};

enum class EncryptionAlgorithm : std::uint8_t { AESGCM256, AESGCM128, ChaCha20Poly1305, XChaCha20Poly1305, X25519ChaCha20Poly1305 };
// The last form writes "Chacha20" with a lower-case c: that is the published name.
inline constexpr std::array<std::string_view, 5> encryption_algorithm_names = {
    "AES-GCM-256", "AES-GCM-128", "ChaCha20-Poly1305", "XChaCha20-Poly1305", "X25519-Chacha20-Poly1305"};
constexpr std::string_view encryption_algorithm_text(EncryptionAlgorithm a) {
    return encryption_algorithm_names[static_cast<std::size_t>(a)];
}
// Exact, case-sensitive match of a text form; another text fails (logged) with
// "Invalid SessionType <text>".
common::Result<EncryptionAlgorithm> encryption_algorithm_from_str(std::string_view text);

// The root attributes every manifest begins with ("@xmlns", "@xmlns:ext") and ends with
// ("@ext:schemaVersion", also read as schemaVersion under any prefix or none); absent
// declarations are written with the defaults, an absent schema version reads as 0.
template <class R>
constexpr auto root_head() {
    using common::record::field;
    return std::tuple{
        field("@xmlns", &R::xmlns).or_default(encryption_xmlns_2025),
        prefix_declaration("@xmlns:ext", &R::xmlns_ext, nip_ext),
    };
}
template <class R>
constexpr auto root_tail() {
    using common::record::field;
    return std::tuple{
        field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
    };
}

// "Fail to parse <root_name> (input of <n> bytes not shown[, element at line <l>, column <c>])
// error :<reason>". `element` is the start of the element whose reading failed, when known.
std::string manifest_failure_text(std::string_view root_name, std::string_view bytes, const char* element, std::string_view reason);

// The entry points of one manifest root D, defined in encryptionmanifest_ops.hpp and compiled
// in D's own .cpp (`template struct EncryptionManifest<D>;`). D gives D::root_element (the
// root written and the name in failure texts) and D::log_target (the module path of its log
// events).
template <class D>
struct EncryptionManifest {
    // Reads one document; the root element's own name is not checked. On failure logs the
    // failure text at error level under D::log_target and returns IoError{Other, that text}.
    static common::Result<D> parse(std::string_view bytes);
    static common::Result<D> parse(std::span<const std::uint8_t> bytes) {
        return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // The document: declaration, then the root on the same line; `indent` spaces per level
    // (0: one line). A failure is logged under D::log_target and returned as IoError{Other}.
    common::Result<std::string> to_xml(int indent = 2) const;

    bool operator==(const EncryptionManifest&) const = default;
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::EncryptionKey);
RECORD_EXTERN(signalling::dvbnip::encryption::EncryptedPackage);
