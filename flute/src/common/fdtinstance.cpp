// FDT-Instance lookups, debug forms and the Encryption element's conversions. The field tables,
// the reader and the writer are in fdtxml.cpp.
#include "flute/src/common/fdtinstance.hpp"

#include <fmt/format.h>

#include "common/src/base64.hpp"
#include "common/src/log.hpp"
#include "common/src/record_values.hpp"
#include "common/src/u128.hpp"
#include "flute/src/receiver/lazyfmt.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {

// build_oti dereferences the result of fec_encoding_id_from_code without a check, so
// get_oti_for_file calls this first to keep unknown codes away from it.
bool is_oti_scheme(std::uint8_t id) { return fec_encoding_id_from_code(id).has_value(); }

// The FEC-OTI attributes of a File or of the instance.
struct OtiSource {
    // The members are references to the optionals of a File or FdtInstance, so an OtiSource copies
    // nothing and must not outlive the record it was built from. Its initialisers are positional:
    // four neighbours share one type, and swapping two of them would still compile.
    const std::optional<std::uint8_t>& encoding_id;
    const std::optional<std::uint64_t>& instance_id;
    const std::optional<std::uint64_t>& maximum_source_block_length;
    const std::optional<std::uint64_t>& encoding_symbol_length;
    const std::optional<std::uint64_t>& max_number_of_encoding_symbols;
    const std::optional<std::string>& scheme_specific_info;

    // Raptor and RaptorQ define no maximum source block length: their blocks come from the
    // transfer length, T and the scheme-specific Z, so those stand in for it.
    bool raptor_family() const {
        return encoding_id && (*encoding_id == static_cast<std::uint8_t>(FECEncodingID::Raptor) ||
                               *encoding_id == static_cast<std::uint8_t>(FECEncodingID::RaptorQ));
    }
    // The least set from which an OTI can be built: scheme, symbol length, and either a block
    // length or, for the Raptor family, the scheme-specific text. An instance id or a maximum
    // number of encoding symbols may be absent. Only presence is tested here; a scheme-specific
    // text that does not decode still counts as complete and is caught in build_oti.
    bool complete() const {
        return encoding_id && encoding_symbol_length &&
               (maximum_source_block_length || (raptor_family() && scheme_specific_info));
    }
};

// Needs s.complete() and is_oti_scheme(*s.encoding_id) to hold, because the encoding id and symbol
// length are dereferenced unchecked. Returns none only when the block length is absent and cannot
// be derived.
std::optional<Oti> build_oti(const OtiSource& s, std::optional<std::uint64_t> transfer_length) {
    Oti oti;
    oti.fec_encoding_id = *fec_encoding_id_from_code(*s.encoding_id);
    oti.fec_instance_id = static_cast<std::uint16_t>(s.instance_id.value_or(0));
    oti.encoding_symbol_length = static_cast<std::uint16_t>(*s.encoding_symbol_length);
    // A text that fails to decode is dropped without a message and leaves scheme_specific as it
    // was. That is harmless to the block length when the attribute gives one; otherwise z stays 0
    // below and no OTI results.
    if (s.scheme_specific_info) {
        switch (oti.fec_encoding_id) {
            case FECEncodingID::Raptor:
                if (auto r = RaptorSchemeSpecific::decode(*s.scheme_specific_info); r.ok()) oti.scheme_specific = *r;
                break;
            case FECEncodingID::ReedSolomonGF2M:
                if (auto r = ReedSolomonGF2MSchemeSpecific::decode(*s.scheme_specific_info); r.ok())
                    oti.scheme_specific = *r;
                break;
            case FECEncodingID::RaptorQ:
                if (auto r = RaptorQSchemeSpecific::decode(*s.scheme_specific_info); r.ok()) oti.scheme_specific = *r;
                break;
            default:
                break;
        }
    }
    if (s.maximum_source_block_length) {
        oti.maximum_source_block_length = static_cast<std::uint32_t>(*s.maximum_source_block_length);
    } else {
        // B = ceil(ceil(F / Z) / T), as EXT_FTI gives it for these schemes.
        std::uint64_t z = 0;
        if (const auto* r = oti.raptor()) z = r->source_blocks_length;
        if (const auto* r = oti.raptorq()) z = r->source_blocks_length;
        // Both values are divisors below, so a zero in either ends the derivation here. Z is also
        // 0 when no Raptor or RaptorQ information was decoded.
        if (z == 0 || oti.encoding_symbol_length == 0) return std::nullopt;
        const std::uint64_t f = transfer_length.value_or(0);
        // Rounding up by quotient plus remainder test avoids the overflow that adding Z - 1 to a
        // large F could cause. With F = 1000000, Z = 3 and T = 1000, per_block is 333333 + 1 =
        // 333334 and b is 333 + 1 = 334. An absent length counts as F = 0 and gives b = 0.
        const std::uint64_t per_block = f / z + (f % z != 0);
        const std::uint64_t b = per_block / oti.encoding_symbol_length + (per_block % oti.encoding_symbol_length != 0);
        // The quotient can exceed 32 bits for a huge F with small Z and T; clamping first keeps
        // the cast from wrapping to a small block length.
        oti.maximum_source_block_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(b, UINT32_MAX));
    }
    if (s.max_number_of_encoding_symbols) {
        const auto max_symbols = static_cast<std::uint32_t>(*s.max_number_of_encoding_symbols);
        // The attribute counts source and parity symbols together, so 80 encoding symbols with a
        // block length of 64 leave 16 for parity. Equal values give 0. The block length must
        // already be set by this point, whether read or derived.
        if (max_symbols >= oti.maximum_source_block_length) {
            oti.max_number_of_parity_symbols = max_symbols - oti.maximum_source_block_length;
        } else {
            // Fewer encoding symbols than source symbols: a 32-bit subtraction would announce
            // about 2^32 parity symbols to the block decoders. No parity is the sound reading.
            session_log::warn(LogKind::Fdt, kFdtInstanceTarget,
                              "FEC-OTI-Max-Number-of-Encoding-Symbols {} is below "
                              "FEC-OTI-Maximum-Source-Block-Length {}, no parity symbols assumed",
                              max_symbols, oti.maximum_source_block_length);
            oti.max_number_of_parity_symbols = 0;
        }
    }
    oti.inband_fti = false;
    return oti;
}

// ---- Debug text: `Name { field: value, ... }` with Some(..)/None, quoted texts ---------------

std::string dbg(const std::string& s) { return common::debug_quote(s); }
std::string dbg(bool b) { return b ? "true" : "false"; }
// The byte is shown as a number: std::to_string promotes it to int, so 65 gives "65" and not the
// letter A.
std::string dbg(std::uint8_t v) { return std::to_string(v); }
std::string dbg(std::uint32_t v) { return std::to_string(v); }
std::string dbg(std::uint64_t v) { return std::to_string(v); }

std::string dbg(const CacheControl& c) {
    // The last branch takes whatever is neither of the first two types, so a new alternative in
    // CacheControlChoice would land there and be labelled Expires. An element marked nil shows as
    // NoCache(None), one holding true as NoCache(Some(true)).
    std::string choice = std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            auto opt = [](const std::optional<bool>& b) { return b ? "Some(" + dbg(*b) + ")" : std::string("None"); };
            if constexpr (std::is_same_v<T, CacheNoCache>) return "NoCache(" + opt(v.value) + ")";
            else if constexpr (std::is_same_v<T, CacheMaxStale>) return "MaxStale(" + opt(v.value) + ")";
            else return "Expires(" + std::to_string(v.value) + ")";
        },
        c.value);
    return "CacheControl { value: " + choice + " }";
}
std::string dbg(const Encryption& e) {
    // Doubled braces are fmt's escape for a literal brace. The three members go through dbg so
    // that they come out quoted.
    return fmt::format("Encryption {{ algorithm: {}, key_id_ref: {}, nonce: {} }}", dbg(e.algorithm),
                       dbg(e.key_id_ref), dbg(e.nonce));
}
std::string dbg(const MBMSSessionIdentityExpiry& m) {
    return fmt::format("MBMSSessionIdentityExpiry {{ content: {}, value: {} }}", m.content, m.value);
}
// This overload has to stand above the two templates below. Argument-dependent lookup does not
// reach into an unnamed namespace, so the templates see only the dbg overloads declared before
// them; a new element type needs its overload up here too.
std::string dbg(const File& f) { return f.debug(); }

// A list is shown as an optional one: None when empty.
template <class T>
std::string dbg(const std::vector<T>& v) {
    // An empty list and an absent element look the same in the record, so both print None. A list
    // of 1 and 2 prints Some([1, 2]).
    if (v.empty()) return "None";
    std::string out = "Some([";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += dbg(v[i]);
    }
    return out + "])";
}
// The inner call picks the overload for the held type, so an optional text prints as Some("a")
// with its quotes, and an optional CacheControl nests its whole form inside Some(..).
template <class T>
std::string dbg(const std::optional<T>& v) {
    return v ? "Some(" + dbg(*v) + ")" : std::string("None");
}

// Builds the text in one chained expression: the constructor opens the brace, each field() appends
// a pair and returns the same object, and finish() closes it.
class DebugStruct {
public:
    explicit DebugStruct(std::string_view name) : out_(name) { out_ += " { "; }
    template <class T>
    DebugStruct& field(std::string_view name, const T& value) {
        // The separator goes before every field but the first, so no trailing comma has to be
        // removed at the end.
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += dbg(value);
        return *this;
    }
    // Returns a closed copy; out_ itself stays open.
    std::string finish() { return out_ + " }"; }

private:
    std::string out_;
    bool first_ = true;
};

}  // namespace

// ---- Encryption ------------------------------------------------------------------------------

common::Result<EncryptionParams> Encryption::to_params() const {
    // The checks run in the order key id, key id length, nonce, algorithm, and the first failure
    // decides the error the caller sees. Nothing is built until all have passed.
    auto key_id = common::base64::decode(key_id_ref);
    if (!key_id.ok()) return FluteError::make(key_id.error().message);
    // This must come before the copy below: std::copy writes as many bytes as were decoded, and a
    // longer key id would run past the end of id.
    if (key_id->size() != 16) return FluteError::make("Wrong key_id size");
    auto nonce_bytes = common::base64::decode(nonce);
    if (!nonce_bytes.ok()) return FluteError::make(nonce_bytes.error().message);
    SK_TRY(Algorithm algo, algorithm_from_str(algorithm));
    KeyId id{};
    std::copy(key_id->begin(), key_id->end(), id.begin());
    EncryptionParams params(id, SecretBytes(*nonce_bytes), algo);
    // Clears the decoded nonce left in the local buffer. It has to follow the construction of
    // params, which reads those bytes.
    secure_zero(nonce_bytes->data(), nonce_bytes->size());
    return params;
}

// The inverse of to_params: both texts use the same base64 helper and the algorithm goes out as
// its name, the form algorithm_from_str takes back.
Encryption Encryption::from_params(const EncryptionParams& params) {
    Encryption e;
    e.algorithm = std::string(algorithm_name(params.algorithm));
    e.key_id_ref = common::base64::encode(params.key_id);
    e.nonce = common::base64::encode(params.nonce.view());
    return e;
}

// ---- File --------------------------------------------------------------------------------------

ObjectCacheControl File::get_object_cache_control(std::optional<SystemTime> fallback) const {
    // A directive in the file wins over the fallback. For no-cache and max-stale only the kind of
    // the choice matters; their boolean, even when false or absent, is not looked at.
    if (cache_control) {
        const auto& choice = cache_control->value;
        if (std::holds_alternative<CacheNoCache>(choice)) return ObjectCacheControl::no_cache();
        if (std::holds_alternative<CacheMaxStale>(choice)) return ObjectCacheControl::max_stale();
        // std::get cannot throw here, since the other two alternatives have already returned.
        // Adding a fourth alternative would break that.
        const std::uint32_t seconds = std::get<CacheExpires>(choice).value;
        // NTP seconds count from 1900, 2208988800 before the Unix epoch, so 3913056000 becomes
        // 1704067200 in Unix time, the start of 2024 in UTC. The second argument is a zero
        // fraction.
        auto t = ntp_parts_to_system_time(seconds, 0);
        if (t.ok()) return ObjectCacheControl::expires_at(*t);
        // An unusable Expires is not an error for the caller: control falls through to the
        // fallback, as if the file had no Cache-Control.
        session_log::warn(LogKind::Fdt, kFdtInstanceTarget, "Invalid NTP timestamp in Cache-Control Expires");
    }
    // The hint kind keeps a time supplied by the caller distinguishable from one stated in the
    // file, and the two compare unequal even at the same time.
    if (fallback) return ObjectCacheControl::expires_at_hint(*fallback);
    return ObjectCacheControl::no_cache();
}

// Presence decides, not the value: a Transfer-Length of 0 is returned as 0 and the later
// attributes are not consulted. Content-Length comes last because it describes the file before any
// content encoding, and may differ from the number of bytes sent.
std::uint64_t File::get_transfer_length() const {
    if (transfer_length) return *transfer_length;
    if (fec_oti_transfer_length) return *fec_oti_transfer_length;
    if (content_length) return *content_length;
    session_log::warn(LogKind::Fdt, kFdtInstanceTarget, "Transfer Length is not set");
    return 0;
}

// The fields are listed by hand in declaration order. A member added to File does not appear in
// the text until it is added here as well.
std::string File::debug() const {
    return DebugStruct("File")
        .field("cache_control", cache_control)
        .field("delimiter", delimiter)
        .field("alternate_content_location_1", alternate_content_location_1)
        .field("alternate_content_location_2", alternate_content_location_2)
        .field("delimiter2", delimiter2)
        .field("encryption", encryption)
        .field("group", group)
        .field("mbms_session_identity", mbms_session_identity)
        .field("content_location", content_location)
        .field("toi", toi)
        .field("content_length", content_length)
        .field("transfer_length", transfer_length)
        .field("content_type", content_type)
        .field("content_encoding", content_encoding)
        .field("content_md5", content_md5)
        .field("fec_oti_fec_encoding_id", fec_oti_fec_encoding_id)
        .field("fec_oti_fec_instance_id", fec_oti_fec_instance_id)
        .field("fec_oti_maximum_source_block_length", fec_oti_maximum_source_block_length)
        .field("fec_oti_encoding_symbol_length", fec_oti_encoding_symbol_length)
        .field("fec_oti_max_number_of_encoding_symbols", fec_oti_max_number_of_encoding_symbols)
        .field("fec_oti_scheme_specific_info", fec_oti_scheme_specific_info)
        .field("fec_oti_transfer_length", fec_oti_transfer_length)
        .field("decryption_key_uri", decryption_key_uri)
        .field("fec_redundancy_level", fec_redundancy_level)
        .field("file_etag", file_etag)
        .field("independent_unit_positions", independent_unit_positions)
        .field("duved_propagator", duved_propagator)
        .finish();
}

// ---- FdtInstance lookups -----------------------------------------------------------------------

std::optional<SystemTime> FdtInstance::get_expiration_date() const {
    // The decimal form of the document's numbers ("+" allowed, nothing else); silent otherwise.
    const auto value = common::record::parse_int<std::uint64_t>(expires);
    if (!value.ok()) return std::nullopt;
    // Only the low 32 bits are kept, the width of the NTP seconds field. Unlike an unreadable
    // number, a value that does not convert is logged before none is returned.
    auto t = ntp_parts_to_system_time(static_cast<std::uint32_t>(value.value), 0);
    if (!t.ok()) {
        session_log::error(LogKind::Fdt, kFdtInstanceTarget, "{}", t.error().message);
        return std::nullopt;
    }
    return *t;
}

const File* FdtInstance::get_file(unsigned __int128 toi) const {
    if (file.empty()) return nullptr;
    // TOIs are compared as text, so the match is exact: TOI 7 finds "7" but neither "007" nor
    // "+7".
    const std::string text = u128_to_decimal(toi);
    for (const auto& f : file) {
        // The pointer refers into the file vector, so it is valid only while this instance lives
        // and the vector is not changed. With a repeated TOI the earlier entry wins.
        if (f.toi == text) return &f;
    }
    return nullptr;
}

// The two sources are never mixed: a file that gives only a symbol length does not borrow the rest
// from the instance; its own attributes are set aside and the instance's set is used whole.
std::optional<Oti> FdtInstance::get_oti_for_file(const File& f) const {
    const OtiSource from_file{f.fec_oti_fec_encoding_id,
                              f.fec_oti_fec_instance_id,
                              f.fec_oti_maximum_source_block_length,
                              f.fec_oti_encoding_symbol_length,
                              f.fec_oti_max_number_of_encoding_symbols,
                              f.fec_oti_scheme_specific_info};
    // Testing for presence first keeps get_transfer_length from warning about a file without any
    // length. That length matters only when build_oti has to derive the block length.
    const std::optional<std::uint64_t> length =
        f.transfer_length || f.fec_oti_transfer_length || f.content_length ? std::optional(f.get_transfer_length())
                                                                           : std::nullopt;
    // Three cases move on to the instance's attributes: an incomplete set, an unknown scheme code,
    // and a set from which build_oti can derive no block length. Only the first is logged here.
    if (from_file.complete()) {
        if (is_oti_scheme(*from_file.encoding_id)) {
            if (auto oti = build_oti(from_file, length)) return oti;
        }
    } else {
        // The lambda captures f by reference, so it may only be run during this call.
        common::log::debug(kFdtInstanceTarget, "Cannot find OTI {}", lazy([&] { return f.debug(); }));
    }
    const OtiSource from_instance{fec_oti_fec_encoding_id,
                                  fec_oti_fec_instance_id,
                                  fec_oti_maximum_source_block_length,
                                  fec_oti_encoding_symbol_length,
                                  fec_oti_max_number_of_encoding_symbols,
                                  fec_oti_scheme_specific_info};
    // complete() must be tested first, as it guarantees that encoding_id holds a value. The length
    // is still the file's, so with Raptor or RaptorQ one instance-wide set can yield a different
    // block length for each file.
    if (from_instance.complete() && is_oti_scheme(*from_instance.encoding_id)) return build_oti(from_instance, length);
    return std::nullopt;
}

// Each entry of file is expanded through File::debug, so the text grows with the number of files.
// As there, a new member must be added by hand.
std::string FdtInstance::debug() const {
    return DebugStruct("FdtInstance")
        .field("xmlns", xmlns)
        .field("xmlns_xsi", xmlns_xsi)
        .field("xmlns_mbms_2005", xmlns_mbms_2005)
        .field("xmlns_mbms_2007", xmlns_mbms_2007)
        .field("xmlns_mbms_2008", xmlns_mbms_2008)
        .field("xmlns_mbms_2009", xmlns_mbms_2009)
        .field("xmlns_mbms_2012", xmlns_mbms_2012)
        .field("xmlns_mbms_2015", xmlns_mbms_2015)
        .field("xmlns_sv", xmlns_sv)
        .field("xmlns_tarvo_2025", xmlns_tarvo_2025)
        .field("expires", expires)
        .field("complete", complete)
        .field("content_type", content_type)
        .field("content_encoding", content_encoding)
        .field("fec_oti_fec_encoding_id", fec_oti_fec_encoding_id)
        .field("fec_oti_fec_instance_id", fec_oti_fec_instance_id)
        .field("fec_oti_maximum_source_block_length", fec_oti_maximum_source_block_length)
        .field("fec_oti_encoding_symbol_length", fec_oti_encoding_symbol_length)
        .field("fec_oti_max_number_of_encoding_symbols", fec_oti_max_number_of_encoding_symbols)
        .field("fec_oti_scheme_specific_info", fec_oti_scheme_specific_info)
        .field("full_fdt", full_fdt)
        .field("file", file)
        .field("schema_version", schema_version)
        .field("base_url_1", base_url_1)
        .field("base_url_2", base_url_2)
        .field("delimiter", delimiter)
        .field("group", group)
        .field("mbms_session_identity_expiry", mbms_session_identity_expiry)
        .finish();
}

// get_file depends on this form having no sign or leading zeros, since it compares the result with
// the TOI text character by character.
std::string u128_to_decimal(unsigned __int128 value) { return common::u128_to_string(value); }

}  // namespace flute
