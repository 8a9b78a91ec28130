/*
 * Builds FEC parameter sets, checks their limits and converts them to attribute values, base64
 * records, JSON and debug text. The factories validate their arguments and fill an Oti through
 * make_oti; those for the two Raptor codes then attach a scheme record. An Oti stores its encoding
 * id and its record separately, so get_attributes encodes the record only when its kind fits the
 * id. The name, JSON and debug functions select by variant index, which ties them to the order of
 * the alternatives in SchemeSpecific: ReedSolomonGF2M, RaptorQ, Raptor.
 */
#include "flute/src/common/oti.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/src/base64.hpp"
#include "common/src/json_writer.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {
namespace {

// Demands exactly `size` bytes after decoding, neither fewer nor more, so the decoders can index
// up to size - 1 without further checks. Bad base64 and a wrong length give different messages.
common::Result<std::vector<std::uint8_t>> decode_record(std::string_view text, std::size_t size) {
    auto bytes = common::base64::decode(text);
    if (!bytes.ok()) return FluteError::make("Fail to decode base64 specific scheme");
    if (bytes->size() != size) return FluteError::make("Wrong size of Scheme-Specific-Info");
    return std::move(*bytes);
}

std::string b64_encode(const std::uint8_t* p, std::size_t n) { return common::base64::encode({p, n}); }

std::uint8_t u8(std::uint8_t c) { return c; }

}  // namespace

// The switch has no default, which lets a compiler warn about a newly added enumerator; the return
// after it catches a value cast from outside the enumeration.
std::string_view fec_encoding_id_name(FECEncodingID id) {
    switch (id) {
        case FECEncodingID::NoCode: return "NoCode";
        case FECEncodingID::Raptor: return "Raptor";
        case FECEncodingID::ReedSolomonGF2M: return "ReedSolomonGF2M";
        case FECEncodingID::ReedSolomonGF28: return "ReedSolomonGF28";
        case FECEncodingID::RaptorQ: return "RaptorQ";
        case FECEncodingID::ReedSolomonGF28UnderSpecified: return "ReedSolomonGF28UnderSpecified";
    }
    return "Unknown";
}

// Codes without an enumerator, such as 3 or 4, yield nullopt and leave the decision to the caller.
std::optional<FECEncodingID> fec_encoding_id_from_code(std::uint8_t code) {
    switch (code) {
        case 0: return FECEncodingID::NoCode;
        case 1: return FECEncodingID::Raptor;
        case 2: return FECEncodingID::ReedSolomonGF2M;
        case 5: return FECEncodingID::ReedSolomonGF28;
        case 6: return FECEncodingID::RaptorQ;
        case 129: return FECEncodingID::ReedSolomonGF28UnderSpecified;
        default: return std::nullopt;
    }
}

// The record is m followed by g, one byte each: m=8 and g=1 become 08 01, which encodes as "CAE=".
std::string ReedSolomonGF2MSchemeSpecific::scheme_specific() const {
    std::uint8_t b[2] = {m, g};
    return b64_encode(b, 2);
}

// Checks the size alone; the values of m and g are taken as they come.
common::Result<ReedSolomonGF2MSchemeSpecific> ReedSolomonGF2MSchemeSpecific::decode(std::string_view base64) {
    SK_TRY(auto b, decode_record(base64, 2));
    return ReedSolomonGF2MSchemeSpecific{u8(b[0]), u8(b[1])};
}

// The middle field is split high byte first. Values 0, 1 and 4 become 00 00 01 04, which encodes
// as "AAABBA==".
std::string RaptorQSchemeSpecific::scheme_specific() const {
    std::uint8_t b[4] = {source_blocks_length, std::uint8_t(sub_blocks_length >> 8), std::uint8_t(sub_blocks_length),
                         symbol_alignment};
    return b64_encode(b, 4);
}

// The bytes are promoted to int before the shift, so the high byte is not lost: 01 02 gives 258.
common::Result<RaptorQSchemeSpecific> RaptorQSchemeSpecific::decode(std::string_view base64) {
    SK_TRY(auto b, decode_record(base64, 4));
    return RaptorQSchemeSpecific{u8(b[0]), std::uint16_t((u8(b[1]) << 8) | u8(b[2])), u8(b[3])};
}

// Four bytes like the RaptorQ record, but here the source block count is the 16-bit field and the
// sub-block count the 8-bit one.
std::string RaptorSchemeSpecific::scheme_specific() const {
    std::uint8_t b[4] = {std::uint8_t(source_blocks_length >> 8), std::uint8_t(source_blocks_length),
                         sub_blocks_length, symbol_alignment};
    return b64_encode(b, 4);
}

// A RaptorQ record also passes the size check, so the decoder has to be picked by encoding id. The
// bytes 01 00 02 04 mean 256, 2, 4 here, but 1, 2, 4 to the RaptorQ decoder.
common::Result<RaptorSchemeSpecific> RaptorSchemeSpecific::decode(std::string_view base64) {
    SK_TRY(auto b, decode_record(base64, 4));
    return RaptorSchemeSpecific{std::uint16_t((u8(b[0]) << 8) | u8(b[1])), u8(b[2]), u8(b[3])};
}

// These names also serve as the JSON keys in write_json, so changing one changes that output.
std::string_view scheme_specific_name(const SchemeSpecific& s) {
    switch (s.index()) {
        case 0: return "ReedSolomon";
        case 1: return "RaptorQ";
        default: return "Raptor";
    }
}

// Works for whichever record is held because each one has a scheme_specific() method; a new
// alternative needs one too.
std::string scheme_specific_text(const SchemeSpecific& s) {
    return std::visit([](const auto& r) { return r.scheme_specific(); }, s);
}

namespace {
// The fields every scheme's OTI has; the FTI goes in band.
Oti make_oti(FECEncodingID id, std::uint16_t encoding_symbol_length, std::uint32_t maximum_source_block_length,
             std::uint32_t max_number_of_parity_symbols) {
    // fec_instance_id and scheme_specific are not touched and keep their Oti defaults; the
    // factories that need a record set it on the returned value.
    Oti o;
    o.fec_encoding_id = id;
    o.encoding_symbol_length = encoding_symbol_length;
    o.maximum_source_block_length = maximum_source_block_length;
    o.max_number_of_parity_symbols = max_number_of_parity_symbols;
    o.inband_fti = true;
    return o;
}

// The Raptor codes' symbol alignment rule.
std::optional<FluteError> alignment_error(std::uint16_t encoding_symbol_length, std::uint8_t symbol_alignment) {
    // Zero has to be ruled out first because the modulo below would divide by it. A symbol length
    // of 1400 passes with alignment 8, but is refused with 16, where 8 bytes remain.
    if (symbol_alignment == 0) return FluteError::make("AL must be at least 1");
    if (encoding_symbol_length % symbol_alignment != 0) {
        return FluteError::make("Encoding symbols length must be a multiple of Al");
    }
    return std::nullopt;
}
}  // namespace

// Has no limit to check, so it returns a plain Oti where the other factories return a result. With
// zero parity symbols, get_attributes reports the source block length itself as the maximum number
// of encoding symbols.
Oti Oti::new_no_code(std::uint16_t encoding_symbol_length, std::uint32_t maximum_source_block_length) {
    return make_oti(FECEncodingID::NoCode, encoding_symbol_length, maximum_source_block_length, 0);
}

common::Result<Oti> Oti::new_reed_solomon_rs28(std::uint16_t encoding_symbol_length,
                                               std::uint8_t maximum_source_block_length,
                                               std::uint8_t max_number_of_parity_symbols) {
    // The limit applies to the sum, since each argument alone already fits in a byte: 223 + 32 is
    // accepted, 224 + 32 is not.
    if (unsigned(maximum_source_block_length) + unsigned(max_number_of_parity_symbols) > 255) {
        return FluteError::make("Encoding Block Length (Source Block Length + Number of parity symbols) must be <= 255");
    }
    return make_oti(FECEncodingID::ReedSolomonGF28, encoding_symbol_length, maximum_source_block_length,
                    max_number_of_parity_symbols);
}

common::Result<Oti> Oti::new_reed_solomon_rs28_under_specified(std::uint16_t encoding_symbol_length,
                                                               std::uint16_t maximum_source_block_length,
                                                               std::uint16_t max_number_of_parity_symbols) {
    // The same rule with 16-bit arguments: 65535 source symbols are accepted only with zero parity
    // symbols.
    if (std::uint32_t(maximum_source_block_length) + std::uint32_t(max_number_of_parity_symbols) > 65535) {
        return FluteError::make(
            "Encoding Block Length (Source Block Length + Number of parity symbols) must be <= u16::MAX");
    }
    return make_oti(FECEncodingID::ReedSolomonGF28UnderSpecified, encoding_symbol_length, maximum_source_block_length,
                    max_number_of_parity_symbols);
}

common::Result<Oti> Oti::new_raptorq(std::uint16_t encoding_symbol_length, std::uint16_t maximum_source_block_length,
                                     std::uint16_t max_number_of_parity_symbols, std::uint16_t sub_blocks_length,
                                     std::uint8_t symbol_alignment) {
    if (auto e = alignment_error(encoding_symbol_length, symbol_alignment)) return std::move(*e);
    Oti o = make_oti(FECEncodingID::RaptorQ, encoding_symbol_length, maximum_source_block_length,
                     max_number_of_parity_symbols);
    // The source block count starts at 0, as this factory is given no transfer length to derive it
    // from.
    o.scheme_specific = RaptorQSchemeSpecific{0, sub_blocks_length, symbol_alignment};
    return o;
}

common::Result<Oti> Oti::new_raptor(std::uint16_t encoding_symbol_length, std::uint16_t maximum_source_block_length,
                                    std::uint16_t max_number_of_parity_symbols, std::uint8_t sub_blocks_length,
                                    std::uint8_t symbol_alignment) {
    // Same alignment rule as for RaptorQ; the sub-block count is 8 bits wide here to match the one
    // byte it gets in the Raptor record.
    if (auto e = alignment_error(encoding_symbol_length, symbol_alignment)) return std::move(*e);
    Oti o = make_oti(FECEncodingID::Raptor, encoding_symbol_length, maximum_source_block_length,
                     max_number_of_parity_symbols);
    o.scheme_specific = RaptorSchemeSpecific{0, sub_blocks_length, symbol_alignment};
    return o;
}

// The limits for Raptor and RaptorQ match the widths of the source block count in their records,
// 16 and 8 bits. The result is 64 bits wide, which leaves callers room to multiply.
// ReedSolomonGF2M has no limit here and leaves the switch to reach the error.
common::Result<std::uint64_t> Oti::max_source_blocks_number() const {
    switch (fec_encoding_id) {
        case FECEncodingID::NoCode:
        case FECEncodingID::Raptor: return std::uint64_t{65535};
        case FECEncodingID::ReedSolomonGF28:
        case FECEncodingID::RaptorQ: return std::uint64_t{255};
        case FECEncodingID::ReedSolomonGF28UnderSpecified: return std::uint64_t{4294967295u};
        case FECEncodingID::ReedSolomonGF2M: break;
    }
    return FluteError::make("max_source_blocks_number is not implemented for ReedSolomonGF2M");
}

common::Result<std::uint64_t> Oti::max_transfer_length() const {
    // Tested here so that the message names this method; otherwise the error from
    // max_source_blocks_number would be passed on.
    if (fec_encoding_id == FECEncodingID::ReedSolomonGF2M) {
        return FluteError::make("max_transfer_length is not implemented for ReedSolomonGF2M");
    }
    SK_TRY(auto blocks, max_source_blocks_number());
    // 32 + 16 + 32 bits: 128-bit arithmetic cannot overflow.
    unsigned __int128 size = (unsigned __int128)blocks * encoding_symbol_length * maximum_source_block_length;
    // The comparison is made while the product is still 128 bits wide, because casting first could
    // drop high bits and hide an excess. Example: NoCode with 1400-byte symbols and 64 per block
    // gives 65535 × 1400 × 64 = 5871936000, far below the 48-bit cap, so it is returned unchanged.
    const std::uint64_t cap = fec_encoding_id == FECEncodingID::RaptorQ ? (std::uint64_t{1} << 44) - 1
                                                                        : (std::uint64_t{1} << 48) - 1;
    return size > cap ? cap : static_cast<std::uint64_t>(size);
}

// Null means either that there is no record or that it is of another kind. The pointer refers into
// this Oti, so it must not be used after the Oti is gone or its record is replaced. The next two
// accessors follow the same rules.
const ReedSolomonGF2MSchemeSpecific* Oti::reed_solomon() const {
    return scheme_specific ? std::get_if<ReedSolomonGF2MSchemeSpecific>(&*scheme_specific) : nullptr;
}
const RaptorQSchemeSpecific* Oti::raptorq() const {
    return scheme_specific ? std::get_if<RaptorQSchemeSpecific>(&*scheme_specific) : nullptr;
}
const RaptorSchemeSpecific* Oti::raptor() const {
    return scheme_specific ? std::get_if<RaptorSchemeSpecific>(&*scheme_specific) : nullptr;
}

OtiAttributes Oti::get_attributes() const {
    OtiAttributes a;
    a.fec_encoding_id = fec_encoding_id_code(fec_encoding_id);
    a.fec_instance_id = fec_instance_id;
    a.maximum_source_block_length = maximum_source_block_length;
    a.encoding_symbol_length = encoding_symbol_length;
    // Source plus parity symbols, for example 64 + 16 = 80. Both are widened first so that two
    // large 32-bit values cannot wrap around.
    a.max_number_of_encoding_symbols =
        std::uint64_t(maximum_source_block_length) + std::uint64_t(max_number_of_parity_symbols);
    // A record of another kind than the id calls for makes the accessor return null, and
    // scheme_specific_info then stays as OtiAttributes initialises it. Ids handled by the default
    // branch take no record, even if one is set.
    switch (fec_encoding_id) {
        case FECEncodingID::Raptor:
            if (auto* r = raptor()) a.scheme_specific_info = r->scheme_specific();
            break;
        case FECEncodingID::ReedSolomonGF2M:
            if (auto* r = reed_solomon()) a.scheme_specific_info = r->scheme_specific();
            break;
        case FECEncodingID::RaptorQ:
            if (auto* r = raptorq()) a.scheme_specific_info = r->scheme_specific();
            break;
        default: break;
    }
    return a;
}

namespace {

// Doubled braces in the formats print as single ones. The text is the variant name around the
// record, such as `ReedSolomon(ReedSolomonGF2MSchemeSpecific { m: 8, g: 1 })`.
std::string scheme_debug(const SchemeSpecific& s) {
    switch (s.index()) {
        case 0: {
            const auto& r = std::get<0>(s);
            return fmt::format("ReedSolomon(ReedSolomonGF2MSchemeSpecific {{ m: {}, g: {} }})", r.m, r.g);
        }
        case 1: {
            const auto& r = std::get<1>(s);
            return fmt::format(
                "RaptorQ(RaptorQSchemeSpecific {{ source_blocks_length: {}, sub_blocks_length: {}, symbol_alignment: {} }})",
                r.source_blocks_length, r.sub_blocks_length, r.symbol_alignment);
        }
        default: {
            const auto& r = std::get<2>(s);
            return fmt::format(
                "Raptor(RaptorSchemeSpecific {{ source_blocks_length: {}, sub_blocks_length: {}, symbol_alignment: {} }})",
                r.source_blocks_length, r.sub_blocks_length, r.symbol_alignment);
        }
    }
}

}  // namespace

// Writes an object with a single key that tells which record is inside, for example
// {"ReedSolomon":{"m":8,"g":1}}. The two begin_object calls are why two end_object calls close it.
void write_json(common::JsonWriter& j, const SchemeSpecific& s) {
    j.begin_object();
    j.key(scheme_specific_name(s));
    j.begin_object();
    switch (s.index()) {
        case 0: {
            const auto& r = std::get<0>(s);
            j.field("m", r.m);
            j.field("g", r.g);
            break;
        }
        case 1: {
            const auto& r = std::get<1>(s);
            j.field("source_blocks_length", r.source_blocks_length);
            j.field("sub_blocks_length", r.sub_blocks_length);
            j.field("symbol_alignment", r.symbol_alignment);
            break;
        }
        default: {
            const auto& r = std::get<2>(s);
            j.field("source_blocks_length", r.source_blocks_length);
            j.field("sub_blocks_length", r.sub_blocks_length);
            j.field("symbol_alignment", r.symbol_alignment);
        }
    }
    j.end_object();
    j.end_object();
}

// The encoding id is written by name, whereas get_attributes uses its numeric code. The
// scheme_specific key is present even without a record, with null as its value.
void write_json(common::JsonWriter& j, const Oti& o) {
    j.begin_object();
    j.field("fec_encoding_id", fec_encoding_id_name(o.fec_encoding_id));
    j.field("fec_instance_id", o.fec_instance_id);
    j.field("maximum_source_block_length", o.maximum_source_block_length);
    j.field("encoding_symbol_length", o.encoding_symbol_length);
    j.field("max_number_of_parity_symbols", o.max_number_of_parity_symbols);
    j.key("scheme_specific");
    if (o.scheme_specific) {
        write_json(j, *o.scheme_specific);
    } else {
        j.null();
    }
    j.field("inband_fti", o.inband_fti);
    j.end_object();
}

std::string oti_to_json(const Oti& o) {
    common::JsonWriter j;
    write_json(j, o);
    return j.take();
}

// An optional record prints as `Some(...)` or `None`. Both arms of the conditional are made
// std::string so that they have one common type.
std::string oti_debug(const Oti& o) {
    return fmt::format(
        "Oti {{ fec_encoding_id: {}, fec_instance_id: {}, maximum_source_block_length: {}, encoding_symbol_length: {}, "
        "max_number_of_parity_symbols: {}, scheme_specific: {}, inband_fti: {} }}",
        fec_encoding_id_name(o.fec_encoding_id), o.fec_instance_id, o.maximum_source_block_length,
        o.encoding_symbol_length, o.max_number_of_parity_symbols,
        o.scheme_specific ? "Some(" + scheme_debug(*o.scheme_specific) + ")" : std::string("None"), o.inband_fti);
}

}  // namespace flute
