#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

namespace flute {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An LCT header with a 16-bit TSI and TOI (H = 1), the given extensions, then `tail` (payload
// identifier and symbol). HDR_LEN is set from the header and extension bytes.
Bytes packet(std::uint8_t cp, std::uint16_t toi, const std::vector<Bytes>& exts, const Bytes& tail,
             std::uint16_t tsi = 7) {
    Bytes b = {0x10, 0x10, 0, cp, 0, 0, 0, 0, std::uint8_t(tsi >> 8), std::uint8_t(tsi), std::uint8_t(toi >> 8),
               std::uint8_t(toi)};
    for (const auto& e : exts) b.insert(b.end(), e.begin(), e.end());
    b[2] = static_cast<std::uint8_t>(b.size() / 4);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::string parse_error(const Bytes& b) {
    auto r = parse_alc_pkt(b);
    return r.ok() ? std::string("<ok>") : r.error().message;
}

const Bytes kPid4 = {0, 0, 0, 0};

TEST(LctHeaderTest, SizeAndVersionErrors) {
    struct Case {
        Bytes bytes;
        std::string message;
    };
    Bytes v3 = packet(0, 1, {}, kPid4);
    v3[0] = 0x30;
    Bytes hdr4(8, 0);
    hdr4[0] = 0x10;
    hdr4[2] = 4;
    std::vector<Case> cases = {
        {{0x10, 0x10}, "Fail to read lct header size"},
        {{}, "Fail to read lct header size"},
        {hdr4, "lct header size is 16 whereas pkt size is 8"},
        {v3, "FLUTE version 3 is not supported"},
        {packet(3, 1, {}, kPid4), "Codepoint 3 not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.message);
    // A 3-byte payload with HDR_LEN 0 is refused too.
    EXPECT_FALSE(parse_lct_header(Bytes{0x10, 0x10, 0}).ok());
    // Version 2 is accepted.
    Bytes v2 = packet(0, 1, {}, kPid4);
    v2[0] = 0x20;
    EXPECT_TRUE(parse_alc_pkt(v2).ok());
}

TEST(LctHeaderTest, WidestFieldsAndOffsets) {
    // C = 3, S = 1, O = 3, H = 1: CCI 16, TSI 6, TOI 14 bytes, extensions at 40; HDR_LEN 9.
    Bytes b(40, 0);
    b[0] = 0x10 | (3 << 2);
    b[1] = 0x80 | (3 << 5) | 0x10;
    b[2] = 9;
    for (std::size_t n = 36; n < 40; ++n) {
        auto r = parse_lct_header(std::span<const std::uint8_t>(b.data(), n));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "toi ends to offset 40 whereas pkt size is " + std::to_string(n));
    }
    for (std::size_t n : {40u, 44u}) {
        b.resize(n, 0);
        auto r = parse_lct_header(b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "EXT offset outside LCT header");
    }
    // With HDR_LEN 10 the same fields read as big-endian numbers.
    b.assign(40, 0);
    b[0] = 0x10 | (3 << 2);
    b[1] = 0x80 | (3 << 5) | 0x10 | 0x3;
    b[2] = 10;
    b[3] = 6;
    for (int i = 0; i < 16; ++i) b[4 + i] = std::uint8_t(i + 1);
    for (int i = 0; i < 6; ++i) b[20 + i] = std::uint8_t(0xA0 + i);
    for (int i = 0; i < 14; ++i) b[26 + i] = std::uint8_t(0xB0 + i);
    auto r = parse_lct_header(b);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->header_ext_offset, 40u);
    EXPECT_EQ(r->len, 40u);
    EXPECT_EQ(r->length, 40u);
    EXPECT_EQ(r->cp, 6);
    EXPECT_TRUE(r->close_object);
    EXPECT_TRUE(r->close_session);
    EXPECT_EQ(r->tsi, 0xA0A1A2A3A4A5ull);
    EXPECT_EQ(u128_to_string(r->cci), "1339673755198158349044581307228491536");  // 0x0102..10
    EXPECT_EQ(r->toi >> 64, 0xB0B1B2B3B4B5ull);
    EXPECT_EQ(static_cast<std::uint64_t>(r->toi), 0xB6B7B8B9BABBBCBDull);
}

TEST(LctHeaderTest, ExtensionWalk) {
    const Bytes fti = {64, 4, 0, 0, 0, 0, 0, 100, 0, 0, 0, 10, 0, 0, 0, 10};
    // HEL 0 before EXT_FTI stops the lookup with the first extension's offset.
    {
        Bytes b = packet(0, 1, {{5, 0, 0, 0}, fti}, kPid4);
        auto r = parse_alc_pkt(b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Fail, LCT EXT size is 0/20 het=5 offset=12");
    }
    // HEL 64: a valid 256-byte extension skipped on the way to EXT_FTI.
    {
        Bytes big(256, 0);
        big[0] = 5;
        big[1] = 64;
        auto r = parse_alc_pkt(packet(0, 1, {big, fti}, kPid4));
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r->oti);
        EXPECT_EQ(r->transfer_length, 100u);
    }
    // An extension running past HDR_LEN.
    {
        Bytes b = packet(0, 1, {{5, 2, 0, 0}}, kPid4);
        EXPECT_EQ(parse_error(b), "Fail, LCT EXT size is 8/4 het=5 offset=12");
    }
    // An extension after the one looked for is never checked; up to 3 trailing bytes are ignored.
    {
        Bytes b = packet(0, 0, {{192, 0x20, 0, 9}, {5, 0, 0, 0}}, kPid4);
        auto lct = parse_lct_header(b);
        ASSERT_TRUE(lct.ok());
        auto ext = get_ext(b, *lct, kExtFdt);
        ASSERT_TRUE(ext.ok());
        ASSERT_TRUE(*ext);
        EXPECT_EQ((*ext)->size(), 4u);
    }
}

TEST(AlcPktTest, CencExtensions) {
    auto two = parse_alc_pkt(packet(0, 1, {{193, 3, 0, 0}, {193, 1, 0, 0}}, kPid4));
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(two->cenc, Cenc::Gzip);

    common::log::Capture cap;
    auto bad = parse_alc_pkt(packet(0, 1, {{193, 7, 0, 0}}, kPid4));
    ASSERT_TRUE(bad.ok());
    EXPECT_FALSE(bad->cenc);
    int lines = 0;
    for (const auto& r : cap.records()) lines += r.level == common::log::Level::Error && r.message == "\"Cenc not supported\"";
    EXPECT_EQ(lines, 1);
}

TEST(AlcPktTest, CencTextForms) {
    EXPECT_EQ(cenc_try_from("gzip"), Cenc::Gzip);
    EXPECT_EQ(cenc_try_from("null"), Cenc::Null);
    EXPECT_EQ(cenc_try_from("Gzip"), std::nullopt);
    EXPECT_EQ(cenc_try_from("br"), std::nullopt);
    EXPECT_EQ(cenc_name(Cenc::Deflate), "Deflate");
    EXPECT_EQ(cenc_text(Cenc::Zlib), "zlib");
}

TEST(AlcPktTest, FdtInfoOnlyForToiZero) {
    const Bytes fdt = {192, 0x2F, 0xFF, 0xFE};  // version 2, id 0xFFFFE
    auto zero = parse_alc_pkt(packet(0, 0, {fdt}, kPid4));
    ASSERT_TRUE(zero.ok());
    ASSERT_TRUE(zero->fdt_info);
    EXPECT_EQ(zero->fdt_info->version, 2u);
    EXPECT_EQ(zero->fdt_info->fdt_instance_id, 0xFFFFEu);
    auto one = parse_alc_pkt(packet(0, 1, {fdt}, kPid4));
    ASSERT_TRUE(one.ok());
    EXPECT_FALSE(one->fdt_info);
}

TEST(AlcPktTest, PayloadSizes) {
    Bytes exact = packet(0, 1, {}, kPid4);
    auto r = parse_alc_pkt(exact);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->data_alc_header_offset, 12u);
    EXPECT_EQ(r->data_payload_offset, 16u);
    EXPECT_TRUE(r->payload().empty());
    EXPECT_FALSE(r->oti);
    EXPECT_FALSE(r->transfer_length);

    common::log::Capture cap;
    Bytes short_pkt(exact.begin(), exact.end() - 1);
    EXPECT_EQ(parse_error(short_pkt), "Wrong size of ALC packet");
    EXPECT_TRUE(cap.contains(common::log::Level::Debug,
                             "fec=NoCode payload_id_block_length=4 lct_len=12 data_len=15 lct=LCTHeader { len: 12,",
                             "flute::common::alc"));
    // FEC encoding ID 129 has an 8-byte identifier.
    EXPECT_EQ(parse_error(packet(129, 1, {}, kPid4)), "Wrong size of ALC packet");
    EXPECT_TRUE(parse_alc_pkt(packet(129, 1, {}, Bytes(8, 0))).ok());
}

Bytes enc_ext(std::uint8_t n, std::uint8_t algorithm, std::size_t total) {
    Bytes e(total, 0);
    e[0] = 3;
    e[1] = static_cast<std::uint8_t>(total / 4);
    e[2] = algorithm;
    e[3] = n;
    for (std::size_t i = 0; i < 16 && 4 + i < total; ++i) e[4 + i] = std::uint8_t(0x40 + i);
    for (std::size_t i = 20; i < std::min<std::size_t>(total, 20 + n); ++i) e[i] = std::uint8_t(i);
    return e;
}

TEST(AlcPktTest, EncryptionExtension) {
    auto ok = parse_alc_pkt(packet(0, 1, {enc_ext(7, 2, 28)}, kPid4));
    ASSERT_TRUE(ok.ok());
    ASSERT_TRUE(ok->encryption_params);
    EXPECT_EQ(ok->encryption_params->algorithm, Algorithm::ChaCha20Poly1305);
    EXPECT_EQ(ok->encryption_params->nonce.size(), 7u);
    EXPECT_EQ(ok->encryption_params->nonce[0], 20);
    EXPECT_EQ(ok->encryption_params->key_id[15], 0x4F);

    EXPECT_EQ(parse_error(packet(0, 1, {enc_ext(12, 0, 28)}, kPid4)), "Wrong size of Encryption Extension");
    EXPECT_EQ(parse_error(packet(0, 1, {enc_ext(0, 0, 16)}, kPid4)), "Wrong size of Encryption Extension");
    EXPECT_EQ(parse_error(packet(0, 1, {enc_ext(7, 4, 28)}, kPid4)), "Invalid algorithm");
}

Bytes time_ext(std::uint16_t use, std::uint8_t hel, std::uint32_t sec, std::uint32_t frac) {
    Bytes e(std::size_t(hel) * 4, 0);
    e[0] = 2;
    e[1] = hel;
    e[2] = std::uint8_t(use >> 8);
    e[3] = std::uint8_t(use);
    auto put32 = [&](std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4 && off + i < e.size(); ++i) e[off + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    put32(4, sec);
    put32(8, frac);
    return e;
}

TEST(AlcPktTest, SenderCurrentTime) {
    using namespace std::chrono;
    auto time_of = [](const Bytes& ext) {
        static Bytes keep;
        keep = packet(0, 0, {ext}, kPid4);
        auto p = parse_alc_pkt(keep);
        EXPECT_TRUE(p.ok());
        return get_sender_current_time(*p);
    };
    auto epoch = time_of(time_ext(0xC000, 3, 2208988800u, 0));
    ASSERT_TRUE(epoch.ok());
    ASSERT_TRUE(*epoch);
    EXPECT_EQ((*epoch)->time_since_epoch().count(), 0);

    auto half = time_of(time_ext(0xC000, 3, 2208988801u, 0x80000000u));
    ASSERT_TRUE(half.ok() && *half);
    EXPECT_EQ(duration_cast<microseconds>((*half)->time_since_epoch()).count(), 1'500'000);

    auto high_only = time_of(time_ext(0x8000, 2, 2208988802u, 0));
    ASSERT_TRUE(high_only.ok() && *high_only);
    EXPECT_EQ(duration_cast<seconds>((*high_only)->time_since_epoch()).count(), 2);

    auto wrong = time_of(time_ext(0xC000, 4, 2208988800u, 0));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, "Wrong ext length, expect 12 received 16");

    auto low_only = time_of(time_ext(0x4000, 2, 5, 0));
    ASSERT_TRUE(low_only.ok());
    EXPECT_FALSE(*low_only);

    auto early = time_of(time_ext(0x8000, 2, 2208988799u, 0));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().message, "Invalid NTP seconds 2208988799");

    auto none = time_of(Bytes{193, 0, 0, 0});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

// EXT_FTI bytes for each codec's table layout.
Bytes fti16(std::initializer_list<std::uint8_t> body) {
    Bytes e = {64, 4};
    e.insert(e.end(), body);
    e.resize(16, 0);
    return e;
}

TEST(AlcCodecTest, RaptorQFti) {
    // F = 10000, T = 1000, Z = 1, N = 1, Al = 4
    auto r = parse_alc_pkt(packet(6, 1, {fti16({0, 0, 0, 0x27, 0x10, 0, 0x03, 0xE8, 1, 0, 1, 4})}, kPid4));
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->oti);
    EXPECT_EQ(r->oti->fec_encoding_id, FECEncodingID::RaptorQ);
    EXPECT_EQ(r->oti->maximum_source_block_length, 10u);
    EXPECT_EQ(r->oti->encoding_symbol_length, 1000u);
    EXPECT_EQ(r->transfer_length, 10000u);
    EXPECT_EQ(r->oti->scheme_specific, SchemeSpecific(RaptorQSchemeSpecific{1, 1, 4}));
    EXPECT_TRUE(r->oti->inband_fti);
}

TEST(AlcCodecTest, RaptorFti) {
    // RFC 5053 layout: F (48 bits), reserved (16), T, Z (16), N, Al.
    // F = 10000, T = 512, Z = 3, N = 1, Al = 4: ceil(ceil(10000 / 3) / 512) = 7
    auto r = parse_alc_pkt(packet(1, 1, {fti16({0, 0, 0, 0, 0x27, 0x10, 0, 0, 0x02, 0x00, 0, 3, 1, 4})}, kPid4));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->oti->maximum_source_block_length, 7u);
    EXPECT_EQ(r->oti->scheme_specific, SchemeSpecific(RaptorSchemeSpecific{3, 1, 4}));
}

TEST(AlcCodecTest, RaptorFtiErrors) {
    struct Case {
        std::uint8_t cp;
        Bytes fti;
        std::string message;
    };
    std::vector<Case> cases = {
        {6, fti16({0, 0, 0, 0x27, 0x10, 0, 0x03, 0xEA, 1, 0, 1, 4}), "Symbol size is not properly aligned"},
        {6, fti16({0, 0, 0, 0x27, 0x10, 0, 0x03, 0xEA, 0, 0, 1, 0}), "Z is null"},
        {6, fti16({0, 0, 0, 0x27, 0x10, 0, 0x03, 0xE8, 1, 0, 1, 0}), "AL must be at least 1"},
        {1, fti16({0, 0, 0, 0, 0x27, 0x10, 0, 0, 0x03, 0xE8, 0, 0, 1, 4}), "Z is null"},
        {1, fti16({0, 0, 0, 0, 0x27, 0x10, 0, 0, 0x03, 0xE8, 0, 1, 1, 0}), "AL must be at least 1"},
        {1, fti16({0, 0, 0, 0, 0x27, 0x10, 0, 0, 0x03, 0xE9, 0, 1, 1, 4}), "Symbol size is not properly aligned"},
        {1, fti16({0, 0, 0, 0, 0x27, 0x10, 0, 0, 0, 0, 0, 1, 1, 4}), "Symbol size is null"},
        {1, fti16({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 1, 1, 1}), "Maximum source block length is too large"},
        {6, fti16({0, 0, 0, 0x27, 0x10, 0, 0, 0, 1, 0, 1, 4}), "Symbol size is null"},
        // F near 2^40 with T = 1 would need a block length above 32 bits.
        {6, fti16({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 1, 0, 1, 1}), "Maximum source block length is too large"},
        {6, Bytes{64, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Wrong extension size"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(packet(c.cp, 1, {c.fti}, kPid4)), c.message);
}

TEST(AlcCodecTest, ReedSolomonFti) {
    // GF(2^8): 16 bytes is the wrong size; HEL 3 with B 200 and max_n 255 gives 55 parity symbols.
    EXPECT_EQ(parse_error(packet(5, 1, {fti16({})}, kPid4)), "Wrong extension size");
    Bytes rs28 = {64, 3, 0, 0, 0, 0, 0x10, 0, 0x05, 0x78, 200, 255};
    auto r = parse_alc_pkt(packet(5, 1, {rs28}, kPid4));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->oti->max_number_of_parity_symbols, 55u);
    EXPECT_EQ(r->oti->maximum_source_block_length, 200u);
    EXPECT_EQ(r->oti->encoding_symbol_length, 1400u);
    EXPECT_EQ(r->transfer_length, 0x1000u);
    // max_n below B: a 32-bit difference that wraps (the decoder's 64-bit limit refuses it).
    Bytes wraps = {64, 3, 0, 0, 0, 0, 0x10, 0, 0x05, 0x78, 200, 100};
    EXPECT_EQ(parse_alc_pkt(packet(5, 1, {wraps}, kPid4))->oti->max_number_of_parity_symbols, 0xFFFFFF9Cu);

    // Under-specified: B 10, max_n 8 gives 0 parity symbols; the FEC instance id is read.
    auto us = parse_alc_pkt(packet(129, 1, {fti16({0, 0, 0, 0, 0, 50, 0, 9, 0, 100, 0, 10, 0, 8})}, Bytes(8, 0)));
    ASSERT_TRUE(us.ok());
    EXPECT_EQ(us->oti->max_number_of_parity_symbols, 0u);
    EXPECT_EQ(us->oti->fec_instance_id, 9u);
    EXPECT_EQ(us->oti->maximum_source_block_length, 10u);

    // GF(2^m): m 0 and G 0 read as 8 and 1.
    auto m = parse_alc_pkt(packet(2, 1, {fti16({0, 0, 0, 0, 0, 50, 0, 0, 0, 100, 0, 10, 0, 15})}, kPid4));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->oti->scheme_specific, SchemeSpecific(ReedSolomonGF2MSchemeSpecific{8, 1}));
    EXPECT_EQ(m->oti->max_number_of_parity_symbols, 5u);
}

TEST(AlcCodecTest, PayloadIds) {
    struct Case {
        std::uint8_t cp;
        Bytes pid;
        PayloadID expected;
    };
    std::vector<Case> cases = {
        {0, {0, 2, 0, 7}, {2, 7, std::nullopt}},
        {1, {0, 2, 0, 7}, {2, 7, std::nullopt}},
        {6, {2, 0, 0, 7}, {2, 7, std::nullopt}},
        {5, {0, 0, 2, 7}, {2, 7, std::nullopt}},
        {129, {0, 0, 0, 3, 0, 0x0A, 0, 4}, {3, 4, 10}},
        {6, {0xFF, 0xFF, 0xFF, 0xFF}, {255, 0xFFFFFF, std::nullopt}},
    };
    for (const auto& c : cases) {
        Bytes b = packet(c.cp, 1, {}, c.pid);
        auto p = parse_alc_pkt(b);
        ASSERT_TRUE(p.ok()) << int(c.cp);
        auto inline_id = get_fec_inline_payload_id(*p);
        ASSERT_TRUE(inline_id.ok());
        EXPECT_EQ(*inline_id, c.expected) << int(c.cp);
        Oti oti;
        oti.fec_encoding_id = *fec_encoding_id_from_code(c.cp);
        EXPECT_EQ(*parse_payload_id(*p, oti), c.expected) << int(c.cp);
    }
}

TEST(AlcCodecTest, ReedSolomonGF2MPayloadIdNeedsM) {
    Bytes b = packet(2, 1, {}, {0, 0, 0x14, 0x05});
    auto p = parse_alc_pkt(b);
    ASSERT_TRUE(p.ok());
    auto inline_id = get_fec_inline_payload_id(*p);
    ASSERT_FALSE(inline_id.ok());
    EXPECT_EQ(inline_id.error().message, "not supported");
    Oti oti;
    oti.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    oti.scheme_specific = ReedSolomonGF2MSchemeSpecific{10, 1};
    EXPECT_EQ(*parse_payload_id(*p, oti), (PayloadID{5, 5, std::nullopt}));
    oti.scheme_specific.reset();  // m 8 without a record
    EXPECT_EQ(*parse_payload_id(*p, oti), (PayloadID{0x14, 5, std::nullopt}));
}

TEST(AlcCodecTest, HandMadePacketCannotReadOutside) {
    Bytes b = packet(0, 1, {}, kPid4);
    auto p = parse_alc_pkt(b);
    ASSERT_TRUE(p.ok());
    AlcPkt bad = *p;
    bad.data = std::span<const std::uint8_t>(b.data(), 13);
    EXPECT_FALSE(get_fec_inline_payload_id(bad).ok());
    bad = *p;
    bad.lct.cp = 3;
    auto r = get_fec_inline_payload_id(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Codepoint 3 not supported");
    // A header from other bytes cannot make get_ext walk past these: the walk stops at the data's
    // end (here on the zero payload identifier, read as an empty extension).
    LCTHeader lying = p->lct;
    lying.len = 1000;
    auto walked = get_ext(b, lying, kExtFti);
    ASSERT_FALSE(walked.ok());
    EXPECT_EQ(walked.error().message, "Fail, LCT EXT size is 0/4 het=0 offset=12");
}

TEST(AlcPktTest, CacheRoundTrip) {
    Bytes b = packet(6, 1, {enc_ext(7, 3, 28), fti16({0, 0, 0, 0x27, 0x10, 0, 0x03, 0xE8, 1, 0, 1, 4})},
                     {2, 0, 0, 7, 0xAA, 0xBB});
    auto p = parse_alc_pkt(b);
    ASSERT_TRUE(p.ok());
    AlcPktCache cache = p->to_cache();
    b.assign(b.size(), 0);  // the datagram buffer is reused
    AlcPkt back = cache.to_pkt();
    EXPECT_EQ(back.lct, p->lct);
    EXPECT_EQ(back.oti, p->oti);
    EXPECT_EQ(back.transfer_length, 10000u);
    ASSERT_TRUE(back.encryption_params);
    EXPECT_EQ(back.encryption_params->algorithm, Algorithm::XChaCha20Poly1305);
    EXPECT_EQ(back.payload().size(), 2u);
    EXPECT_EQ(back.payload()[1], 0xBB);
    EXPECT_EQ(*get_fec_inline_payload_id(back), (PayloadID{2, 7, std::nullopt}));
}

}  // namespace
}  // namespace flute
