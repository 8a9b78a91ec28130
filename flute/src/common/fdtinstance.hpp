// FDT-Instance documents (RFC 6726 section 3.4.2) with the 3GPP MBMS FDT extensions (TS 26.346:
// prefixes mbms2005 to mbms2015 and sv) and the operator's encryption extension (tarvo2025).
//
// Reading maps the XML onto the records below by the local part of each name (any prefix, or
// none, matches), namespace declarations whole; values are never trimmed; the first error ends
// the document. A list member is empty when its element does not occur. Writing puts attributes first and child elements after, in field order, with
// the written (prefixed) names. The lookups take what the receiver needs from an instance:
// expiry, the File of a TOI, the OTI in force for a file, its cache directive and length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute {

inline constexpr std::string_view kFdtInstanceTarget = "flute::common::fdtinstance";

// Cache directive of an object as the writers see it; the variant order is its code.
struct ObjectCacheControl {
    enum class Kind : std::uint8_t { NoCache = 0, MaxStale = 1, ExpiresAt = 2, ExpiresAtHint = 3 };
    Kind kind = Kind::NoCache;
    SystemTime time{};  // ExpiresAt and ExpiresAtHint only

    static ObjectCacheControl no_cache() { return {Kind::NoCache, {}}; }
    static ObjectCacheControl max_stale() { return {Kind::MaxStale, {}}; }
    static ObjectCacheControl expires_at(SystemTime t) { return {Kind::ExpiresAt, t}; }
    static ObjectCacheControl expires_at_hint(SystemTime t) { return {Kind::ExpiresAtHint, t}; }
    bool operator==(const ObjectCacheControl& o) const {
        return kind == o.kind && (kind == Kind::NoCache || kind == Kind::MaxStale || time == o.time);
    }
};

// The child of a Cache-Control element. The variant index is the choice: 0 no-cache, 1
// max-stale, 2 Expires. The boolean of no-cache / max-stale is absent only when the element is
// marked nil.
struct CacheNoCache {
    std::optional<bool> value;
    bool operator==(const CacheNoCache&) const = default;
};
struct CacheMaxStale {
    std::optional<bool> value;
    bool operator==(const CacheMaxStale&) const = default;
};
struct CacheExpires {
    std::uint32_t value = 0;  // NTP seconds
    bool operator==(const CacheExpires&) const = default;
};
using CacheControlChoice = std::variant<CacheNoCache, CacheMaxStale, CacheExpires>;

struct CacheControl {
    CacheControlChoice value;  // required
    static constexpr std::string_view record_name = "CacheControl";
    static auto fields();  // the record engine's field table (with the reader)

    bool operator==(const CacheControl&) const = default;
};

struct MBMSSessionIdentityExpiry {
    std::uint8_t content = 0;  // the element's text: the MBMS session identity
    std::uint32_t value = 0;   // attribute `value`: its expiry (not interpreted)
    static constexpr std::string_view record_name = "MBMSSessionIdentityExpiry";
    static auto fields();  // the record engine's field table (with the reader)

    bool operator==(const MBMSSessionIdentityExpiry&) const = default;
};

// tarvo2025:Encryption: how a file is enciphered.
struct Encryption {
    std::string algorithm;   // tarvo2025:Algorithm, the algorithm's text form
    std::string key_id_ref;  // tarvo2025:KeyIdRef, base64 of the 16-byte key id
    std::string nonce;       // tarvo2025:Nonce, base64 of the stream nonce
    static constexpr std::string_view record_name = "Encryption";
    static auto fields();  // the record engine's field table (with the reader)

    bool operator==(const Encryption&) const = default;

    // The decryption parameters: "Wrong key_id size", "Invalid algorithm" or the base64
    // decoder's description of a bad text. The nonce length is checked when a stream is made.
    common::Result<EncryptionParams> to_params() const;
    // Always succeeds: the algorithm's text, base64 of the key id and of the nonce.
    static Encryption from_params(const EncryptionParams& params);
};

struct File {
    std::optional<CacheControl> cache_control;                           // mbms2007:Cache-Control
    std::optional<std::uint8_t> delimiter;                               // sv:delimiter (written only)
    std::vector<std::string> alternate_content_location_1;  // mbms2012:...-1
    std::vector<std::string> alternate_content_location_2;  // mbms2012:...-2
    std::optional<std::uint8_t> delimiter2;                              // sv:delimiter (written only)
    std::optional<Encryption> encryption;                                // tarvo2025:Encryption
    std::vector<std::string> group;                       // mbms2005:Group
    std::vector<std::uint8_t> mbms_session_identity;      // mbms2005:MBMS-Session-Identity
    std::string content_location;                                        // @Content-Location, required
    std::string toi;                                                     // @TOI, required, decimal text
    std::optional<std::uint64_t> content_length;
    std::optional<std::uint64_t> transfer_length;
    std::optional<std::string> content_type;
    std::optional<std::string> content_encoding;
    std::optional<std::string> content_md5;
    std::optional<std::uint8_t> fec_oti_fec_encoding_id;
    std::optional<std::uint64_t> fec_oti_fec_instance_id;
    std::optional<std::uint64_t> fec_oti_maximum_source_block_length;
    std::optional<std::uint64_t> fec_oti_encoding_symbol_length;
    std::optional<std::uint64_t> fec_oti_max_number_of_encoding_symbols;
    std::optional<std::string> fec_oti_scheme_specific_info;
    std::optional<std::uint64_t> fec_oti_transfer_length;  // @FEC-OTI-Transfer-Length (RaptorQ senders)
    std::optional<std::string> decryption_key_uri;          // @mbms2009:Decryption-KEY-URI
    std::optional<std::string> fec_redundancy_level;        // @mbms2012:FEC-Redundancy-Level
    std::optional<std::string> file_etag;                   // @mbms2012:File-ETag
    std::optional<std::string> independent_unit_positions;  // @mbms2015:IndependentUnitPositions
    std::optional<std::string> duved_propagator;            // @X-Duved-Propagator

    static constexpr std::string_view record_name = "File";
    static auto fields();  // the record engine's field table (with the reader)

    bool operator==(const File&) const = default;

    // The cache directive; without a Cache-Control, an expiry hint at `fallback` when given,
    // else NoCache.
    ObjectCacheControl get_object_cache_control(std::optional<SystemTime> fallback) const;
    // Transfer-Length, else FEC-OTI-Transfer-Length, else Content-Length, else 0 (with a warning).
    std::uint64_t get_transfer_length() const;
    // `File { cache_control: None, ..., content_location: "a", toi: "1", ... }`.
    std::string debug() const;
};

struct FdtInstance {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_mbms_2005;
    std::optional<std::string> xmlns_mbms_2007;
    std::optional<std::string> xmlns_mbms_2008;
    std::optional<std::string> xmlns_mbms_2009;
    std::optional<std::string> xmlns_mbms_2012;
    std::optional<std::string> xmlns_mbms_2015;
    std::optional<std::string> xmlns_sv;
    std::optional<std::string> xmlns_tarvo_2025;
    std::string expires;  // @Expires, required: NTP seconds in decimal
    std::optional<bool> complete;
    std::optional<std::string> content_type;
    std::optional<std::string> content_encoding;
    std::optional<std::uint8_t> fec_oti_fec_encoding_id;
    std::optional<std::uint64_t> fec_oti_fec_instance_id;
    std::optional<std::uint64_t> fec_oti_maximum_source_block_length;
    std::optional<std::uint64_t> fec_oti_encoding_symbol_length;
    std::optional<std::uint64_t> fec_oti_max_number_of_encoding_symbols;
    std::optional<std::string> fec_oti_scheme_specific_info;
    std::optional<bool> full_fdt;                         // @mbms2008:FullFDT
    std::vector<File> file;                // File
    std::optional<std::uint32_t> schema_version;          // sv:schemaVersion
    std::vector<std::string> base_url_1;   // mbms2012:Base-URL-1
    std::vector<std::string> base_url_2;   // mbms2012:Base-URL-2
    std::optional<std::uint8_t> delimiter;                // sv:delimiter (written only)
    std::vector<std::string> group;        // mbms2005:Group
    std::vector<MBMSSessionIdentityExpiry> mbms_session_identity_expiry;

    static constexpr std::string_view record_name = "FdtInstance";
    static auto fields();  // the record engine's field table (with the reader)

    bool operator==(const FdtInstance&) const = default;

    // Reads one complete FDT-Instance object. The error is a FluteError carrying the reader's
    // text ("missing field `@TOI`", "duplicate field `File`", "invalid type: ...", ...).
    static common::Result<FdtInstance> parse(std::span<const std::uint8_t> bytes);
    static common::Result<FdtInstance> parse(std::string_view text);

    // The expiry: `Expires` as NTP seconds (low 32 bits); none when unreadable or before 1970.
    std::optional<SystemTime> get_expiration_date() const;
    // The first File whose TOI text is the TOI's plain decimal form.
    const File* get_file(unsigned __int128 toi) const;
    // The OTI from the file's FEC-OTI attributes, else from the instance's, else none.
    std::optional<Oti> get_oti_for_file(const File& file) const;

    // The XML text of the instance: the root element "FDT-Instance" with all nine namespace
    // declarations (defaults for absent ones), attributes then children in field order.
    // `declaration` puts <?xml version="1.0" encoding="UTF-8"?> first; `indent` is the number of
    // blanks per nesting level (0: everything on one line).
    common::Result<std::string> to_xml(bool declaration = true, int indent = 2) const;

    std::string debug() const;
};

// Decimal text of an unsigned 128-bit number (no sign, no leading zeros, "0" for zero).
std::string u128_to_decimal(unsigned __int128 value);

}  // namespace flute
