// FEC Object Transmission Information (RFC 5052 section 6.1, RFC 5445, 5053, 5510, 6330): the FEC
// scheme of an object and its parameters, as EXT_FTI or the FDT's FEC-OTI attributes carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/src/result.hpp"

namespace common {
class JsonWriter;
}

namespace flute {

// FEC encoding ID; the same value is the LCT codepoint of the object's packets.
enum class FECEncodingID : std::uint8_t {
    NoCode = 0,                          // compact no-code, RFC 5445
    Raptor = 1,                          // RFC 5053
    ReedSolomonGF2M = 2,                 // RFC 5510
    ReedSolomonGF28 = 5,                 // RFC 5510
    RaptorQ = 6,                         // RFC 6330
    ReedSolomonGF28UnderSpecified = 129, // small block systematic, RFC 5445
};

// Variant name ("NoCode", "Raptor", ...): debug and JSON form.
std::string_view fec_encoding_id_name(FECEncodingID id);
// The ID of a code, or nothing for a code without scheme.
std::optional<FECEncodingID> fec_encoding_id_from_code(std::uint8_t code);
inline std::uint8_t fec_encoding_id_code(FECEncodingID id) { return static_cast<std::uint8_t>(id); }

// FEC-OTI-Scheme-Specific-Info of Reed-Solomon over GF(2^m): 2 bytes m, g.
struct ReedSolomonGF2MSchemeSpecific {
    std::uint8_t m = 8;  // length of the finite field elements, in bits
    std::uint8_t g = 1;  // encoding symbols per group

    std::string scheme_specific() const;  // base64 of the 2 bytes
    static common::Result<ReedSolomonGF2MSchemeSpecific> decode(std::string_view base64);
    bool operator==(const ReedSolomonGF2MSchemeSpecific&) const = default;
};

// RaptorQ (RFC 6330 section 3.3.3): 4 bytes Z (1), N (2, big-endian), Al (1).
struct RaptorQSchemeSpecific {
    std::uint8_t source_blocks_length = 0;  // Z
    std::uint16_t sub_blocks_length = 0;    // N
    std::uint8_t symbol_alignment = 0;      // Al

    std::string scheme_specific() const;
    static common::Result<RaptorQSchemeSpecific> decode(std::string_view base64);
    bool operator==(const RaptorQSchemeSpecific&) const = default;
};

// Raptor (RFC 5053 section 3.2.3): 4 bytes Z (2, big-endian), N (1), Al (1).
struct RaptorSchemeSpecific {
    std::uint16_t source_blocks_length = 0;  // Z
    std::uint8_t sub_blocks_length = 0;      // N
    std::uint8_t symbol_alignment = 0;       // Al

    std::string scheme_specific() const;
    static common::Result<RaptorSchemeSpecific> decode(std::string_view base64);
    bool operator==(const RaptorSchemeSpecific&) const = default;
};

// Tagged value; the variant index is the tag: 0 ReedSolomon, 1 RaptorQ, 2 Raptor.
using SchemeSpecific = std::variant<ReedSolomonGF2MSchemeSpecific, RaptorQSchemeSpecific, RaptorSchemeSpecific>;

// Variant name of a scheme record: "ReedSolomon", "RaptorQ", "Raptor".
std::string_view scheme_specific_name(const SchemeSpecific& s);
// The record's base64 FEC-OTI-Scheme-Specific-Info text.
std::string scheme_specific_text(const SchemeSpecific& s);

// The six FEC-OTI attribute values of an FDT File entry.
struct OtiAttributes {
    std::uint8_t fec_encoding_id = 0;                  // FEC-OTI-FEC-Encoding-ID
    std::uint16_t fec_instance_id = 0;                 // FEC-OTI-FEC-Instance-ID
    std::uint32_t maximum_source_block_length = 0;     // FEC-OTI-Maximum-Source-Block-Length
    std::uint16_t encoding_symbol_length = 0;          // FEC-OTI-Encoding-Symbol-Length
    std::uint64_t max_number_of_encoding_symbols = 0;  // FEC-OTI-Max-Number-of-Encoding-Symbols (B + P)
    std::optional<std::string> scheme_specific_info;   // FEC-OTI-Scheme-Specific-Info (base64)
    bool operator==(const OtiAttributes&) const = default;
};

struct Oti {
    FECEncodingID fec_encoding_id = FECEncodingID::NoCode;
    std::uint16_t fec_instance_id = 0;               // under-specified schemes only; 0 otherwise
    std::uint32_t maximum_source_block_length = 0;   // B, source symbols per block
    std::uint16_t encoding_symbol_length = 0;        // E (T), bytes
    std::uint32_t max_number_of_parity_symbols = 0;  // repair symbols per block
    std::optional<SchemeSpecific> scheme_specific;   // schemes 1, 2 and 6
    bool inband_fti = false;                         // EXT_FTI in every packet, or only in the FDT

    bool operator==(const Oti&) const = default;

    // Sending-side constructors: fec_instance_id 0, inband_fti true.
    static Oti new_no_code(std::uint16_t encoding_symbol_length, std::uint32_t maximum_source_block_length);
    static common::Result<Oti> new_reed_solomon_rs28(std::uint16_t encoding_symbol_length,
                                                     std::uint8_t maximum_source_block_length,
                                                     std::uint8_t max_number_of_parity_symbols);
    static common::Result<Oti> new_reed_solomon_rs28_under_specified(std::uint16_t encoding_symbol_length,
                                                                     std::uint16_t maximum_source_block_length,
                                                                     std::uint16_t max_number_of_parity_symbols);
    static common::Result<Oti> new_raptorq(std::uint16_t encoding_symbol_length,
                                           std::uint16_t maximum_source_block_length,
                                           std::uint16_t max_number_of_parity_symbols,
                                           std::uint16_t sub_blocks_length, std::uint8_t symbol_alignment);
    static common::Result<Oti> new_raptor(std::uint16_t encoding_symbol_length,
                                          std::uint16_t maximum_source_block_length,
                                          std::uint16_t max_number_of_parity_symbols,
                                          std::uint8_t sub_blocks_length, std::uint8_t symbol_alignment);

    // Largest number of source blocks the scheme can address; an error for ReedSolomonGF2M.
    common::Result<std::uint64_t> max_source_blocks_number() const;
    // Largest object: blocks × E × B, capped at 2^44 − 1 (RaptorQ) or 2^48 − 1; an error for
    // ReedSolomonGF2M.
    common::Result<std::uint64_t> max_transfer_length() const;
    // The FDT File entry's FEC-OTI attributes.
    OtiAttributes get_attributes() const;

    // The scheme records, when the Oti carries the record of that kind.
    const ReedSolomonGF2MSchemeSpecific* reed_solomon() const;
    const RaptorQSchemeSpecific* raptorq() const;
    const RaptorSchemeSpecific* raptor() const;
};

// JSON form shown by the application: keys in field order, scheme_specific null when absent,
// the FEC encoding ID and the scheme record by their variant names.
void write_json(common::JsonWriter& j, const Oti& oti);
void write_json(common::JsonWriter& j, const SchemeSpecific& scheme);
std::string oti_to_json(const Oti& oti);
// Debug record form: Oti { fec_encoding_id: NoCode, ... }.
std::string oti_debug(const Oti& oti);

}  // namespace flute
