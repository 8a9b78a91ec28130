// NACI records from LCT header extension 68.
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "src/flute/naci.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::flute {
namespace {

using Bytes = std::vector<std::uint8_t>;

// EXT_NACI of `words` 32-bit words: ids 0x0102, 3, 4, 5, the name length byte and the name.
Bytes naci_ext(std::uint8_t words, std::uint8_t n, std::string_view name) {
    Bytes e = {68, words, 0x01, 0x02, 0, 3, 0, 4, 0, 5, 0, n};
    e.insert(e.end(), name.begin(), name.end());
    e.resize(std::size_t(words) * 4, 0);
    return e;
}

// A real ALC packet carrying `ext` at the end of its LCT header.
Bytes packet_with(const Bytes& ext) {
    Bytes buf = skerrow::receiver::testing::alc_packet(1);
    auto pkt = ::flute::parse_alc_pkt(buf);
    EXPECT_TRUE(pkt.ok());
    const auto at = static_cast<std::ptrdiff_t>(pkt->lct.len);
    buf.insert(buf.begin() + at, ext.begin(), ext.end());
    ::flute::inc_hdr_len(buf, std::uint8_t(ext.size() / 4));
    return buf;
}

TEST(Naci, ReadsTheExtensionOfAPacket) {
    Bytes buf = packet_with(naci_ext(4, 4, "ABCD"));
    auto pkt = ::flute::parse_alc_pkt(buf);
    ASSERT_TRUE(pkt.ok());
    auto naci = Naci::create(*pkt);
    ASSERT_TRUE(naci);
    EXPECT_EQ(naci->to_json(),
              R"({"nip_network_id":258,"nip_carrier_id":3,"nip_link_id":4,"nip_service_id":5,)"
              R"("nip_stream_provider_name":"ABCD"})");

    common::log::Capture cap;
    Bytes plain = skerrow::receiver::testing::alc_packet(1);
    auto p2 = ::flute::parse_alc_pkt(plain);
    ASSERT_TRUE(p2.ok());
    EXPECT_FALSE(Naci::create(*p2));
    for (const auto& r : cap.records()) EXPECT_NE(r.target, "skerrow::flute::naci") << r.message;
}

TEST(Naci, ExtensionSizes) {
    {
        auto n = Naci::from_extension(naci_ext(3, 0, ""));
        ASSERT_TRUE(n);
        EXPECT_FALSE(n->nip_stream_provider_name);
    }
    {
        common::log::Capture cap;
        EXPECT_FALSE(Naci::from_extension(naci_ext(4, 5, "ABCD")));
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Wrong EXT_NACI size"));
    }
    {
        common::log::Capture cap;
        Bytes e = naci_ext(3, 0, "");
        e.resize(8);
        EXPECT_FALSE(Naci::from_extension(e));
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Wrong EXT_NACI size len=8"));
    }
    {
        auto n = Naci::from_extension(naci_ext(4, 2, "\xff\xfe"));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->nip_network_id, 258);
        EXPECT_NE(n->to_json().find(R"("nip_stream_provider_name":null)"), std::string::npos);
    }
}

}  // namespace
}  // namespace skerrow::flute
