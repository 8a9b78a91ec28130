/*
 * Checks the ALC/LCT packet builder in two ways: against exact bytes and sizes, and by feeding its
 * packets to the parser and comparing what comes back. The byte-level tests fix header field
 * widths, flag bits, extension order and the close-session packet. The round trip takes six FEC
 * schemes through FDT and object packets with the optional extensions switched on, using a table
 * that states where EXT_FTI returns something other than what was put in. The last test covers
 * block and symbol numbers too large for their fields. Packets are built and parsed in memory,
 * with fixed times.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

namespace flute {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono;

// TSI takes 4·S + 2·H bytes and TOI takes 4·O + 2·H, so the one H bit widens both. TSI 0x12345
// with TOI 1 needs H for the 2-byte TOI, which makes the TSI 6 bytes: 4 fixed + 4 CCI + 6 + 2 =
// 16, flags 0x80 | 0x10 = 0x90.
TEST(BuilderTest, SmallestFieldWidths) {
    struct Case {
        u128 cci;
        std::uint64_t tsi;
        u128 toi;
        std::size_t header_bytes;  // HDR_LEN × 4 without extensions
        std::uint8_t byte1;        // S O H flags
    };
    // Every byte differs, so a swapped or dropped byte changes the value read back.
    const u128 big_toi = (u128(0x0102030405060708ull) << 48) | 0x090A0B0C0D0Eull;  // 14 bytes
    std::vector<Case> cases = {
        {0, 0, 0, 12, 0x10},                       // 2-byte TSI and TOI: H only
        {0, 0x12345, 1, 16, 0x90},                 // 6-byte TSI, 2-byte TOI
        {0, 0x12345, 0x12345, 16, 0xA0},           // 4-byte TSI and TOI
        {0, 0x1234, 0x12345678, 16, 0x30},         // 2-byte TSI, 6-byte TOI (O = 1 + H)
        {0, 0xFFFFFFFFFFFFull, 0, 16, 0x90},       // 48-bit TSI
        {0, 1, u128(1) << 64, 20, 0x50},           // 10-byte TOI: O = 2, H
        {0, 0x10000, u128(1) << 88, 24, 0xE0},     // 12-byte TOI: O = 3
        {0, 1, big_toi, 24, 0x70},                 // 14-byte TOI: O = 3, H
        {0xFFFFFFFFFull, 1, 1, 16, 0x10},          // 5 significant bytes: 6, C = 1
        {u128(1) << 100, 1, 1, 24, 0x10},          // C = 3
    };
    for (const auto& c : cases) {
        Bytes b;
        push_lct_header(b, 2, c.cci, c.tsi, c.toi, 6, true, false);
        ASSERT_EQ(b.size(), c.header_bytes) << c.tsi;
        // The call asks for close_object, which is the lowest bit of this byte and is added to the
        // width flags from the table.
        EXPECT_EQ(b[1], c.byte1 | 0x01) << c.tsi;
        EXPECT_EQ(b[0] >> 4, 1);
        EXPECT_EQ(b[0] & 3, 2);  // PSI
        auto lct = parse_lct_header(b);
        ASSERT_TRUE(lct.ok()) << c.tsi;
        EXPECT_EQ(lct->tsi, c.tsi);
        EXPECT_TRUE(lct->toi == c.toi);
        EXPECT_TRUE(lct->cci == c.cci);
        EXPECT_EQ(lct->cp, 6);
        EXPECT_TRUE(lct->close_object);
        EXPECT_FALSE(lct->close_session);
        // No extensions were pushed, so their offset is simply the end of the header.
        EXPECT_EQ(lct->header_ext_offset, c.header_bytes);
    }
}

// One Pkt is changed step by step, so each packet inherits the earlier settings: the Gzip encoding
// set for the FDT packet is still there when the object packets are built.
TEST(BuilderTest, ToiZeroAndTheContentEncoding) {
    Oti oti = Oti::new_no_code(4, 10);
    oti.inband_fti = false;
    Pkt p;
    p.toi = 0;
    p.fdt_id = 5;
    p.payload = {1, 2, 3, 4};
    p.transfer_length = 4;
    Bytes plain = new_alc_pkt(oti, 0, 1, p, 2, SystemTime{});
    // Header 12, EXT_FDT 4, EXT_FTI 16 (always for TOI 0), payload id 4, symbol 4.
    ASSERT_EQ(plain.size(), 40u);
    // Header length in 32-bit words: (12 + 4 + 16) / 4 = 8. The payload ID and the symbol are not
    // counted.
    EXPECT_EQ(plain[2], 8);
    // Type 192, then the FLUTE version in the high 4 bits (2 gives 0x20) and the 20-bit instance
    // ID 5. EXT_FTI, type 64, follows directly.
    EXPECT_EQ((Bytes(plain.begin() + 12, plain.begin() + 16)), (Bytes{192, 0x20, 0, 5}));
    EXPECT_EQ(plain[16], 64);

    p.cenc = Cenc::Gzip;
    Bytes gz = new_alc_pkt(oti, 0, 1, p, 1, SystemTime{});
    // With version 1 the second byte becomes 0x10. EXT_CENC (type 193, code 3 for Gzip) comes
    // after EXT_FDT although inband_cenc is not set, because the FDT packet carries it anyway.
    EXPECT_EQ((Bytes(gz.begin() + 12, gz.begin() + 20)), (Bytes{192, 0x10, 0, 5, 193, 3, 0, 0}));

    // An object packet: EXT_CENC only with the every-packet flag, no EXT_FTI without inband_fti.
    p.toi = 9;
    Bytes obj = new_alc_pkt(oti, 0, 1, p, 2, SystemTime{});
    EXPECT_EQ(obj.size(), 12u + 4 + 4);
    p.inband_cenc = true;
    Bytes obj_cenc = new_alc_pkt(oti, 0, 1, p, 2, SystemTime{});
    EXPECT_EQ((Bytes(obj_cenc.begin() + 12, obj_cenc.begin() + 16)), (Bytes{193, 3, 0, 0}));
}

TEST(BuilderTest, CloseSessionPacket) {
    Bytes b = new_alc_pkt_close_session(0, 0x42);
    // 0x12 combines the H bit with the close-session bit, and 7 words are the 12-byte base header
    // plus a 16-byte EXT_FTI. That extension starts with 64, 4 and is otherwise zero; four zero
    // bytes of payload ID end the packet.
    Bytes expected = {0x10, 0x12, 7, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 64, 4};
    expected.resize(expected.size() + 14, 0);
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(b, expected);
    auto p = parse_alc_pkt(b);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->lct.close_session);
    EXPECT_FALSE(p->lct.close_object);
    EXPECT_EQ(p->lct.tsi, 0x42u);
    EXPECT_TRUE(p->payload().empty());
    // The all-zero EXT_FTI still parses as a present OTI with transfer length 0, not as a missing
    // one.
    ASSERT_TRUE(p->oti);
    EXPECT_EQ(p->transfer_length, 0u);
}

TEST(BuilderTest, LogsEachPacket) {
    // The capture has to exist before the packet is built, as the message is logged during that
    // call.
    common::log::Capture cap;
    Pkt p;
    p.toi = 3;
    p.sbn = 1;
    p.esi = 2;
    (void)new_alc_pkt(Oti::new_no_code(4, 4), 0, 1, p, 2, SystemTime{});
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "Send ALC sbn=1 esi=2 toi=3", "flute::common::alc"));
}

// One FEC scheme with the block length and parity count that the parser should report after a
// round trip.
struct RoundTripCase {
    const char* name;
    Oti oti;
    // What EXT_FTI gives back where it differs from what was written.
    std::uint32_t expected_block_length;
    // Zero where EXT_FTI has no room for the parity count: the Raptor cases are created with 5 and
    // read back as 0.
    std::uint32_t expected_parity;
};

// The Raptor schemes do not return the block length of 40 given here; the parser derives one from
// the transfer length. Raptor with Z = 2 and T = 512: 100000 / 2 = 50000, / 512 rounds up to 98.
// RaptorQ with Z = 3 and T = 1024: 33334 / 1024 rounds up to 33.
std::vector<RoundTripCase> round_trip_cases() {
    Oti raptorq = *Oti::new_raptorq(1024, 40, 5, 1, 4);
    std::get<RaptorQSchemeSpecific>(*raptorq.scheme_specific).source_blocks_length = 3;
    Oti raptor = *Oti::new_raptor(512, 40, 5, 1, 4);
    std::get<RaptorSchemeSpecific>(*raptor.scheme_specific).source_blocks_length = 2;
    Oti rs2m;
    rs2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    rs2m.encoding_symbol_length = 1000;
    rs2m.maximum_source_block_length = 300;
    rs2m.max_number_of_parity_symbols = 20;
    rs2m.scheme_specific = ReedSolomonGF2MSchemeSpecific{10, 1};
    rs2m.inband_fti = true;
    Oti us = *Oti::new_reed_solomon_rs28_under_specified(1000, 1000, 200);
    us.fec_instance_id = 7;
    // Transfer length 100,000: Raptor blocks ceil(ceil(100000 / Z) / T).
    return {
        {"NoCode", Oti::new_no_code(1400, 64), 64, 0},
        {"Raptor", raptor, 98, 0},
        {"ReedSolomonGF2M", rs2m, 300, 20},
        {"ReedSolomonGF28", *Oti::new_reed_solomon_rs28(1400, 200, 55), 200, 55},
        {"RaptorQ", raptorq, 33, 0},
        {"ReedSolomonGF28UnderSpecified", us, 1000, 200},
    };
}

TEST(BuilderTest, RoundTripEverySchemeAndExtension) {
    // A quarter of a second is an exact binary fraction, so the time can be compared for equality
    // after its trip through the packet.
    const SystemTime now = SystemTime(seconds(1'760'000'000) + microseconds(250'000));
    for (const auto& c : round_trip_cases()) {
        SCOPED_TRACE(c.name);
        // The TOIs cover an FDT packet, a 4-byte TOI and one of 101 bits. The last needs 14 bytes
        // and therefore H, which stretches the 32-bit TSI to 6 bytes.
        for (u128 toi : {u128(0), u128(0x1234567), (u128(1) << 100) + 5}) {
            Pkt p;
            p.toi = toi;
            p.fdt_id = 0xABCDE;
            // The expected Raptor block lengths in round_trip_cases() are computed from this
            // value, so the two must change together.
            p.transfer_length = 100'000;
            p.payload = Bytes(c.oti.encoding_symbol_length, 0x5A);
            p.sbn = 3;
            p.esi = 17;
            p.source_block_length = 900;
            p.cenc = Cenc::Deflate;
            p.inband_cenc = true;
            p.close_object = toi != 0;
            p.sender_current_time = true;
            // Marking the first and last byte reveals a key ID that is cut short or shifted.
            KeyId key_id{};
            key_id[0] = 0x11;
            key_id[15] = 0xFF;
            p.encryption_params = EncryptionParams::new_xchacha20_poly1305(key_id);
            const std::uint64_t tsi = 0xFEDCBA98ull;
            Bytes b = new_alc_pkt(c.oti, 0x77, tsi, p, 2, now);

            auto r = parse_alc_pkt(b);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r->lct.tsi, tsi);
            EXPECT_TRUE(r->lct.toi == toi);
            EXPECT_TRUE(r->lct.cci == 0x77);
            EXPECT_EQ(r->lct.cp, fec_encoding_id_code(c.oti.fec_encoding_id));
            EXPECT_EQ(r->lct.close_object, toi != 0);
            EXPECT_EQ(r->cenc, Cenc::Deflate);
            if (toi == 0) {
                ASSERT_TRUE(r->fdt_info);
                EXPECT_EQ(*r->fdt_info, (ExtFDT{2, 0xABCDE}));
            } else {
                EXPECT_FALSE(r->fdt_info);
            }
            ASSERT_TRUE(r->encryption_params);
            EXPECT_EQ(*r->encryption_params, *p.encryption_params);
            auto t = get_sender_current_time(*r);
            ASSERT_TRUE(t.ok());
            ASSERT_TRUE(*t);
            EXPECT_EQ(**t, now);

            ASSERT_TRUE(r->oti);
            EXPECT_EQ(r->transfer_length, 100'000u);
            // Starts from the OTI that was sent and replaces just the two values that EXT_FTI may
            // give back differently, so the other printed fields must survive unchanged.
            Oti expected = c.oti;
            expected.maximum_source_block_length = c.expected_block_length;
            expected.max_number_of_parity_symbols = c.expected_parity;
            EXPECT_EQ(oti_debug(*r->oti), oti_debug(expected));

            auto pid = parse_payload_id(*r, c.oti);
            ASSERT_TRUE(pid.ok());
            EXPECT_EQ(pid->sbn, 3u);
            EXPECT_EQ(pid->esi, 17u);
            // Of the schemes here, this is the one whose payload ID also carries the source block
            // length; for the others the 900 set above is not transmitted.
            if (c.oti.fec_encoding_id == FECEncodingID::ReedSolomonGF28UnderSpecified) {
                EXPECT_EQ(pid->source_block_length, 900u);
            } else {
                EXPECT_FALSE(pid->source_block_length);
            }
            EXPECT_EQ(r->payload().size(), p.payload.size());
            EXPECT_TRUE(std::equal(r->payload().begin(), r->payload().end(), p.payload.begin()));
        }
    }
}

TEST(BuilderTest, PayloadIdsAreCutToTheirFieldWidths) {
    Pkt p;
    p.toi = 1;
    // These need 9 and 25 bits, one more than RaptorQ's 8-bit block number and 24-bit symbol
    // number can hold.
    p.sbn = 0x1FF;
    p.esi = 0x1FFFFFF;
    struct Case {
        Oti oti;
        PayloadID expected;
    };
    Oti rs2m;
    rs2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    rs2m.scheme_specific = ReedSolomonGF2MSchemeSpecific{12, 1};
    // Too-wide numbers lose their high bits and must not spill into the neighbouring field. The
    // symbol number keeps 16, 24, 8 and 12 bits in turn; for GF(2^m) that width is m, set to 12
    // above.
    std::vector<Case> cases = {
        {Oti::new_no_code(4, 4), {0x1FF, 0xFFFF, std::nullopt}},
        {*Oti::new_raptorq(4, 4, 0, 1, 4), {0xFF, 0xFFFFFF, std::nullopt}},
        {*Oti::new_reed_solomon_rs28(4, 4, 0), {0x1FF, 0xFF, std::nullopt}},
        {rs2m, {0x1FF, 0xFFF, std::nullopt}},
    };
    for (auto& c : cases) {
        // The packet then carries no OTI, so the payload ID is decoded with the sender's c.oti.
        c.oti.inband_fti = false;
        Bytes b = new_alc_pkt(c.oti, 0, 1, p, 2, SystemTime{});
        auto r = parse_alc_pkt(b);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*parse_payload_id(*r, c.oti), c.expected) << fec_encoding_id_name(c.oti.fec_encoding_id);
    }
}

}  // namespace
}  // namespace flute
