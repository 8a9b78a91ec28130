/*
 * Builds each OpenAPI schema as JSON text, one builder function per record, each with a JsonWriter
 * of its own. The builders open and close objects by hand, so every begin call must meet its end
 * call before take() returns the text. Nested records are not inlined: ref() points to them by
 * name, and oti_openapi_schemas() pairs each text with the name those references use. The property
 * names and integer widths repeat the C++ records by hand, so a changed field has to be changed
 * here too.
 */
#include "flute/src/common/otischema.hpp"

#include <string_view>

#include "common/src/json_writer.hpp"

namespace flute {
namespace {

// Prefix of each reference; what follows it must be a name returned by oti_openapi_schemas(), or
// the reference leads nowhere.
constexpr std::string_view kRef = "#/components/schemas/";

// Adds the reference to the object that is already open; the caller opens and closes it, and may
// put other fields beside it.
void ref(common::JsonWriter& j, std::string_view name) {
    j.field("$ref", std::string(kRef) + std::string(name));
}

// An unsigned integer property of `bits` bits.
void uint_prop(common::JsonWriter& j, std::string_view name, int bits, std::string_view description) {
    // Writes key and value together, so it must be called inside an open "properties" object.
    j.key(name);
    j.begin_object();
    j.field("type", "integer");
    j.field("format", bits > 32 ? "int64" : "int32");
    j.field("minimum", 0);
    // The range is that of the C++ type: 8 bits give 0 to 255, 16 bits 0 to 65535. At 64 bits the
    // shift would be as wide as its operand, which is undefined in C++, so no maximum is written.
    if (bits < 64) j.field("maximum", (std::uint64_t{1} << bits) - 1);
    if (!description.empty()) j.field("description", description);
    j.end_object();
}

// Belongs in the object schema itself, beside "properties" and not inside it. The names have to
// match the property keys exactly, since nothing here compares the two.
void required(common::JsonWriter& j, std::initializer_list<std::string_view> names) {
    j.key("required");
    j.begin_array();
    for (auto n : names) j.value(n);
    j.end_array();
}

std::string oti() {
    common::JsonWriter j;
    j.begin_object();
    j.field("type", "object");
    j.field("description",
            "FEC Object Transmission Information\nContains the parameters using the build the blocks and FEC for the "
            "objects transmission");
    // scheme_specific is left out because only some schemes carry a record; the other six fields
    // are present in each Oti.
    required(j, {"fec_encoding_id", "fec_instance_id", "maximum_source_block_length", "encoding_symbol_length",
                 "max_number_of_parity_symbols", "inband_fti"});
    j.key("properties");
    j.begin_object();
    j.key("fec_encoding_id");
    j.begin_object();
    // A description beside "$ref" counts in OpenAPI 3.1; under 3.0, readers ignore the siblings of
    // a reference.
    ref(j, "FECEncodingID");
    j.field("description", "Select the FEC for the object transmission");
    j.end_object();
    uint_prop(j, "fec_instance_id", 16,
              "FEC Instance ID for Under-Specified spec (`FECEncodingID` > 0)\nShould be 0 for "
              "`FECEncodingID::ReedSolomonGF28SmallBlockSystematic`");
    uint_prop(j, "maximum_source_block_length", 32, "Maximum number of encoding symbol per block");
    uint_prop(j, "encoding_symbol_length", 16, "Size (in bytes) of an encoding symbol");
    uint_prop(j, "max_number_of_parity_symbols", 32, "Maximum number of repairing symbols (FEC)");
    j.key("scheme_specific");
    j.begin_object();
    // A reference has no type list to which "null" could be added, so the optional record is a
    // choice between the null type and the referenced schema. Just one branch can match, because
    // the SchemeSpecific alternatives are all objects.
    j.key("oneOf");
    j.begin_array();
    j.begin_object();
    j.field("type", "null");
    j.end_object();
    j.begin_object();
    ref(j, "SchemeSpecific");
    j.end_object();
    j.end_array();
    j.field("description", "Optional, FEC scheme specific");
    j.end_object();
    j.key("inband_fti");
    j.begin_object();
    j.field("type", "boolean");
    j.field("description",
            "If `true`, FTI is added to every ALC/LCT packets\nIf `false`, FTI is only available inside the FDT");
    j.end_object();
    j.end_object();
    j.end_object();
    return j.take();
}

// The ID is shown as its variant name, not as its number: RaptorQ appears as "RaptorQ", not 6. The
// list must hold the same spellings as fec_encoding_id_name(), and a new enumerator needs an entry
// here.
std::string fec_encoding_id() {
    common::JsonWriter j;
    j.begin_object();
    j.field("type", "string");
    j.key("enum");
    j.begin_array();
    for (auto v : {"NoCode", "Raptor", "ReedSolomonGF2M", "ReedSolomonGF28", "RaptorQ",
                   "ReedSolomonGF28UnderSpecified"}) {
        j.value(v);
    }
    j.end_array();
    j.field("description",
            "FEC Type\nFECEncodingID < 128 Fully-Specified FEC\nFECEncodingID >= 128 Under-Specified\n");
    j.end_object();
    return j.take();
}

// Describes a tagged value: an object whose key names the variant and whose value is the record,
// such as {"Raptor": {...}}.
std::string scheme_specific() {
    common::JsonWriter j;
    j.begin_object();
    j.key("oneOf");
    j.begin_array();
    // The key and the record name are kept apart because they differ: "ReedSolomon" holds a
    // ReedSolomonGF2MSchemeSpecific. The keys are the names scheme_specific_name() gives.
    struct Variant {
        const char* name;
        const char* record;
        const char* description;
    };
    for (const auto& v : {Variant{"ReedSolomon", "ReedSolomonGF2MSchemeSpecific",
                                  "if `fec_encoding_id` is `FECEncodingID::ReedSolomonGF2M`"},
                          Variant{"RaptorQ", "RaptorQSchemeSpecific", "if `fec_encoding_id` is `FECEncodingID::RaptorQ`"},
                          Variant{"Raptor", "RaptorSchemeSpecific", "if `fec_encoding_id` is `FECEncodingID::Raptor`"}}) {
        j.begin_object();
        j.field("type", "object");
        j.field("description", v.description);
        // Requiring the key is what separates the alternatives. Without it, {"Raptor": {...}}
        // would also match the two others, which do not forbid unknown keys, and oneOf accepts a
        // value only when exactly one alternative matches.
        required(j, {v.name});
        j.key("properties");
        j.begin_object();
        j.key(v.name);
        j.begin_object();
        ref(j, v.record);
        j.end_object();
        j.end_object();
        j.end_object();
    }
    j.end_array();
    j.field("description", "Scheme Specific information\n");
    j.end_object();
    return j.take();
}

std::string reed_solomon() {
    common::JsonWriter j;
    j.begin_object();
    j.field("type", "object");
    j.field("description", "Reed Solomon GS2M Scheme Specific parameters");
    required(j, {"m", "g"});
    j.key("properties");
    j.begin_object();
    uint_prop(j, "m", 8, "Length of the finite field elements, in bits");
    uint_prop(j, "g", 8,
              "number of encoding symbols per group used for the object\nThe default value is 1, meaning that each "
              "packet contains exactly one symbol");
    j.end_object();
    j.end_object();
    return j.take();
}

// Serves both Raptor records, which have the same three field names but different widths.
std::string raptor_record(bool raptorq) {
    common::JsonWriter j;
    j.begin_object();
    j.field("type", "object");
    if (raptorq) {
        j.field("description",
                "RaptorQ Scheme Specific parameters\nhttps://www.rfc-editor.org/rfc/rfc6330.html#section-3.3.3");
    } else {
        j.field("description",
                "Raptor Scheme Specific parameters\nhttps://www.rfc-editor.org/rfc/rfc5053.html#section-3.2.3\n"
                "```text\n"
                " 0                   1                   2                   3\n"
                " 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1\n"
                "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
                "|             Z                 |      N        |       Al      |\n"
                "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+\n"
                "```");
    }
    required(j, {"source_blocks_length", "sub_blocks_length", "symbol_alignment"});
    j.key("properties");
    j.begin_object();
    // Z and N swap widths between the schemes: RaptorQ has Z up to 255 and N up to 65535, Raptor
    // the reverse. These follow the member types of the two structs.
    if (raptorq) {
        uint_prop(j, "source_blocks_length", 8, "The number of source blocks (Z): 8-bit unsigned integer.");
        uint_prop(j, "sub_blocks_length", 16, "The number of sub-blocks (N): 16-bit unsigned integer for Raptor.");
    } else {
        uint_prop(j, "source_blocks_length", 16, "The number of source blocks (Z): 16-bit unsigned integer.");
        uint_prop(j, "sub_blocks_length", 8, "The number of sub-blocks (N): 8-bit unsigned integer for Raptor.");
    }
    uint_prop(j, "symbol_alignment", 8, "A symbol alignment parameter (Al): 8-bit unsigned integer.");
    j.end_object();
    j.end_object();
    return j.take();
}

}  // namespace

// Every name given to ref() in this code has its entry here, so the list is closed: it can be put
// under components/schemas as a whole, but dropping one entry breaks the entries that refer to it.
std::vector<std::pair<std::string, std::string>> oti_openapi_schemas() {
    return {
        {"Oti", oti()},
        {"FECEncodingID", fec_encoding_id()},
        {"SchemeSpecific", scheme_specific()},
        {"ReedSolomonGF2MSchemeSpecific", reed_solomon()},
        {"RaptorQSchemeSpecific", raptor_record(true)},
        {"RaptorSchemeSpecific", raptor_record(false)},
    };
}

std::vector<std::pair<std::string, std::string>> udp_endpoint_openapi_schemas() {
    common::JsonWriter j;
    j.begin_object();
    j.field("type", "object");
    j.field("description", "UDP Endpoint");
    // source_address is not required, as an endpoint may have no source.
    required(j, {"destination_group_address", "port"});
    j.key("properties");
    j.begin_object();
    j.key("source_address");
    j.begin_object();
    // A plain string can be made nullable with a type list, the OpenAPI 3.1 form; no oneOf is
    // needed as for scheme_specific.
    j.key("type");
    j.begin_array();
    j.value("string");
    j.value("null");
    j.end_array();
    j.field("description", "Network source adress");
    j.end_object();
    j.key("destination_group_address");
    j.begin_object();
    j.field("type", "string");
    j.field("description", "Network destination group address (multicast ip)");
    j.end_object();
    // The empty description makes uint_prop() leave that field out.
    uint_prop(j, "port", 16, "");
    j.end_object();
    j.end_object();
    return {{"UDPEndpoint", j.take()}};
}

}  // namespace flute
