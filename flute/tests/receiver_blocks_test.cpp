// Block decoding and in-order block writing: padding, content decoding, MD5, decryption and the
// limits that keep a broken or hostile stream from hanging the writer or sizing memory.
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/blockdecoder.hpp"
#include "flute/src/receiver/blockwriter.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;
using namespace rxtest;

struct MemWriter final : ObjectWriter {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> sbns;
    std::vector<std::size_t> sizes;
    common::Result<void> open(SystemTime) override { return common::ok(); }
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> d, SystemTime) override {
        data.insert(data.end(), d.begin(), d.end());
        sbns.push_back(sbn);
        sizes.push_back(d.size());
        return common::ok();
    }
    void complete(SystemTime) override {}
    void error(SystemTime) override {}
    void interrupted(SystemTime) override {}
    bool enable_md5_check() const override { return true; }
};

// Pushes one symbol of object TOI 1 to `d` through a real ALC packet.
void push_symbol(BlockDecoder& d, const Oti& oti, std::vector<std::uint8_t> payload, std::uint32_t sbn,
                 std::uint32_t esi, std::uint64_t transfer_length) {
    Pkt p;
    p.toi = 1;
    p.payload = std::move(payload);
    p.sbn = sbn;
    p.esi = esi;
    p.transfer_length = transfer_length;
    const auto raw = new_alc_pkt(oti, 0, 1, p, 1, t0());
    auto pkt = parse_alc_pkt(raw);
    ASSERT_TRUE(pkt.ok());
    d.push(*pkt, PayloadID{sbn, esi, std::nullopt});
}

// A decoded block holding `bytes`, made through the no-code path from one packet (carrying
// several symbols when the block is longer than a 16-bit symbol length).
BlockDecoder decoded_block(const std::vector<std::uint8_t>& bytes, std::uint32_t sbn) {
    const std::size_t e = std::clamp<std::size_t>(bytes.size(), 1, 60000);
    const Oti oti = Oti::new_no_code(std::uint16_t(e), 1);
    BlockDecoder d;
    EXPECT_TRUE(d.init(oti, std::uint32_t(std::max<std::size_t>(1, (bytes.size() + e - 1) / e)), bytes.size(), sbn).ok());
    push_symbol(d, oti, bytes, sbn, 0, bytes.size());
    EXPECT_TRUE(d.completed());
    return d;
}

std::vector<std::vector<std::uint8_t>> split(const std::vector<std::uint8_t>& v, std::size_t parts) {
    std::vector<std::vector<std::uint8_t>> out;
    const std::size_t n = (v.size() + parts - 1) / parts;
    for (std::size_t off = 0; off < v.size(); off += n) {
        out.emplace_back(v.begin() + long(off), v.begin() + long(std::min(v.size(), off + n)));
    }
    return out;
}

TEST(ReceiverBlockWriter, BlocksOutOfOrderWaitForTheirTurn) {
    const auto content = random_bytes(200, 1);
    auto b0 = decoded_block({content.begin(), content.begin() + 100}, 0);
    auto b1 = decoded_block({content.begin() + 100, content.end()}, 1);
    BlockWriter w(200, std::nullopt, Cenc::Null, std::nullopt, false);
    MemWriter out;
    auto r = w.write(1, b1, out, t0());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_TRUE(out.data.empty());
    EXPECT_TRUE(*w.write(0, b0, out, t0()));
    EXPECT_TRUE(*w.write(1, b1, out, t0()));
    EXPECT_EQ(out.data, content);
    EXPECT_TRUE(w.is_completed());
}

TEST(ReceiverBlockWriter, WholeObjectDigestOfEveryCopy) {
    // A carousel's repeats: the same object again, then one byte changed, then padded to the same
    // length differently, then the first again. Every copy gets the digest of its own bytes.
    const auto first = random_bytes(5000, 7);
    auto changed = first;
    changed[4321] ^= 0x40;
    auto swapped = first;
    std::swap(swapped[0], swapped[4999]);
    const std::vector<const std::vector<std::uint8_t>*> copies = {&first, &first, &changed, &swapped, &first, &changed};
    for (const auto* content : copies) {
        auto block = decoded_block(*content, 0);
        BlockWriter w(content->size(), std::nullopt, Cenc::Null, std::nullopt, true);
        MemWriter out;
        ASSERT_TRUE(*w.write(0, block, out, t0()));
        ASSERT_TRUE(w.is_completed());
        EXPECT_EQ(out.data, *content);
        EXPECT_EQ(w.md5(), md5_base64(*content));
    }
}

TEST(ReceiverBlockWriter, PaddingOfTheLastBlockIsDropped) {
    // Ten bytes in one 16-byte Reed-Solomon symbol: the decoded block is 16 bytes long.
    const Oti oti = *Oti::new_reed_solomon_rs28(16, 1, 2);
    const auto content = random_bytes(10, 2);
    auto enc = make_fec_encoder(oti, 1);
    auto shards = (*enc)->encode(content);
    BlockDecoder d;
    ASSERT_TRUE(d.init(oti, 1, 10, 0).ok());
    for (const auto& s : *shards) {
        push_symbol(d, oti, {s->data().begin(), s->data().end()}, 0, s->esi(), 10);
        if (d.completed()) break;
    }
    ASSERT_TRUE(d.completed());
    BlockWriter w(10, std::nullopt, Cenc::Null, std::nullopt, false);
    MemWriter out;
    EXPECT_TRUE(*w.write(0, d, out, t0()));
    EXPECT_EQ(out.data, content);
}

TEST(ReceiverBlockWriter, ContentDecodingAcrossBlocks) {
    const auto content = random_bytes(300000, 3);
    for (const Cenc cenc : {Cenc::Gzip, Cenc::Deflate, Cenc::Zlib}) {
        const auto packed = compress(content, cenc);
        const auto parts = split(packed, 3);
        BlockWriter w(packed.size(), content.size(), cenc, std::nullopt, true);
        MemWriter out;
        for (std::uint32_t i = 0; i < parts.size(); ++i) {
            auto r = w.write(i, decoded_block(parts[i], i), out, t0());
            ASSERT_TRUE(r.ok()) << r.error().debug();
            ASSERT_TRUE(*r);
        }
        EXPECT_EQ(out.data, content) << cenc_name(cenc);
        EXPECT_TRUE(std::is_sorted(out.sbns.begin(), out.sbns.end()));
        EXPECT_LE(out.sbns.back(), 3u);  // the final drain carries one more than the last block
        EXPECT_EQ(w.md5(), md5_base64(content));
        EXPECT_TRUE(w.check_md5(md5_base64(content)));
        EXPECT_FALSE(w.check_md5(std::string("AAAAAAAAAAAAAAAAAAAAAA==")));
    }
}

TEST(ReceiverBlockWriter, ContentLengthStopsReading) {
    const auto content = random_bytes(400000, 4);
    const auto packed = compress(content, Cenc::Gzip);
    BlockWriter w(packed.size(), 10, Cenc::Gzip, std::nullopt, false);
    MemWriter out;
    ASSERT_TRUE(*w.write(0, decoded_block(packed, 0), out, t0()));
    // One read crossed the limit and was delivered whole; none came after it.
    ASSERT_EQ(out.sizes.size(), 1u);
    EXPECT_GT(out.data.size(), 10u);
    EXPECT_LT(out.data.size(), content.size());
    EXPECT_FALSE(w.md5().has_value());
    EXPECT_TRUE(w.check_md5(std::string("anything")));
}

TEST(ReceiverBlockWriter, DecoderThatTakesNoInputEndsInError) {
    // A complete gzip stream, then far more trailing bytes than the decoder's ring can hold.
    auto packed = compress(random_bytes(1000, 5), Cenc::Gzip);
    std::vector<std::uint8_t> junk(3 * kDecompressRingMax, 0x55);
    BlockWriter w(packed.size() + junk.size(), std::nullopt, Cenc::Gzip, std::nullopt, false);
    MemWriter out;
    ASSERT_TRUE(*w.write(0, decoded_block(packed, 0), out, t0()));
    auto r = w.write(1, decoded_block(junk, 1), out, t0());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Content decoder takes no more input");
}

TEST(ReceiverBlockWriter, CorruptOrTruncatedStreamIsAnError) {
    auto packed = compress(random_bytes(5000, 6), Cenc::Zlib);
    auto corrupt = packed;
    corrupt[0] = 0xFF;  // not a zlib header
    {
        BlockWriter w(corrupt.size(), std::nullopt, Cenc::Zlib, std::nullopt, false);
        MemWriter out;
        EXPECT_FALSE(w.write(0, decoded_block(corrupt, 0), out, t0()).ok());
    }
    {
        packed.resize(packed.size() / 2);
        BlockWriter w(packed.size(), std::nullopt, Cenc::Zlib, std::nullopt, false);
        MemWriter out;
        EXPECT_FALSE(w.write(0, decoded_block(packed, 0), out, t0()).ok());
    }
}

TEST(ReceiverBlockWriter, EncryptedBlocksOpenInOrder) {
    const KeyId id{1};
    for (const std::size_t size : {3000u, 500u}) {  // two blocks of 2048 bytes, then a single block
        const auto key = EncryptionKey::make(id, Algorithm::AESGCM256);
        const auto params = EncryptionParams::make(id, Algorithm::AESGCM256);
        const auto content = random_bytes(size, 7);
        const auto sealed = *StreamEncryptor::encrypt_buffer(key, params, content, 256, 8);
        const auto part = block_partitioning(8, sealed.size(), 256);
        BlockWriter w(sealed.size(), std::nullopt, Cenc::Null, *StreamDecryptor::make(key, params), true);
        MemWriter out;
        std::uint64_t off = 0;
        for (std::uint32_t i = 0; i < part.nb_blocks; ++i) {
            const auto len = block_length(part, sealed.size(), 256, i);
            std::vector<std::uint8_t> blk(sealed.begin() + long(off), sealed.begin() + long(off + len));
            off += len;
            auto r = w.write(i, decoded_block(blk, i), out, t0());
            ASSERT_TRUE(r.ok()) << r.error().debug();
        }
        EXPECT_EQ(part.nb_blocks, size == 3000 ? 2u : 1u);
        EXPECT_EQ(out.data, content);
        EXPECT_EQ(w.md5(), md5_base64(content));
    }
}

TEST(ReceiverBlockDecoder, InitFailuresAndUnsupportedScheme) {
    common::log::Capture cap;
    Oti raptor = *Oti::new_raptor(64, 8, 2, 1, 4);
    raptor.scheme_specific.reset();
    BlockDecoder a;
    auto r = a.init(raptor, 8, 512, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Raptor Scheme not found");
    EXPECT_FALSE(a.initialized());

    Oti rq = *Oti::new_raptorq(64, 8, 2, 1, 4);
    rq.scheme_specific.reset();
    r = a.init(rq, 8, 512, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "RaptorQ Scheme not found");

    Oti rs = *Oti::new_reed_solomon_rs28(64, 8, 2);
    r = a.init(rs, 300, 300 * 64, 0);  // more symbols than GF(2^8) allows
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Fail to create RS codec");

    Oti gf2m = rs;
    gf2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    BlockDecoder b;
    ASSERT_TRUE(b.init(gf2m, 8, 512, 0).ok());
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "Not implemented", "flute::receiver::blockdecoder"));
    EXPECT_TRUE(b.initialized());
    EXPECT_EQ(b.block_size(), 512u);
    EXPECT_EQ(b.source_block().error().message, "Fail to decode block");
}

TEST(ReceiverBlockDecoder, TinySymbolsNeverSizeABigBlock) {
    // Four 1-byte symbols cannot fill a block announced as 4 × 60000 bytes: no decoding (and no
    // allocation of the announced block) happens.
    Oti oti = *Oti::new_raptor(60000, 4, 2, 1, 4);
    std::get<RaptorSchemeSpecific>(*oti.scheme_specific).source_blocks_length = 1;
    BlockDecoder d;
    ASSERT_TRUE(d.init(oti, 4, 240000, 0).ok());
    for (std::uint32_t esi = 0; esi < 8; ++esi) {
        push_symbol(d, oti, {std::uint8_t(esi)}, 0, esi, 240000);
    }
    EXPECT_FALSE(d.completed());
}

TEST(ReceiverBlockDecoder, NoCodeSymbolsInAnyOrderWithDuplicates) {
    const Oti oti = Oti::new_no_code(4, 4);
    // Symbols of the 14-byte block by ESI; a case may make one in the middle short (a sender
    // that cuts its symbols unevenly): the block is still their concatenation in ESI order.
    const std::vector<std::vector<std::uint8_t>> even = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13}};
    const std::vector<std::vector<std::uint8_t>> short_middle = {{0, 1, 2, 3}, {4, 5}, {6, 7, 8, 9}, {10, 11, 12, 13}};
    struct Case {
        const char* name;
        const std::vector<std::vector<std::uint8_t>>& syms;
        std::vector<std::uint32_t> order;  // ESIs as pushed; 9 is outside the block
    };
    const std::vector<Case> cases = {
        {"in order", even, {0, 1, 2, 3}},
        {"in order, repeated", even, {0, 1, 1, 0, 2, 3}},
        {"late swap", even, {0, 1, 3, 2}},
        {"any order", even, {2, 0, 2, 3, 1, 9}},
        {"reversed", even, {3, 2, 1, 0}},
        {"short middle, in order", short_middle, {0, 1, 2, 3}},
        {"short middle, swapped after it", short_middle, {0, 1, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDecoder d;
        ASSERT_TRUE(d.init(oti, 4, 14, 0).ok());
        for (const std::uint32_t esi : c.order) {
            push_symbol(d, oti, c.syms[std::min<std::uint32_t>(esi, 3)], 0, esi, 14);
        }
        ASSERT_TRUE(d.completed());
        const auto blk = *d.source_block();
        EXPECT_EQ(std::vector<std::uint8_t>(blk.begin(), blk.end()),
                  (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
        d.deallocate();
        EXPECT_EQ(d.block_size(), 0u);
    }
}

}  // namespace
