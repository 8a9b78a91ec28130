// The FEC layer: decoders and encoders of every scheme, chosen by the transmission information,
// round trips with losses within the repair budget, the RaptorQ wrapper on third-party objects,
// and the limits checked before anything is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

#include "common/src/log.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/fec/nocode.hpp"
#include "flute/src/fec/raptorcodec.hpp"
#include "flute/src/fec/raptorqcodec.hpp"

namespace {

using namespace flute;

// The value is unused; the initialiser is what matters, run during static initialisation so that
// the filter is set before the tests start. Tests below still look for flute::fec records under
// warn, so they rely on a Capture seeing what this filter keeps out of the output.
const bool kQuietFec = [] {
    common::log::set_filter("info,flute::fec=warn");
    return true;
}();

// mt19937 gives the same sequence for a seed on every platform, so a failure can be repeated
// exactly; each byte is the low 8 bits of one 32-bit draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Compares a prefix, since a decoded block may carry padding after the wanted bytes. The size
// check must come first: this form of std::equal reads want.size() bytes from got without looking
// at its end.
bool starts_with(std::span<const uint8_t> got, const std::vector<uint8_t>& want) {
    return got.size() >= want.size() && std::equal(want.begin(), want.end(), got.begin());
}

TEST(FecNoCode, DecoderContract) {
    common::log::Capture cap;
    NoCodeDecoder d(3);
    const std::vector<uint8_t> a{1, 2}, b{3}, c{4, 5, 6}, other{9, 9};
    d.push_symbol(a, 0);
    d.push_symbol(other, 0);  // the first copy wins
    d.push_symbol(c, 2);
    // ESIs 0 and 2 are held and 1 is absent. Three pushes were made for K = 3, so a decoder that
    // counted pushes instead of distinct ESIs would claim to be ready here.
    EXPECT_FALSE(d.can_decode());
    EXPECT_FALSE(d.decode());
    EXPECT_FALSE(d.source_block().ok());
    // With K = 3 the ESIs run from 0 to 2, so 3 is the first one out of range. It must not fill
    // the gap at ESI 1, and its bytes must not show up in the block compared below.
    d.push_symbol(other, 3);
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "ESI 3 > 3", "flute::fec::nocode"));
    d.push_symbol(b, 1);
    EXPECT_TRUE(d.can_decode());
    ASSERT_TRUE(d.decode());
    // The block is joined in ESI order, not push order, and symbols may differ in length: {1, 2},
    // {3}, {4, 5, 6} arrived as 0, 2, 1 and give six bytes.
    auto out = *d.source_block();
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // A push after decoding must leave the block alone. If {9, 9} replaced the one-byte symbol 1,
    // the size would become 7.
    d.push_symbol(other, 1);
    EXPECT_TRUE(d.decode());
    EXPECT_EQ(d.source_block()->size(), 6u);
    // A K from the transmission information does not size memory beyond the ESI range.
    NoCodeDecoder huge(4'000'000'000u);
    // 70000 is below this K, so a check against K alone would accept it, but it does not fit a
    // 16-bit ESI.
    huge.push_symbol(a, 70000);
    EXPECT_FALSE(huge.can_decode());
}

// One row of the round-trip table. losses must not exceed the repair symbols of a block, and the
// Raptor and RaptorQ rows stay well below that, because those codes may need a few symbols more
// than K.
struct Scheme {
    const char* name;
    Oti oti;
    uint32_t losses;  // source symbols dropped per block
};

// The expectation is not fatal and this helper returns a value, so a failed creation marks the
// test as failed and hands back a default Oti to carry on with.
Oti make(common::Result<Oti> r) {
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : Oti{};
}

// Sets the number of source blocks that source_blocks() splits by. The Oti must already hold a
// scheme-specific part, since the optional is dereferenced unchecked. RaptorQ keeps Z in 8 bits,
// so 256 would become 0; other schemes come back unchanged.
Oti with_z(Oti o, uint16_t z) {
    if (auto* r = std::get_if<RaptorQSchemeSpecific>(&*o.scheme_specific)) r->source_blocks_length = uint8_t(z);
    if (auto* r = std::get_if<RaptorSchemeSpecific>(&*o.scheme_specific)) r->source_blocks_length = z;
    return o;
}

// Every scheme through the factory: the object cut into blocks, each block encoded, symbols lost
// (a prefix of the source symbols, within the repair budget), the rest pushed in a shuffled order,
// the blocks decoded and joined.
TEST(FecLayer, EverySchemeRoundTripsWithLosses) {
    // 19923 is odd, so no symbol size in the table divides it and the last symbol of the object is
    // always a short one. With T = 64 it makes 312 symbols, which Z = 2 splits into two blocks of
    // 156.
    const uint64_t F = 20000 - 77;
    const auto object = random_bytes(F, 42);
    const std::vector<Scheme> schemes = {
        {"no-code", Oti::new_no_code(512, 16), 0},
        {"rs28", make(Oti::new_reed_solomon_rs28(256, 30, 10)), 10},
        {"rs28-under-specified", make(Oti::new_reed_solomon_rs28_under_specified(128, 100, 40)), 40},
        {"raptor", with_z(make(Oti::new_raptor(64, 200, 60, 1, 4)), 2), 30},
        {"raptor-sub-blocks", with_z(make(Oti::new_raptor(64, 200, 60, 2, 4)), 2), 30},
        {"raptorq", with_z(make(Oti::new_raptorq(64, 200, 40, 1, 4)), 2), 30},
        {"raptorq-sub-blocks", with_z(make(Oti::new_raptorq(64, 200, 40, 2, 8)), 2), 30},
    };
    // One generator serves all rows, so adding or moving a row changes the push order of the rows
    // after it.
    std::mt19937 rng(1);
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.name);
        auto blocks = source_blocks(s.oti, F);
        ASSERT_TRUE(blocks.ok());
        // With a single block, wrong offsets or a wrong join would go unnoticed.
        ASSERT_GE(blocks->nb_blocks, 2u);
        std::vector<uint8_t> joined;
        for (uint64_t sbn = 0; sbn < blocks->nb_blocks; ++sbn) {
            const uint32_t k = uint32_t(blocks->nb_source_symbols(sbn));
            const auto off = blocks->block_offset(sbn);
            const auto len = blocks->block_length(sbn);
            // The last block is handed over at its real length, without padding: for T = 64, block
            // 1 starts at 9984 and has 9939 bytes, not 9984.
            const std::span<const uint8_t> block(object.data() + off, len);
            auto enc = make_fec_encoder(s.oti, k);
            ASSERT_TRUE(enc.ok());
            auto shards = (*enc)->encode(block);
            ASSERT_TRUE(shards.ok());
            ASSERT_GE(shards->size(), k);
            // Holds the shard indices that survive, from losses up to the end. The subtraction is
            // unsigned, so losses must be below the shard count. For rs28, 78 symbols make three
            // blocks of 26; with 10 repair symbols and 10 losses, just 26 are left and every one
            // is needed.
            std::vector<size_t> order(shards->size() - s.losses);
            std::iota(order.begin(), order.end(), s.losses);
            std::shuffle(order.begin(), order.end(), rng);
            auto dec = make_fec_decoder(s.oti, uint32_t(sbn), k, len);
            ASSERT_TRUE(dec.ok());
            bool done = false;
            for (size_t i : order) {
                (*dec)->push_symbol((*shards)[i]->data(), (*shards)[i]->esi());
                // can_decode() may be true while decode() still fails, as a fountain code can need
                // more than K symbols. Such a failure is not an error here: the loop pushes the
                // next symbol and asks again.
                if ((*dec)->can_decode() && (*dec)->decode()) {
                    done = true;
                    break;
                }
            }
            ASSERT_TRUE(done) << "block " << sbn;
            auto out = (*dec)->source_block();
            ASSERT_TRUE(out.ok());
            ASSERT_GE(out->size(), len);
            // The decoded block may end in padding; only its first len bytes belong to the object.
            joined.insert(joined.end(), out->begin(), out->begin() + len);
        }
        EXPECT_TRUE(joined == object);
    }
}

TEST(FecLayer, SourceBlocksFollowTheSendersZ) {
    // The maximum block length of 100 would take all nine symbols in one block, so getting four
    // shows that Z decides the split.
    Oti o = with_z(make(Oti::new_raptorq(10, 100, 0, 1, 2)), 4);
    auto b = source_blocks(o, 90);  // Kt = 9 in Z = 4 blocks: 3, 2, 2, 2
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->nb_blocks, 4u);
    EXPECT_EQ(b->nb_source_symbols(0), 3u);
    EXPECT_EQ(b->nb_source_symbols(3), 2u);
    // Blocks 0 to 2 hold 3 + 2 + 2 = 7 symbols of 10 bytes, hence offset 70, and the last two
    // symbols cover the remaining 20 bytes.
    EXPECT_EQ(b->block_offset(3), 70u);
    EXPECT_EQ(b->block_length(3), 20u);
    // 1,000,000 bytes make 977 symbols, the last of 576 bytes. Sixteen blocks hold 61 each with
    // one left over, so block 0 gets 62 symbols (63488 bytes) and block 15 gets 60 full symbols
    // plus the short one: 61440 + 576 = 62016.
    auto nb = source_blocks(Oti::new_no_code(1024, 64), 1'000'000);  // RFC 5052: 63488, ..., 62016
    ASSERT_TRUE(nb.ok());
    EXPECT_EQ(nb->nb_blocks, 16u);
    EXPECT_EQ(nb->block_length(0), 63488u);
    EXPECT_EQ(nb->block_length(15), 62016u);
    EXPECT_FALSE(source_blocks(with_z(o, 0), 90).ok());
}

TEST(FecLayer, LimitsAreCheckedAtCreation) {
    // RFC 5053 allows at most 8192 source symbols in a block, so this is the first K to be
    // refused.
    EXPECT_FALSE(RaptorDecoder::create(8193, 8193).ok());
    EXPECT_FALSE(RaptorDecoder::create(0, 0).ok());
    // A symbol length has to fit 16 bits. Ten symbols of 65535 bytes hold 655350 bytes, and one
    // byte more would need longer symbols.
    EXPECT_FALSE(RaptorDecoder::create(10, 10ull * 65535 + 1).ok());
    // RFC 6330 stops at K = 56403; that value is accepted further down, which pins the limit from
    // both sides.
    EXPECT_FALSE(RaptorQDecoder::create(0, 56404, 16, 1, 4).ok());
    EXPECT_FALSE(RaptorQDecoder::create(0, 100, 16, 1, 0).ok());
    // The symbol size must be a multiple of the alignment, and 18 is not a multiple of 4.
    EXPECT_FALSE(RaptorQDecoder::create(0, 100, 18, 1, 4).ok());
    // 16-byte symbols aligned to 4 have four units to share out, too few for five sub-blocks.
    EXPECT_FALSE(RaptorQDecoder::create(0, 100, 16, 5, 4).ok());
    EXPECT_TRUE(RaptorQDecoder::create(0, 56403, 16, 1, 4).ok());
    EXPECT_FALSE(RaptorQEncoder::create(10, 5, 16, 1, 0).ok());

    Oti raptor_no_scheme = make(Oti::new_raptor(64, 100, 10, 1, 4));
    raptor_no_scheme.scheme_specific.reset();
    Oti raptorq_wrong_scheme = make(Oti::new_raptorq(64, 100, 10, 1, 4));
    raptorq_wrong_scheme.scheme_specific = ReedSolomonGF2MSchemeSpecific{};
    common::log::Capture cap;
    EXPECT_FALSE(make_fec_decoder(raptor_no_scheme, 0, 10, 640).ok());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Raptor Scheme not found"));
    EXPECT_FALSE(make_fec_decoder(raptorq_wrong_scheme, 0, 10, 640).ok());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "RaptorQ Scheme not found"));
    Oti rs = make(Oti::new_reed_solomon_rs28(64, 10, 0));  // no parity announced
    EXPECT_FALSE(make_fec_decoder(rs, 0, 10, 640).ok());
    Oti gf2m = rs;
    gf2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    // An encoding without a decoder is a success holding a null pointer, unlike the errors above.
    // Callers must test the pointer as well as ok().
    auto none = make_fec_decoder(gf2m, 0, 10, 640);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->get(), nullptr);
}

TEST(FecLayer, UndecodedBlocksAnswerTheirErrors) {
    auto rq = std::move(*RaptorQDecoder::create(0, 10, 16, 1, 4));
    EXPECT_FALSE(rq->can_decode());
    common::log::Capture cap;
    EXPECT_FALSE(rq->source_block().ok());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Source block not decoded"));
    auto r = std::move(*RaptorDecoder::create(10, 160));
    EXPECT_FALSE(r->source_block().ok());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Block not decoded"));
    // Too few symbols: no decode, no crash; wrong-size RaptorQ symbols are dropped.
    for (uint32_t esi = 0; esi < 9; ++esi) {
        // Nine distinct source symbols, one short of K = 10 for both decoders.
        r->push_symbol(std::vector<uint8_t>(16, uint8_t(esi)), esi);
        rq->push_symbol(std::vector<uint8_t>(16, uint8_t(esi)), esi);
    }
    // This would be the tenth symbol if it counted. At 15 bytes instead of 16 it must be dropped,
    // so decode() below still fails.
    rq->push_symbol(std::vector<uint8_t>(15, 0), 12);  // a repair symbol of the wrong size
    EXPECT_FALSE(r->can_decode());
    EXPECT_FALSE(r->decode());
    EXPECT_FALSE(rq->decode());
}

// Symbols of any length under any ESI, decode asked after every push: no crash, no hang, and a
// block that claims to be decoded can be read.
TEST(FecLayer, GarbageSymbolsAreHandled) {
    const std::vector<Oti> otis = {
        Oti::new_no_code(32, 50),
        make(Oti::new_reed_solomon_rs28(32, 50, 20)),
        make(Oti::new_reed_solomon_rs28_under_specified(32, 50, 20)),
        with_z(make(Oti::new_raptor(32, 50, 20, 1, 4)), 1),
        with_z(make(Oti::new_raptor(32, 50, 20, 2, 4)), 1),
        with_z(make(Oti::new_raptorq(32, 50, 20, 2, 4)), 1),
    };
    std::mt19937 rng(7);
    for (const auto& oti : otis) {
        // The block length of 1595 is five bytes short of 50 full symbols, so the short last
        // symbol is covered too.
        auto dec = make_fec_decoder(oti, 0, 50, 50 * 32 - 5);
        ASSERT_TRUE(dec.ok());
        // The loop goes on after a successful decode, so pushes into a finished decoder are
        // covered as well.
        for (int i = 0; i < 400; ++i) {
            // One ESI in five is any 32-bit value. The others stay below 120, which mixes source
            // symbols (0 to 49), repair symbols and numbers just past the repair range.
            const uint32_t esi = (i % 5 == 0) ? uint32_t(rng()) : uint32_t(rng() % 120);
            (*dec)->push_symbol(random_bytes(rng() % 70, uint32_t(i)), esi);
            if ((*dec)->can_decode() && (*dec)->decode()) {
                EXPECT_TRUE((*dec)->source_block().ok());
            }
        }
    }
}

// The RaptorQ wrapper on third-party whole objects: blocks from the sender's Z, sub-blocks from
// its N and Al, each block decoded without its first 10 source symbols.
TEST(FecLayer, RaptorQDecodesTheThirdPartyObjects) {
    const std::string dir = std::string(SKERROW_SHARED_DIR) + "/vectors/raptorq/object/";
    struct Obj {
        const char* name;
        uint64_t F;
        uint16_t T;
        uint8_t Z;
        uint16_t N;
    };
    for (const Obj& o : {Obj{"F10000_T64_Z3_N1", 10000, 64, 3, 1}, Obj{"F7100_T64_Z2_N1_kprime_differs", 7100, 64, 2, 1},
                         Obj{"F20000_T64_Z2_N3", 20000, 64, 2, 3}, Obj{"F6570_T20_Z3_N2", 6570, 20, 3, 2}}) {
        SCOPED_TRACE(o.name);
        std::ifstream of(dir + o.name + "/object.bin", std::ios::binary);
        const std::vector<uint8_t> object(std::istreambuf_iterator<char>(of), {});
        // A file that cannot be opened reads as an empty vector, so this also catches absent
        // vectors.
        ASSERT_EQ(object.size(), o.F);
        Oti oti;
        // Only the fields the sender signals are filled in. The maximum block length keeps its
        // default, so the split has to come from Z.
        oti.fec_encoding_id = FECEncodingID::RaptorQ;
        oti.encoding_symbol_length = o.T;
        oti.scheme_specific = RaptorQSchemeSpecific{o.Z, o.N, 4};
        auto blocks = source_blocks(oti, o.F);
        ASSERT_TRUE(blocks.ok());
        ASSERT_EQ(blocks->nb_blocks, o.Z);
        std::vector<uint8_t> joined;
        for (uint32_t sbn = 0; sbn < o.Z; ++sbn) {
            std::ifstream sf(dir + o.name + "/sbn" + std::to_string(sbn) + "_symbols.bin", std::ios::binary);
            const std::vector<uint8_t> symbols(std::istreambuf_iterator<char>(sf), {});
            const uint32_t k = uint32_t(blocks->nb_source_symbols(sbn));
            // The file holds the symbols back to back in ESI order, source first, with at least 12
            // repair symbols after them.
            ASSERT_GE(symbols.size(), size_t(k + 12) * o.T);
            auto dec = make_fec_decoder(oti, sbn, k, blocks->block_length(sbn));
            ASSERT_TRUE(dec.ok());
            // ESIs 10 to k + 11 are k + 2 symbols, two more than K. The loop ends as soon as
            // can_decode() holds, and decode() must then succeed at the first attempt.
            for (uint32_t esi = 10; esi < k + 12 && !(*dec)->can_decode(); ++esi) {
                (*dec)->push_symbol(std::span(symbols).subspan(size_t(esi) * o.T, o.T), esi);
            }
            ASSERT_TRUE((*dec)->decode()) << "block " << sbn;
            auto out = *(*dec)->source_block();
            // The decoder returns whole symbols, padding included, and the join cuts it off. For F
            // = 10000 and T = 64 the last block has 52 symbols, 3328 bytes, of which 3280 are
            // kept.
            EXPECT_EQ(out.size(), size_t(k) * o.T);
            joined.insert(joined.end(), out.begin(), out.begin() + blocks->block_length(sbn));
        }
        EXPECT_TRUE(joined == object);
    }
}

// A standard RFC 5053 sender's last short block (T-byte symbols, the last padded) through the
// FEC layer: joined from the right bytes.
TEST(FecLayer, RaptorShortBlockOfAStandardSender) {
    const auto block = random_bytes(64 * 20 - 50, 3);  // K = 20 symbols of 64 bytes
    // Asks for 10 repair symbols over 20 source symbols of 64 bytes. The block has 1230 bytes, so
    // the last source symbol carries 14 bytes of data and 50 of padding.
    RaptorEncoder rfc(10, 20, uint16_t(64));
    auto shards = std::move(*rfc.encode(block));
    ASSERT_EQ(shards.size(), 30u);
    EXPECT_EQ(shards[19]->data().size(), 64u);
    // The decoder is told K and the block length only. 1230 / 20 is 61.5, not 64, so the symbol
    // length has to be learned from the symbols; joining at any other stride would shift the
    // bytes.
    auto dec = std::move(*RaptorDecoder::create(20, block.size()));
    for (size_t i = 5; i < shards.size() && !dec->can_decode(); ++i) dec->push_symbol(shards[i]->data(), shards[i]->esi());
    ASSERT_TRUE(dec->decode());
    auto out = *dec->source_block();
    EXPECT_EQ(out.size(), block.size());
    EXPECT_TRUE(starts_with(out, block));
}

// The decoder's lines for each block and each symbol are for debugging: at info, a fast Raptor
// session would write hundreds a second.
TEST(FecLayer, RaptorBlockLinesAreAtDebugLevel) {
    const auto block = random_bytes(64 * 20, 4);
    auto shards = std::move(*RaptorEncoder(10, 20, uint16_t(64)).encode(block));
    // Starts after the encoding, so the level check at the end judges the decoder alone, and
    // before create(), whose own line is expected below.
    common::log::Capture cap;
    auto dec = std::move(*RaptorDecoder::create(20, block.size()));
    for (const auto& s : shards) dec->push_symbol(s->data(), s->esi());
    ASSERT_TRUE(dec->decode());
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "new RaptorDecoder nb_source_symbols=20", "flute::fec::raptor"));
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "encoding symbol length=64", "flute::fec::raptor"));
    // Relies on the levels being ordered with Debug below Info; a single record at Info or above
    // fails the test.
    for (const auto& r : cap.records()) EXPECT_LT(r.level, common::log::Level::Info) << r.message;
}

}  // namespace
