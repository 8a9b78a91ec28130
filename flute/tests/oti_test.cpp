/*
 * Pins down how FEC parameters are built, bounded and written out, and the text forms other
 * programs would read. Scheme-specific records go to base64 and back; constructors either return
 * an Oti or refuse it with an exact message; limits, FDT attributes and JSON are then derived from
 * an Oti's fields. Some tests set those fields by hand to reach states the constructors do not
 * give. The last test parses the OpenAPI schemas of Oti and UDPEndpoint together and follows the
 * references between them. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <map>

#include <boost/json.hpp>

#include "flute/src/common/oti.hpp"
#include "flute/src/common/otischema.hpp"
#include "flute/src/common/udpendpoint.hpp"

namespace flute {
namespace {

TEST(OtiSchemeSpecificTest, Base64Forms) {
    ReedSolomonGF2MSchemeSpecific rs{8, 1};
    // One byte per field: 8 and 1 become 08 01, and two bytes in base64 end in one padding sign.
    EXPECT_EQ(rs.scheme_specific(), "CAE=");
    auto back = ReedSolomonGF2MSchemeSpecific::decode("CAE=");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, rs);
    // Both records take four bytes but split them differently. RaptorQ writes 1, 1, 4 as 01 | 00
    // 01 | 04, with the wide field in the middle; Raptor writes 00 01 | 01 | 04, with the wide
    // field first. Swapping the layouts would still give a valid size, so only the exact text
    // tells them apart.
    EXPECT_EQ((RaptorQSchemeSpecific{1, 1, 4}).scheme_specific(), "AQABBA==");
    EXPECT_EQ((RaptorSchemeSpecific{1, 1, 4}).scheme_specific(), "AAEBBA==");
    EXPECT_EQ(*RaptorQSchemeSpecific::decode("AQABBA=="), (RaptorQSchemeSpecific{1, 1, 4}));
    EXPECT_EQ(*RaptorSchemeSpecific::decode("AAEBBA=="), (RaptorSchemeSpecific{1, 1, 4}));
    // Bytes FF 01 00 07: the first field at its one-byte maximum, and 256 as 01 00, which shows
    // that the middle field is big-endian.
    EXPECT_EQ(*RaptorQSchemeSpecific::decode("/wEABw=="), (RaptorQSchemeSpecific{255, 256, 7}));
}

TEST(OtiSchemeSpecificTest, DecodeErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The text must be strict base64 before its size is looked at, so the two messages tell apart
    // bad text and a well-formed record of the wrong length. In "CAF=" the F is 000101; its last
    // two bits lie beyond the second byte and must be zero, as they are in "CAE=".
    for (auto c : {Case{"AAAA", "Wrong size of Scheme-Specific-Info"},          // 3 bytes
                   Case{"CA==", "Wrong size of Scheme-Specific-Info"},          // 1 byte
                   Case{"CA*=", "Fail to decode base64 specific scheme"},       // outside the alphabet
                   Case{"CAE", "Fail to decode base64 specific scheme"},        // no padding
                   Case{"CAF=", "Fail to decode base64 specific scheme"},       // non-zero pad bits
                   Case{"CA=E", "Fail to decode base64 specific scheme"},       // padding inside
                   Case{"", "Wrong size of Scheme-Specific-Info"}}) {
        auto r = ReedSolomonGF2MSchemeSpecific::decode(c.text);
        // Stops the test here on an unexpected success, since the next line reads the error.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
    // Valid for the two-byte Reed-Solomon record, but RaptorQ needs four bytes, so the size check
    // depends on the scheme that decodes.
    auto q = RaptorQSchemeSpecific::decode("CAE=");
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().message, "Wrong size of Scheme-Specific-Info");
}

TEST(OtiTest, Constructors) {
    // The bound is inclusive: 200 + 55 = 255 passes, and one more parity symbol makes 256 and is
    // refused.
    auto rs = Oti::new_reed_solomon_rs28(1024, 200, 55);
    ASSERT_TRUE(rs.ok());
    EXPECT_EQ(rs->fec_encoding_id, FECEncodingID::ReedSolomonGF28);
    EXPECT_TRUE(rs->inband_fti);
    EXPECT_EQ(rs->fec_instance_id, 0);
    EXPECT_FALSE(rs->scheme_specific);
    auto too_big = Oti::new_reed_solomon_rs28(1024, 200, 56);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().message,
              "Encoding Block Length (Source Block Length + Number of parity symbols) must be <= 255");

    // Same rule with a 16-bit bound: 60000 + 5535 = 65535 is the last sum accepted.
    EXPECT_TRUE(Oti::new_reed_solomon_rs28_under_specified(1024, 60000, 5535).ok());
    auto us = Oti::new_reed_solomon_rs28_under_specified(1024, 60000, 5536);
    ASSERT_FALSE(us.ok());
    EXPECT_EQ(us.error().message,
              "Encoding Block Length (Source Block Length + Number of parity symbols) must be <= u16::MAX");

    auto rq = Oti::new_raptorq(1000, 100, 10, 1, 4);
    ASSERT_TRUE(rq.ok());
    // The source block count in the record is still 0 after construction; the other two values are
    // the last two arguments.
    EXPECT_EQ(rq->scheme_specific, SchemeSpecific(RaptorQSchemeSpecific{0, 1, 4}));
    // 1002 leaves 2 when divided by the alignment of 4. An alignment of 0 must come back as an
    // error too, as a remainder by zero is undefined in C++.
    auto bad = Oti::new_raptorq(1002, 100, 10, 1, 4);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Encoding symbols length must be a multiple of Al");
    EXPECT_FALSE(Oti::new_raptorq(1000, 100, 10, 1, 0).ok());
    auto r = Oti::new_raptor(1024, 100, 10, 1, 4);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->scheme_specific, SchemeSpecific(RaptorSchemeSpecific{0, 1, 4}));
    EXPECT_FALSE(Oti::new_raptor(1023, 100, 10, 1, 4).ok());
    EXPECT_FALSE(Oti::new_raptor(1024, 100, 10, 1, 0).ok());
}

TEST(OtiTest, Limits) {
    auto rq = *Oti::new_raptorq(1000, 1000, 0, 1, 4);
    // Product of symbol length, symbols per block and block count: 1000 × 1000 × 255, still below
    // the cap for this scheme.
    EXPECT_EQ(*rq.max_transfer_length(), 255'000'000u);
    EXPECT_EQ(*rq.max_source_blocks_number(), 255u);
    Oti nc = Oti::new_no_code(1024, 0xFFFFFFFFu);
    // 1024 × (2^32 - 1) × 65535 is far above 2^48 - 1, so the result is cut to that 48-bit
    // maximum.
    EXPECT_EQ(*nc.max_transfer_length(), 281'474'976'710'655u);
    EXPECT_EQ(*nc.max_source_blocks_number(), 65535u);
    Oti big = *Oti::new_raptorq(65532, 65535, 0, 1, 4);
    // With 65535 symbols the product is about 1.1 × 10^12, below the cap of 2^44 - 1 (about 1.8 ×
    // 10^13). The field is raised directly so that the cap takes effect.
    big.maximum_source_block_length = 0xFFFFFFFFu;
    EXPECT_EQ(*big.max_transfer_length(), (1ull << 44) - 1);
    Oti us = *Oti::new_reed_solomon_rs28_under_specified(1, 1, 0);
    EXPECT_EQ(*us.max_source_blocks_number(), 4294967295u);
    Oti rs2m;
    rs2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    // A scheme without known limits yields an error, so callers must check the result before
    // dereferencing it.
    EXPECT_FALSE(rs2m.max_transfer_length().ok());
    EXPECT_FALSE(rs2m.max_source_blocks_number().ok());
}

TEST(OtiTest, Attributes) {
    auto a = Oti::new_reed_solomon_rs28(1024, 200, 55)->get_attributes();
    EXPECT_EQ(a.fec_encoding_id, 5);
    // Source and parity symbols added: 200 + 55.
    EXPECT_EQ(a.max_number_of_encoding_symbols, 255u);
    EXPECT_FALSE(a.scheme_specific_info);
    auto q = Oti::new_raptorq(1000, 10, 2, 1, 4)->get_attributes();
    EXPECT_EQ(q.scheme_specific_info, "AAABBA==");
    EXPECT_EQ(q.max_number_of_encoding_symbols, 12u);
    // A record of another scheme is not written.
    Oti mixed = *Oti::new_raptor(1024, 10, 0, 1, 4);
    // Changing only the id leaves a Raptor record under a RaptorQ id. Both are four bytes long, so
    // writing it would give text that decodes as RaptorQ with wrong values.
    mixed.fec_encoding_id = FECEncodingID::RaptorQ;
    EXPECT_FALSE(mixed.get_attributes().scheme_specific_info);
    Oti rs2m;
    rs2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    rs2m.scheme_specific = ReedSolomonGF2MSchemeSpecific{8, 1};
    EXPECT_EQ(rs2m.get_attributes().scheme_specific_info, "CAE=");
    // Parity counts are summed in 64 bits.
    Oti wide = Oti::new_no_code(1, 0xFFFFFFFFu);
    // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits.
    wide.max_number_of_parity_symbols = 2;
    EXPECT_EQ(wide.get_attributes().max_number_of_encoding_symbols, 0x100000001ull);
}

TEST(OtiTest, Json) {
    Oti nc = Oti::new_no_code(1024, 64);
    // The whole string is compared, so key order and the explicit null for an absent record are
    // part of the format.
    EXPECT_EQ(oti_to_json(nc),
              R"({"fec_encoding_id":"NoCode","fec_instance_id":0,"maximum_source_block_length":64,)"
              R"("encoding_symbol_length":1024,"max_number_of_parity_symbols":0,"scheme_specific":null,"inband_fti":true})");
    Oti rq = *Oti::new_raptorq(1000, 10, 2, 1, 4);
    EXPECT_NE(oti_to_json(rq).find(R"("scheme_specific":{"RaptorQ":{"source_blocks_length":0,"sub_blocks_length":1,"symbol_alignment":4}})"),
              std::string::npos);
    Oti rs;
    rs.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    rs.scheme_specific = ReedSolomonGF2MSchemeSpecific{8, 1};
    EXPECT_NE(oti_to_json(rs).find(R"("fec_encoding_id":"ReedSolomonGF2M")"), std::string::npos);
    // The key inside the record is "ReedSolomon", shorter than the encoding id's name
    // "ReedSolomonGF2M"; the two are not interchangeable.
    EXPECT_NE(oti_to_json(rs).find(R"("scheme_specific":{"ReedSolomon":{"m":8,"g":1}})"), std::string::npos);
}

TEST(OtiTest, EncodingIdNames) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end. Going through all codes also shows that unassigned ones give no id and that assigned
    // ones map back to themselves.
    for (int code = 0; code < 256; ++code) {
        auto id = fec_encoding_id_from_code(static_cast<std::uint8_t>(code));
        bool known = code == 0 || code == 1 || code == 2 || code == 5 || code == 6 || code == 129;
        EXPECT_EQ(id.has_value(), known) << code;
        if (id) {
            EXPECT_EQ(fec_encoding_id_code(*id), code);
        }
    }
    EXPECT_EQ(fec_encoding_id_name(FECEncodingID::ReedSolomonGF28UnderSpecified), "ReedSolomonGF28UnderSpecified");
}

}  // namespace
}  // namespace flute


namespace flute {
namespace {

// Every "$ref" of the schema set names a schema of the set.
void collect_refs(const boost::json::value& v, std::vector<std::string>& out) {
    // Walks objects and arrays depth first and appends to `out`, keeping repeats. Other values end
    // the recursion.
    if (v.is_object()) {
        for (const auto& [k, x] : v.as_object()) {
            if (k == "$ref" && x.is_string()) out.emplace_back(x.as_string());
            collect_refs(x, out);
        }
    } else if (v.is_array()) {
        for (const auto& x : v.as_array()) collect_refs(x, out);
    }
}

TEST(OtiSchemaTest, SchemasParseAndReferencesResolve) {
    auto schemas = oti_openapi_schemas();
    auto udp = udp_endpoint_openapi_schemas();
    // Merged before resolving, so a reference may point from one set into the other.
    schemas.insert(schemas.end(), udp.begin(), udp.end());
    std::map<std::string, boost::json::value> parsed;
    for (const auto& [name, text] : schemas) parsed[name] = boost::json::parse(text);
    std::vector<std::string> refs;
    for (const auto& [name, v] : parsed) collect_refs(v, refs);
    // Without this, an empty list would let the loop below pass with nothing checked.
    EXPECT_FALSE(refs.empty());
    for (const auto& r : refs) {
        // rfind with position 0 is a prefix test. The prefix is 21 characters long, which is where
        // substr below starts; the ASSERT keeps a shorter string from making substr throw.
        ASSERT_EQ(r.rfind("#/components/schemas/", 0), 0u) << r;
        EXPECT_TRUE(parsed.count(r.substr(21))) << r;
    }
    EXPECT_EQ(parsed["FECEncodingID"].at("description").as_string(),
              "FEC Type\nFECEncodingID < 128 Fully-Specified FEC\nFECEncodingID >= 128 Under-Specified\n");
    EXPECT_EQ(parsed["Oti"].at("properties").at("inband_fti").at("description").as_string(),
              "If `true`, FTI is added to every ALC/LCT packets\nIf `false`, FTI is only available inside the FDT");
    EXPECT_EQ(parsed["UDPEndpoint"].at("description").as_string(), "UDP Endpoint");
    EXPECT_EQ(parsed["UDPEndpoint"].at("properties").at("source_address").at("description").as_string(),
              "Network source adress");
}

}  // namespace
}  // namespace flute
