#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

#include "raptor/src/raptor5053/codec.hpp"

namespace {

using raptor::Layout;
using raptor::Partition;
using raptor::SourceBlockDecoder;
using raptor::SourceBlockEncoder;

// Compares byte vectors without printing them (a failure message of megabytes helps nobody).
::testing::AssertionResult same_bytes(const std::optional<std::vector<uint8_t>>& got, const std::vector<uint8_t>& want) {
    if (!got) return ::testing::AssertionFailure() << "no block";
    if (got->size() != want.size()) return ::testing::AssertionFailure() << "length " << got->size() << " != " << want.size();
    for (size_t i = 0; i < want.size(); ++i) {
        if ((*got)[i] != want[i]) return ::testing::AssertionFailure() << "first difference at byte " << i;
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

TEST(Raptor5053Params, DerivedValues) {
    struct Case {
        uint32_t K, S, H, Hp, L, Lp;
    };
    for (const Case& c : {Case{4, 5, 5, 3, 14, 17}, Case{100, 17, 9, 5, 126, 127}, Case{8192, 211, 16, 8, 8419, 8419}}) {
        auto p = raptor::intermediate_symbols(c.K);
        ASSERT_TRUE(p) << c.K;
        EXPECT_EQ(p->S, c.S) << c.K;
        EXPECT_EQ(p->H, c.H) << c.K;
        EXPECT_EQ(p->H_prime, c.Hp) << c.K;
        EXPECT_EQ(p->L, c.L) << c.K;
        EXPECT_EQ(p->L_prime, c.Lp) << c.K;
    }
    EXPECT_FALSE(raptor::intermediate_symbols(0));
    EXPECT_FALSE(raptor::intermediate_symbols(8193));
    EXPECT_FALSE(SourceBlockDecoder::create(8193));
    EXPECT_FALSE(SourceBlockDecoder::create(0));
}

TEST(Raptor5053Tables, MatchTheReferenceFiles) {
    using raptor::tables::kSystematicIndex;
    EXPECT_EQ(kSystematicIndex[4], 18);
    EXPECT_EQ(kSystematicIndex[5], 14);
    EXPECT_EQ(kSystematicIndex[8192], 2665);
    EXPECT_EQ(raptor::tables::kV0[0], 251291136u);
    // Every J(K) and both V tables against the reference copies of the RFC tables.
    std::ifstream j(std::string(SKERROW_SHARED_DIR) + "/reference/rfc5053-systematic-indices.txt");
    ASSERT_TRUE(j.good());
    std::string line;
    size_t rows = 0;
    while (std::getline(j, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        uint32_t k = 0, jk = 0;
        is >> k >> jk;
        ASSERT_LE(k, 8192u);
        EXPECT_EQ(kSystematicIndex[k], jk) << k;
        ++rows;
    }
    EXPECT_EQ(rows, 8189u);
    for (const char* name : {"v0", "v1"}) {
        std::ifstream f(std::string(SKERROW_SHARED_DIR) + "/reference/rfc5053-" + name + ".txt");
        const auto& table = name[1] == '0' ? raptor::tables::kV0 : raptor::tables::kV1;
        size_t i = 0;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            ASSERT_LT(i, 256u);
            EXPECT_EQ(table[i], std::stoul(line)) << name << " " << i;
            ++i;
        }
        EXPECT_EQ(i, 256u);
    }
}

TEST(Raptor5053Common, GrayAndLtIndices) {
    EXPECT_EQ(raptor::gray_sequence(5, 2), (std::vector<uint32_t>{3, 6, 5, 12, 10}));
    auto p = *raptor::intermediate_symbols(100);
    for (uint32_t x : {0u, 1u, 99u, 100u, 65535u}) {
        auto idx = raptor::find_lt_indices(p, x);
        ASSERT_FALSE(idx.empty());
        EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
        EXPECT_EQ(std::adjacent_find(idx.begin(), idx.end()), idx.end());
        EXPECT_LT(idx.back(), p.L);
    }
}

TEST(Raptor5053Partition, CutsAndJoins) {
    auto p = Partition::make(25, 3);
    EXPECT_EQ(p.nb_long, 1u);
    EXPECT_EQ(p.size_long, 9u);
    EXPECT_EQ(p.nb_small, 2u);
    EXPECT_EQ(p.size_small, 8u);
    auto q = Partition::make(30, 3);
    EXPECT_EQ(q.nb_long, 0u);
    EXPECT_EQ(q.size_long, 0u);
    EXPECT_EQ(q.size_small, 10u);
    auto block = random_bytes(25, 1);
    auto syms = p.create_source_block(block);
    ASSERT_EQ(syms.size(), 3u);
    EXPECT_EQ(syms[0].first.size(), 9u);
    EXPECT_EQ(syms[2].first.size(), 8u);
    EXPECT_TRUE(same_bytes(raptor::decode_source_block(syms, 3, 25), block));
    std::vector<std::vector<uint8_t>> short_syms{syms[0].first, syms[1].first, {1, 2}};
    EXPECT_FALSE(p.decode_source_block(short_syms));
}

// The source rows of every K must give a full-rank system: this checks the triple generator,
// the LDPC and half constraints and J(K) together (a wrong one breaks the systematic property).
TEST(Raptor5053Systematic, SourceSymbolsAlwaysDetermineTheBlock) {
    std::vector<uint32_t> ks;
    for (uint32_t k = 4; k <= 260; ++k) ks.push_back(k);
    for (uint32_t k = 261; k <= 8192; k += 397) ks.push_back(k);
    for (uint32_t k : {1000u, 1024u, 4095u, 8191u, 8192u}) ks.push_back(k);
    for (uint32_t k : ks) {
        auto r = raptor::Raptor::create(k);
        ASSERT_TRUE(r);
        for (uint32_t esi = 0; esi < k; ++esi) r->add_encoding_symbol({}, esi);
        EXPECT_TRUE(r->fully_specified()) << "K=" << k;
    }
}

struct RoundTrip {
    uint32_t K;
    uint16_t T;
};

class Raptor5053RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Feeds ESIs in the given order until the block decodes; answers the count used.
size_t feed_until_decoded(const SourceBlockEncoder& enc, const std::vector<uint32_t>& order,
                          const std::vector<uint8_t>& block, uint32_t K) {
    auto dec = SourceBlockDecoder::create(K);
    EXPECT_TRUE(dec);
    size_t used = 0;
    for (uint32_t esi : order) {
        dec->push_encoding_symbol(enc.fountain(esi), esi);
        ++used;
        if (used >= K && dec->fully_specified()) {
            EXPECT_TRUE(same_bytes(dec->decode(block.size()), block));
            return used;
        }
        if (used < K) {
            EXPECT_FALSE(dec->fully_specified());
            EXPECT_FALSE(dec->decode(block.size()));
        }
    }
    return 0;
}

TEST_P(Raptor5053RoundTrip, RandomSubsets) {
    const auto [K, T] = GetParam();
    const auto block = random_bytes(size_t(K) * T - (K > 1 ? T / 2 : 0), K);  // a short last part
    auto enc = SourceBlockEncoder::create(block, K);
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->K(), K);
    std::mt19937 rng(K * 7 + T);

    // Source symbols alone.
    std::vector<uint32_t> source(K);
    std::iota(source.begin(), source.end(), 0);
    EXPECT_EQ(feed_until_decoded(*enc, source, block, K), K);

    // Repair symbols only.
    std::vector<uint32_t> repair(K + 40);
    std::iota(repair.begin(), repair.end(), K);
    const size_t used = feed_until_decoded(*enc, repair, block, K);
    EXPECT_GE(used, K);
    EXPECT_LE(used, K + 25) << "repair-only overhead";

    // Random losses. Exactly K and K + 2 symbols decode or fail cleanly (RFC 5053's failure rate
    // at K + e received symbols is roughly 0.85 * 0.567^e); a few more always decode.
    const int rounds = K >= 1000 ? 2 : 6;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint32_t> esis(2 * K + 30);
        std::iota(esis.begin(), esis.end(), 0);
        std::shuffle(esis.begin(), esis.end(), rng);
        auto dec = SourceBlockDecoder::create(K);
        uint32_t pushed = 0;
        auto push_to = [&](uint32_t n) {
            for (; pushed < n; ++pushed) dec->push_encoding_symbol(enc->fountain(esis[pushed]), esis[pushed]);
        };
        for (uint32_t n : {K, K + 2}) {
            push_to(n);
            if (dec->fully_specified()) {
                EXPECT_TRUE(same_bytes(dec->decode(block.size()), block));
            } else {
                EXPECT_FALSE(dec->decode(block.size()));
            }
        }
        while (!dec->fully_specified() && pushed < K + 25) push_to(pushed + 1);
        EXPECT_TRUE(same_bytes(dec->decode(block.size()), block)) << "round " << round << " with " << pushed;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, Raptor5053RoundTrip,
                         ::testing::Values(RoundTrip{1, 8}, RoundTrip{4, 16}, RoundTrip{5, 3},
                                           RoundTrip{10, 64}, RoundTrip{101, 32}, RoundTrip{1000, 16},
                                           RoundTrip{8192, 4}));

// Missing source symbols are summed from the solution's parts in a way that depends on how many
// are missing (one by one; sharing sums of inactive values, within an allowance that 20 of them
// exhaust; from every intermediate symbol when most are missing).
TEST(Raptor5053Decoder, MissingSourceSymbolsRebuiltExactly) {
    const uint32_t K = 1000, T = 16;
    const auto block = random_bytes(size_t(K) * T, 99);
    auto enc = SourceBlockEncoder::create(block, K);
    ASSERT_TRUE(enc);
    for (uint32_t lost : {1u, 20u, 100u, 1000u}) {
        SCOPED_TRACE("lost " + std::to_string(lost));
        std::vector<uint32_t> order;
        for (uint32_t e = 0; e < K; ++e)
            if (e % (K / lost) != 0 || e / (K / lost) >= lost) order.push_back(e);
        for (uint32_t e = K; e < K + lost + 40; ++e) order.push_back(e);
        EXPECT_GE(feed_until_decoded(*enc, order, block, K), K);
    }
}

TEST(Raptor5053Decoder, DuplicatesAndTooFewSymbols) {
    const auto block = random_bytes(100, 3);
    auto enc = SourceBlockEncoder::create(block, 10);
    auto dec = SourceBlockDecoder::create(10);
    for (uint32_t esi = 0; esi < 9; ++esi) {
        EXPECT_TRUE(dec->push_encoding_symbol(enc->fountain(esi), esi));
        EXPECT_FALSE(dec->push_encoding_symbol(enc->fountain(esi), esi));  // second copy dropped
    }
    EXPECT_FALSE(dec->fully_specified());
    EXPECT_FALSE(dec->decode(100));
    dec->push_encoding_symbol(enc->fountain(9), 9);
    EXPECT_TRUE(dec->fully_specified());
    EXPECT_FALSE(dec->decode(uint64_t(10) * 65535 + 1));  // longer than any block of 10 symbols
    EXPECT_FALSE(dec->decode(200));                       // symbols too short for that length
    EXPECT_TRUE(same_bytes(dec->decode(100), block));
}

// The last block of a standard RFC 5053 sender: T-byte symbols, the last zero-padded (and its
// padding possibly left out of the packet), against our own partitioned symbols of the same block.
TEST(Raptor5053Layouts, ShortBlockOfEitherLayoutIsJoinedRight) {
    struct Case {
        size_t B;
        uint16_t T;
    };
    for (const Case& c : {Case{7, 10}, Case{35, 10}, Case{38, 10}, Case{39, 10}, Case{1001, 16}, Case{4000 - 37, 100}}) {
        const auto block = random_bytes(c.B, uint32_t(c.B));
        const uint32_t K = uint32_t((c.B + c.T - 1) / c.T);
        auto rfc = SourceBlockEncoder::create_rfc5053(block, c.T);
        auto own = SourceBlockEncoder::create(block, K);
        ASSERT_TRUE(rfc && own);
        ASSERT_EQ(rfc->K(), K);
        for (const auto* enc : {&*rfc, &*own}) {
            const bool is_rfc = enc == &*rfc;
            // (a) all source symbols (the RFC sender trims the last symbol's padding);
            // (b) repair symbols only; (c) the first source symbol plus repair symbols.
            for (int mode = 0; mode < 3; ++mode) {
                auto dec = SourceBlockDecoder::create(K);
                std::vector<uint32_t> esis;
                if (mode == 0) for (uint32_t i = 0; i < K; ++i) esis.push_back(i);
                if (mode == 2) esis.push_back(0);
                for (uint32_t i = 0; esis.size() < K + 10; ++i) esis.push_back(K + i);
                for (uint32_t esi : esis) {
                    auto sym = enc->fountain(esi);
                    if (is_rfc && esi == K - 1) sym.resize(c.B - size_t(K - 1) * c.T);
                    dec->push_encoding_symbol(sym, esi);
                }
                ASSERT_TRUE(dec->fully_specified());
                EXPECT_TRUE(same_bytes(dec->decode(c.B), block)) << "B=" << c.B << " T=" << c.T << " rfc=" << is_rfc << " mode=" << mode;
            }
        }
    }
}

TEST(Raptor5053Layouts, SubBlocksOfTheRfcLayout) {
    const auto block = random_bytes(5000 - 13, 77);
    const raptor::SubBlocking sub{3, 4};
    auto enc = SourceBlockEncoder::create_rfc5053(block, 100, sub);  // sub-symbols of 36, 32, 32
    ASSERT_TRUE(enc);
    const uint32_t K = enc->K();
    auto dec = SourceBlockDecoder::create(K);
    for (uint32_t esi = 5; esi < K + 15; ++esi) dec->push_encoding_symbol(enc->fountain(esi), esi);
    ASSERT_TRUE(dec->fully_specified());
    EXPECT_TRUE(same_bytes(dec->decode(block.size(), sub), block));
    EXPECT_FALSE(dec->decode(block.size(), raptor::SubBlocking{3, 3}));  // T not a multiple of Al
}

TEST(Raptor5053Encoder, EncodeSourceBlock) {
    const auto block = random_bytes(5, 9);
    auto [symbols, k] = raptor::encode_source_block(block, 10, 6);  // fewer bytes than K
    EXPECT_EQ(k, 5u);
    ASSERT_EQ(symbols.size(), 11u);
    EXPECT_EQ(symbols[0], std::vector<uint8_t>{block[0]});
    EXPECT_EQ(raptor::encode_source_block({}, 10, 3).second, 0u);
    // K = 2 and 3 have no systematic code: source symbols only, still decodable from all of them.
    auto [small, k3] = raptor::encode_source_block(block, 3, 4);
    EXPECT_EQ(k3, 3u);
    EXPECT_EQ(small.size(), 3u);
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> repair;
    for (uint32_t esi = 5; esi < 11; ++esi) repair.emplace_back(symbols[esi], esi);
    repair.emplace_back(symbols[1], 1);
    repair.emplace_back(symbols[4], 4);
    EXPECT_TRUE(same_bytes(raptor::decode_source_block(repair, 5, 5), block));
}

}  // namespace

namespace {

// A one-symbol block of an RFC 5053 sender with sub-blocks, its symbol sent without padding.
TEST(Raptor5053Layouts, OneSymbolBlockWithSubBlocksAndTrimmedPadding) {
    std::vector<uint8_t> block(50);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 1);
    const raptor::SubBlocking sub{2, 4, 64};  // sub-symbols of 32 bytes
    auto enc = SourceBlockEncoder::create_rfc5053(block, 64, sub);
    ASSERT_TRUE(enc);
    auto sym = enc->fountain(0);
    ASSERT_EQ(sym.size(), 64u);
    EXPECT_EQ(sym[32], block[1 * 32]);  // second sub-block's first byte
    auto dec = SourceBlockDecoder::create(1);
    dec->push_encoding_symbol(std::span(sym).first(50), 0);
    EXPECT_TRUE(same_bytes(dec->decode(block.size(), sub), block));
}

}  // namespace
