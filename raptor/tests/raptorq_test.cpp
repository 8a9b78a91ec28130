// RaptorQ codec against the third-party vectors (TvRQ output, cross-checked with nanorq) and
// round trips over random loss patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "raptor/src/raptorq.hpp"
#include "raptor/src/raptorq/gf256.hpp"

namespace rq = raptor::raptorq;

namespace {

// The trailing slash lets read_file and read_csv append a relative name directly.
const std::string kVectors = std::string(SKERROW_SHARED_DIR) + "/vectors/";

// Reads the whole file as raw bytes; binary mode keeps newline bytes from being translated. A file
// that cannot be opened gives an empty vector and no error, so the tests notice it through their
// size checks.
std::vector<uint8_t> read_file(const std::string& rel) {
    std::ifstream f(kVectors + rel, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Empty fields between separators are kept, but a trailing separator adds no last empty field:
// "a,,b" gives three parts and "a,b," gives two. An empty string gives none.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// CSV rows as maps from the header's column names.
std::vector<std::map<std::string, std::string>> read_csv(const std::string& rel) {
    // A file that cannot be opened yields no rows. Loops over the result would then pass without
    // testing anything, which is why the tests also assert how many rows they handled.
    std::ifstream f(kVectors + rel);
    std::string line;
    std::getline(f, line);
    // Cells are looked up by column name, so the columns may stand in any order in the file.
    const auto head = split(line, ',');
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        const auto cells = split(line, ',');
        std::map<std::string, std::string> row;
        // A row with fewer cells than the header simply lacks the last columns, and a later
        // row.at() on one of them throws. Cells beyond the header are dropped.
        for (size_t i = 0; i < head.size() && i < cells.size(); ++i) row[head[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

// "1-3 7" -> {1, 2, 3, 7}
std::vector<uint32_t> parse_ranges(const std::string& s) {
    std::vector<uint32_t> out;
    for (const auto& part : split(s, ' ')) {
        if (part.empty()) continue;
        // Without a dash, find gives npos and substr(0, npos) is the whole part, so "7" becomes
        // the range 7 to 7. For "1-3" the dash is at 1, giving a = 1 and b = 3.
        const auto dash = part.find('-');
        const uint32_t a = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
        const uint32_t b = dash == std::string::npos ? a : static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
        // Both ends are included, and a range whose end lies below its start adds nothing.
        for (uint32_t e = a; e <= b; ++e) out.push_back(e);
    }
    return out;
}

// Takes two digits for each byte, so "0a1f" gives {10, 31}. An odd digit at the end is ignored.
std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// One row of single_cases.csv with its files loaded. The symbols buffer holds ESIs 0 to esi_last
// back to back, T bytes each; extra holds the symbols listed in extra_esis, in the order of that
// list.
struct SingleCase {
    uint32_t K = 0, T = 0, esi_last = 0;
    std::vector<uint8_t> source, symbols, extra, intermediate;
    std::vector<uint32_t> extra_esis;

    // The vector's encoding symbol of an ESI, or empty when the files do not hold it.
    std::vector<uint8_t> symbol(uint32_t esi) const {
        // Symbol esi occupies bytes esi * T up to (esi + 1) * T: with T = 16, ESI 2 is bytes 32 to
        // 47. The braces build the vector from an iterator pair, since iterators do not convert to
        // bytes.
        if (esi <= esi_last) return {symbols.begin() + esi * T, symbols.begin() + (esi + 1) * T};
        // The offset comes from the position k in the list and not from the ESI, so extra_esis and
        // the extra file must keep the same order.
        for (size_t k = 0; k < extra_esis.size(); ++k)
            if (extra_esis[k] == esi) return {extra.begin() + k * T, extra.begin() + (k + 1) * T};
        return {};
    }
};

// The files are loaded on the first call and kept in a function-local static that is never changed
// afterwards. References and pointers into it, such as those from find_case, therefore stay valid
// across tests.
const std::vector<SingleCase>& single_cases() {
    static const std::vector<SingleCase> cases = [] {
        std::vector<SingleCase> out;
        for (const auto& row : read_csv("raptorq/single_cases.csv")) {
            SingleCase c;
            c.K = static_cast<uint32_t>(std::stoul(row.at("K")));
            c.T = static_cast<uint32_t>(std::stoul(row.at("T")));
            c.esi_last = static_cast<uint32_t>(std::stoul(row.at("symbols_esi_last")));
            c.source = read_file(row.at("source_file"));
            c.symbols = read_file(row.at("symbols_file"));
            c.extra = read_file(row.at("extra_file"));
            c.intermediate = read_file(row.at("intermediate_file"));
            c.extra_esis = parse_ranges(row.at("extra_esis"));
            // Moving hands over the file buffers instead of copying them.
            out.push_back(std::move(c));
        }
        return out;
    }();
    return cases;
}

// Answers a pointer into the static list, or null when the vectors have no case of that K and T.
// Callers assert on it before dereferencing.
const SingleCase* find_case(uint32_t K, uint32_t T) {
    for (const auto& c : single_cases())
        if (c.K == K && c.T == T) return &c;
    return nullptr;
}

// Checks the parameters looked up or derived for a K, first against fixed rows and then against
// the size of each vector's intermediate block.
TEST(RaptorQParams, DerivedFromTable) {
    // The columns are tied together: L = K' + S + H, P = L - W, U = P - H, B = W - S, and P1 is
    // the smallest prime not below P. For K' = 10 this gives L = 10 + 7 + 10 = 27, P = 27 - 17 =
    // 10 and P1 = 11. K = 1 is padded up to K' = 10 and so shares every value with K = 10.
    struct Row { uint32_t K, Kp, J, S, H, W, L, P, P1, B, U; };
    // The first two rows are the vectors' index.json values; the rest spot the table's ends.
    for (const Row& r : {Row{1, 10, 254, 7, 10, 17, 27, 10, 11, 10, 0},
                         Row{10, 10, 254, 7, 10, 17, 27, 10, 11, 10, 0},
                         Row{56403, 56403, 471, 907, 16, 56951, 57326, 375, 379, 56044, 359}}) {
        auto p = rq::BlockParams::for_k(r.K);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->K_prime, r.Kp);
        EXPECT_EQ(p->J, r.J);
        EXPECT_EQ(p->S, r.S);
        EXPECT_EQ(p->H, r.H);
        EXPECT_EQ(p->W, r.W);
        EXPECT_EQ(p->L, r.L);
        EXPECT_EQ(p->P, r.P);
        EXPECT_EQ(p->P1, r.P1);
        EXPECT_EQ(p->B, r.B);
        EXPECT_EQ(p->U, r.U);
    }
    for (const auto& c : single_cases()) {
        auto p = rq::BlockParams::for_k(c.K);
        ASSERT_TRUE(p.ok());
        // The intermediate file holds L symbols of T bytes, so a wrong L for any vector's K shows
        // here. The size_t makes the product wider than 32 bits on 64-bit platforms.
        EXPECT_EQ(size_t{p->L} * c.T, c.intermediate.size()) << "K=" << c.K;
    }
    // Valid K runs from 1 to 56403; both neighbours just outside must be refused.
    EXPECT_FALSE(rq::BlockParams::for_k(0).ok());
    EXPECT_FALSE(rq::BlockParams::for_k(56404).ok());
}

// Compares the bulk routines byte by byte with the one-byte gf::mul, which is itself checked at
// the end. The lengths lie on and around powers of two, so that whole vector blocks, leftovers and
// buffers shorter than one block are all exercised.
TEST(RaptorQGf256, VectorKernelsMatchScalarArithmetic) {
    std::mt19937 rng(7);
    for (size_t len : {1u, 31u, 63u, 64u, 65u, 100u, 127u, 255u, 257u, 1000u}) {
        std::vector<uint8_t> src(len), dst(len);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        for (auto& b : dst) b = static_cast<uint8_t>(rng());
        // Factor 0 must leave the output as it was and factor 1 is a plain XOR; the others need
        // real field multiplication.
        for (int c : {0, 1, 2, 0x53, 0xff}) {
            // mul_add works in place, so each factor starts from a fresh copy and dst stays
            // available as the old value.
            auto out = dst;
            rq::gf::mul_add(out.data(), src.data(), static_cast<uint8_t>(c), len);
            for (size_t i = 0; i < len; ++i)
                ASSERT_EQ(out[i], dst[i] ^ rq::gf::mul(static_cast<uint8_t>(c), src[i])) << len << " " << c;
        }
        // The HDPC step: g = 2g + src, h1 += g, h2 += g; src, h1 and h2 may be absent.
        for (int absent = 0; absent < 8; ++absent) {
            // The step overwrites its buffers, so copies of the old values are kept for the
            // expected result. Each bit of absent drops one pointer: 1 for src, 2 for h1, 4 for
            // h2. With absent = 5 only g and h1 are passed, so g becomes 2g and h1 gains that same
            // value.
            std::vector<uint8_t> g = dst, h1 = src, h2(len, 0x5a);
            const std::vector<uint8_t> g0 = g, h10 = h1, h20 = h2;
            rq::gf::hdpc_step(g.data(), absent & 1 ? nullptr : src.data(), absent & 2 ? nullptr : h1.data(),
                              absent & 4 ? nullptr : h2.data(), len);
            for (size_t i = 0; i < len; ++i) {
                // Addition in the field is XOR, and an absent src counts as zeros. The new g, not
                // the old one, is what goes into h1 and h2.
                const uint8_t y = rq::gf::mul(2, g0[i]) ^ (absent & 1 ? 0 : src[i]);
                ASSERT_EQ(g[i], y) << len;
                ASSERT_EQ(h1[i], absent & 2 ? h10[i] : h10[i] ^ y) << len;
                ASSERT_EQ(h2[i], absent & 4 ? h20[i] : h20[i] ^ y) << len;
            }
        }
        // Sums of several sources, set or added.
        for (size_t n : {1u, 2u, 9u}) {
            // The vectors in ins are not resized after their addresses are taken, so the pointers
            // in ptrs stay valid for both calls below.
            std::vector<std::vector<uint8_t>> ins(n, std::vector<uint8_t>(len));
            std::vector<const uint8_t*> ptrs;
            for (auto& in : ins) {
                for (auto& b : in) b = static_cast<uint8_t>(rng());
                ptrs.push_back(in.data());
            }
            for (bool acc : {false, true}) {
                // The output starts with random bytes, so a set (acc false) that wrongly kept old
                // content would be caught; an add must keep it.
                auto out = dst;
                rq::gf::xor_sum(out.data(), ptrs.data(), n, acc, len);
                for (size_t i = 0; i < len; ++i) {
                    uint8_t want = acc ? dst[i] : 0;
                    for (const auto& in : ins) want ^= in[i];
                    ASSERT_EQ(out[i], want) << len << " " << n << " " << acc;
                }
            }
        }
    }
    // Doubling 0x80 gives 0x100, which overflows a byte and is reduced by the field polynomial
    // 0x11d: 0x100 ^ 0x11d = 0x1d.
    EXPECT_EQ(rq::gf::mul(2, 0x80), 0x1d);
    // Zero has no inverse, so the loop starts at 1. The counter is an int because a uint8_t would
    // wrap to 0 and never reach 256.
    for (int a = 1; a < 256; ++a) EXPECT_EQ(rq::gf::mul(static_cast<uint8_t>(a), rq::gf::inv(static_cast<uint8_t>(a))), 1);
}

// The encoder reproduces the vectors' intermediate block and every encoding symbol they hold,
// including the high ESIs that exercise the tuple generator's 32-bit arithmetic.
TEST(RaptorQVectors, EncoderReproducesSymbols) {
    // Fails when the case list is missing or cut short, where the loop below would otherwise pass
    // with little or nothing checked.
    ASSERT_EQ(single_cases().size(), 20u);
    for (const auto& c : single_cases()) {
        SCOPED_TRACE("K=" + std::to_string(c.K) + " T=" + std::to_string(c.T));
        ASSERT_EQ(c.source.size(), size_t{c.K} * c.T);
        auto enc = rq::BlockEncoder::create(c.K, c.T, c.source);
        ASSERT_TRUE(enc.ok());
        // With both end iterators given, std::equal also compares the lengths, so a truncated
        // block does not pass.
        EXPECT_TRUE(std::equal(enc->intermediate().begin(), enc->intermediate().end(), c.intermediate.begin(),
                               c.intermediate.end()));
        for (uint32_t esi = 0; esi <= c.esi_last; ++esi) {
            ASSERT_EQ(enc->symbol(esi), c.symbol(esi)) << "ESI " << esi;
        }
        for (uint32_t esi : c.extra_esis) ASSERT_EQ(enc->symbol(esi), c.symbol(esi)) << "ESI " << esi;
    }
}

// Every named ESI set: full-rank sets decode to the source, rank-deficient ones report NeedMore
// without data (and stay usable: the companion set's extra ESI then decodes).
TEST(RaptorQVectors, DecodeSets) {
    int checked = 0;
    for (const auto& row : read_csv("raptorq/single_decode_sets.csv")) {
        const uint32_t K = static_cast<uint32_t>(std::stoul(row.at("K")));
        const uint32_t T = static_cast<uint32_t>(std::stoul(row.at("T")));
        const bool full = row.at("full_rank") == "true";
        const auto esis = parse_ranges(row.at("esis"));
        SCOPED_TRACE("K=" + std::to_string(K) + " T=" + std::to_string(T) + " " + row.at("name"));
        const SingleCase* c = find_case(K, T);
        ASSERT_NE(c, nullptr);
        auto dec = rq::BlockDecoder::create(K, T);
        ASSERT_TRUE(dec.ok());
        // Must be requested before decode. The intermediate block may still be empty after a
        // successful decode, so its comparison below depends on it being there.
        dec->keep_intermediate(true);
        // Feed in reverse order to show order does not matter.
        for (auto it = esis.rbegin(); it != esis.rend(); ++it) {
            const auto s = c->symbol(*it);
            // symbol() answers an empty vector for an ESI the files do not hold, and this turns
            // that into a clear failure naming the ESI.
            ASSERT_EQ(s.size(), T) << "ESI " << *it;
            ASSERT_TRUE(dec->add_symbol(*it, s).ok());
        }
        // Repeated symbols are not counted by the decoder, so equality also shows that the set
        // lists each ESI once.
        EXPECT_EQ(dec->received(), esis.size());
        const auto st = dec->decode();
        if (full) {
            // An assert, because the comparisons below make sense only for a decoded block.
            ASSERT_EQ(st, rq::DecodeStatus::Decoded);
            EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), c->source.begin(),
                                   c->source.end()));
            if (!dec->intermediate().empty()) {
                EXPECT_TRUE(std::equal(dec->intermediate().begin(), dec->intermediate().end(),
                                       c->intermediate.begin(), c->intermediate.end()));
            }
        } else {
            EXPECT_EQ(st, rq::DecodeStatus::NeedMore);
            EXPECT_FALSE(dec->is_decoded());
            EXPECT_TRUE(dec->source_symbols().empty());
            // A second attempt on the same set is not repeated.
            EXPECT_EQ(dec->decode(), rq::DecodeStatus::NeedMore);
        }
        ++checked;
    }
    // Guards against a missing or shortened set list, which would make the loop pass with few sets
    // tried.
    EXPECT_GT(checked, 150);
}

TEST(RaptorQVectors, RankDeficientSetRecoversWithCompanionSymbol) {
    // K = 1: ESIs 133 and 223 are zero symbols; adding ESI 21 makes the set decodable.
    const SingleCase* c = find_case(1, 16);
    ASSERT_NE(c, nullptr);
    // With a single sub-block the block's byte order equals the symbol order, so block() can be
    // compared with the vector's source directly.
    auto dec = rq::SourceBlockDecoder::create(1, 16, 1, 4);
    ASSERT_TRUE(dec.ok());
    // push stores the symbol and also tries to decode, answering the status; BlockDecoder splits
    // this into add_symbol and decode. One symbol already reaches K = 1 here, so NeedMore comes
    // from the missing rank and not from the count.
    auto st = dec->push(133, c->symbol(133));
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(*st, rq::DecodeStatus::NeedMore);
    st = dec->push(223, c->symbol(223));
    EXPECT_EQ(*st, rq::DecodeStatus::NeedMore);
    // No bytes are exposed until the block has been decoded.
    EXPECT_TRUE(dec->block().empty());
    st = dec->push(21, c->symbol(21));
    EXPECT_EQ(*st, rq::DecodeStatus::Decoded);
    EXPECT_TRUE(std::equal(dec->block().begin(), dec->block().end(), c->source.begin(), c->source.end()));
}

// A failed attempt must leave the received symbols as they were: the rank-deficient sets of
// the vectors (source and repair symbols mixed), then repair symbols until the block decodes,
// which writes only the missing source symbols into the block. The blocks of 1040 symbols of
// 1024 bytes are beyond those stored straight into the block.
TEST(RaptorQDecoder, FailedAttemptThenMoreSymbolsDecodesExactly) {
    int checked = 0;
    for (const auto& row : read_csv("raptorq/single_decode_sets.csv")) {
        // Only the rank-deficient sets matter here, since the point is what happens after a failed
        // attempt.
        if (row.at("full_rank") != "false") continue;
        const uint32_t K = static_cast<uint32_t>(std::stoul(row.at("K")));
        const uint32_t T = static_cast<uint32_t>(std::stoul(row.at("T")));
        SCOPED_TRACE("K=" + std::to_string(K) + " T=" + std::to_string(T) + " " + row.at("name"));
        const SingleCase* c = find_case(K, T);
        ASSERT_NE(c, nullptr);
        auto enc = rq::BlockEncoder::create(K, T, c->source);
        ASSERT_TRUE(enc.ok());
        auto dec = rq::BlockDecoder::create(K, T);
        ASSERT_TRUE(dec.ok());
        // The symbols come from the encoder because the recovery below needs ESIs beyond those of
        // the set. EncoderReproducesSymbols ties the encoder's output to the vectors.
        for (uint32_t e : parse_ranges(row.at("esis"))) ASSERT_TRUE(dec->add_symbol(e, enc->symbol(e)).ok());
        ASSERT_EQ(dec->decode(), rq::DecodeStatus::NeedMore);
        // Adds one symbol and retries, at most ten times. The status of decode is not used because
        // the loop condition asks is_decoded.
        for (uint32_t e = 500000; !dec->is_decoded() && e < 500010; ++e) {
            ASSERT_TRUE(dec->add_symbol(e, enc->symbol(e)).ok());
            dec->decode();
        }
        ASSERT_TRUE(dec->is_decoded());
        EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), c->source.begin(),
                               c->source.end()));
        ++checked;
    }
    EXPECT_GT(checked, 10);

    std::mt19937 rng(7);
    const uint32_t K = 1040, T = 1024;
    std::vector<uint8_t> block(size_t{K} * T);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    auto enc = rq::BlockEncoder::create(K, T, block);
    ASSERT_TRUE(enc.ok());
    // A tenth of the source lost, as many repair symbols: exactly K, then one more at a time.
    auto dec = rq::BlockDecoder::create(K, T);
    ASSERT_TRUE(dec.ok());
    // Next unused repair ESI; repair symbols start at K.
    uint32_t next = K;
    for (uint32_t e = 0; e < K; ++e) {
        // Drops ESIs 3, 13, ... 1033, which are 104 source symbols, and puts repair ESIs 1040 to
        // 1143 in their places. The decoder thus holds exactly K = 1040 distinct symbols.
        const uint32_t esi = e % 10 == 3 ? next++ : e;
        ASSERT_TRUE(dec->add_symbol(esi, enc->symbol(esi)).ok());
    }
    // Decoding comes before adding, so the first attempt runs with exactly K symbols. The bound
    // 1040 + 104 + 10 = 1154 allows ten more. When an attempt succeeds, the symbol added right
    // after it has no effect.
    for (; !dec->is_decoded() && next < K + K / 10 + 10; ++next) {
        dec->decode();
        ASSERT_TRUE(dec->add_symbol(next, enc->symbol(next)).ok());
    }
    // The loop ends with an add, so the last symbol still needs an attempt of its own.
    dec->decode();
    ASSERT_TRUE(dec->is_decoded());
    EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), block.begin(), block.end()));
}

// Missing source symbols are summed straight from the solution's parts; how depends on how many
// are missing (one by one; sharing sums of inactive values, within an allowance that 20 of them
// exhaust; or from every intermediate symbol when all are missing).
TEST(RaptorQDecoder, MissingSourceSymbolsRebuiltExactly) {
    std::mt19937 rng(11);
    const uint32_t K = 1000, T = 16;
    std::vector<uint8_t> block(size_t{K} * T);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    auto enc = rq::BlockEncoder::create(K, T, block);
    ASSERT_TRUE(enc.ok());
    // The losses are spread evenly with a step of K / lost: 20 lost gives a step of 50 and drops
    // ESIs 0, 50, ... 950, while 1000 lost gives a step of 1 and drops every source symbol.
    for (uint32_t lost : {1u, 20u, 100u, 1000u}) {
        SCOPED_TRACE("lost " + std::to_string(lost));
        auto dec = rq::BlockDecoder::create(K, T);
        ASSERT_TRUE(dec.ok());
        for (uint32_t e = 0; e < K; ++e) {
            if (e % (K / lost) == 0 && e / (K / lost) < lost) continue;
            ASSERT_TRUE(dec->add_symbol(e, enc->symbol(e)).ok());
        }
        // Repair symbols first replace the lost ones, and up to ten more cover a set that lacks
        // full rank.
        for (uint32_t e = K; !dec->is_decoded() && e < K + lost + 10; ++e) {
            ASSERT_TRUE(dec->add_symbol(e, enc->symbol(e)).ok());
            // enough() holds back attempts while there are too few symbols to have a chance.
            if (dec->enough()) dec->decode();
        }
        ASSERT_TRUE(dec->is_decoded());
        EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), block.begin(), block.end()));
    }
}

// Parses the two OTI fields, writes them back to the same bytes, and checks how the object is then
// divided into source blocks and sub-blocks.
TEST(RaptorQObject, OtiAndPartitionMatchVectors) {
    // Kt is F / T rounded up, KL and KS are the symbols in a long and a short block, and TL and TS
    // are sub-symbol sizes in units of Al bytes. For F = 20000, T = 64, Z = 2, N = 3: 312.5 rounds
    // up to 313 symbols, split as 157 + 156, and 64 / 4 = 16 units split as 6 + 5 + 5.
    struct Row { std::string name; uint64_t Kt; uint32_t KL, KS, ZL, ZS, TL, TS, NL, NS; };
    const std::vector<Row> expect = {
        {"F10000_T64_Z3_N1", 157, 53, 52, 1, 2, 16, 16, 0, 1},
        {"F7100_T64_Z2_N1_kprime_differs", 111, 56, 55, 1, 1, 16, 16, 0, 1},
        {"F20000_T64_Z2_N3", 313, 157, 156, 1, 1, 6, 5, 1, 2},
        {"F6570_T20_Z3_N2", 329, 110, 109, 2, 1, 3, 2, 1, 1},
    };
    const auto rows = read_csv("raptorq/object_blocks.csv");
    for (const Row& e : expect) {
        SCOPED_TRACE(e.name);
        // The file has a row for each block, and the first row of an object is enough to get its
        // OTI.
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.at("object") == e.name; });
        ASSERT_NE(it, rows.end());
        auto oti = rq::OTI::parse(hex(it->at("oti_common_hex")), hex(it->at("oti_scheme_specific_hex")));
        ASSERT_TRUE(oti.ok());
        EXPECT_EQ(oti->F, std::stoull(it->at("F")));
        EXPECT_EQ(oti->T, std::stoul(it->at("T")));
        EXPECT_EQ(oti->Z, std::stoul(it->at("Z")));
        EXPECT_EQ(oti->N, std::stoul(it->at("N")));
        EXPECT_EQ(oti->Al, std::stoul(it->at("Al")));
        uint8_t c[8], s[4];
        oti->write(c, s);
        EXPECT_EQ(std::vector<uint8_t>(c, c + 8), hex(it->at("oti_common_hex")));
        EXPECT_EQ(std::vector<uint8_t>(s, s + 4), hex(it->at("oti_scheme_specific_hex")));
        auto p = rq::ObjectPartition::create(*oti);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p->Kt, e.Kt);
        // Comparing the values as one list shows all eight in a single failure message.
        EXPECT_EQ(std::vector<uint32_t>({p->KL, p->KS, p->ZL, p->ZS, p->sub.TL, p->sub.TS, p->sub.NL, p->sub.NS}),
                  std::vector<uint32_t>({e.KL, e.KS, e.ZL, e.ZS, e.TL, e.TS, e.NL, e.NS}));
    }
}

// Whole objects: our encoder gives the vectors' symbols block by block (sub-block interleaving
// included), and the object decoder rebuilds the object from shuffled mixed, repair-only and
// lossy packet sets.
TEST(RaptorQObject, EncodeAndDecodeVectorObjects) {
    const auto rows = read_csv("raptorq/object_blocks.csv");
    std::map<std::string, std::vector<std::map<std::string, std::string>>> objects;
    // Rows keep their file order within each object, which the indexing by block number below
    // relies on.
    for (const auto& r : rows) objects[r.at("object")].push_back(r);
    ASSERT_EQ(objects.size(), 4u);
    std::mt19937 rng(11);
    for (const auto& [name, blocks] : objects) {
        SCOPED_TRACE(name);
        auto oti = rq::OTI::parse(hex(blocks[0].at("oti_common_hex")), hex(blocks[0].at("oti_scheme_specific_hex")));
        ASSERT_TRUE(oti.ok());
        const auto object = read_file(blocks[0].at("object_file"));
        // Also catches an object file that could not be read, since that comes back empty.
        ASSERT_EQ(object.size(), oti->F);
        auto enc = rq::ObjectEncoder::create(*oti, object);
        ASSERT_TRUE(enc.ok());
        ASSERT_EQ(enc->partition().block_count(), blocks.size());
        // Filled in row order but later indexed by sbn, so the rows of an object must be listed in
        // ascending sbn from 0.
        std::vector<std::vector<uint8_t>> files;
        for (const auto& b : blocks) {
            const uint32_t sbn = static_cast<uint32_t>(std::stoul(b.at("sbn")));
            const uint32_t K = static_cast<uint32_t>(std::stoul(b.at("K")));
            EXPECT_EQ(enc->partition().block_symbols(sbn), K);
            auto bp = rq::BlockParams::for_k(K);
            EXPECT_EQ(bp->K_prime, std::stoul(b.at("Kprime")));
            const auto file = read_file(b.at("block_symbols_file"));
            const uint32_t last = static_cast<uint32_t>(std::stoul(b.at("block_esi_last")));
            // The file must hold ESIs 0 to last without gaps, since symbols are cut from it by
            // offset.
            ASSERT_EQ(file.size(), size_t{last + 1} * oti->T);
            for (uint32_t esi = 0; esi <= last; ++esi) {
                auto s = enc->symbol(sbn, esi);
                ASSERT_TRUE(s.ok());
                ASSERT_TRUE(std::equal(s->begin(), s->end(), file.begin() + esi * oti->T))
                    << "sbn " << sbn << " ESI " << esi;
            }
            files.push_back(file);
        }
        struct Pkt { uint32_t sbn, esi; std::vector<uint8_t> data; };
        enum Mode { DropTenSource, RepairOnly, SourceOnly };
        // The first two modes give each block K + 2 symbols: ESIs 10 to K + 11, or K to 2K + 1.
        // SourceOnly gives exactly the K source symbols, which always suffice in a systematic
        // code.
        for (Mode mode : {DropTenSource, RepairOnly, SourceOnly}) {
            std::vector<Pkt> pkts;
            for (uint32_t sbn = 0; sbn < blocks.size(); ++sbn) {
                const uint32_t K = enc->partition().block_symbols(sbn);
                std::vector<uint32_t> esis;
                if (mode == DropTenSource) {
                    for (uint32_t e = 10; e < K + 12; ++e) esis.push_back(e);  // the README's checked set
                } else if (mode == RepairOnly) {
                    for (uint32_t e = K; e < 2 * K + 2; ++e) esis.push_back(e);
                } else {
                    for (uint32_t e = 0; e < K; ++e) esis.push_back(e);
                }
                for (uint32_t e : esis) {
                    std::vector<uint8_t> d;
                    // Uses the vector's own bytes while the file covers the ESI, and the encoder's
                    // symbol beyond its end.
                    if (e * oti->T < files[sbn].size())
                        d.assign(files[sbn].begin() + e * oti->T, files[sbn].begin() + (e + 1) * oti->T);
                    else
                        d = *enc->symbol(sbn, e);
                    pkts.push_back({sbn, e, d});
                }
            }
            // Shuffling the packets of all blocks together makes the blocks arrive interleaved, so
            // the decoder has to keep several in progress.
            std::shuffle(pkts.begin(), pkts.end(), rng);
            auto dec = rq::ObjectDecoder::create(*oti);
            ASSERT_TRUE(dec.ok());
            // A block may be complete before its last packets arrive, and those late ones must
            // still be accepted without error.
            for (const auto& p : pkts) ASSERT_TRUE(dec->push(p.sbn, p.esi, p.data).ok());
            ASSERT_TRUE(dec->is_complete()) << "mode " << mode;
            auto got = dec->object();
            ASSERT_TRUE(got.ok());
            // The result has exactly F bytes, so the padding of the last symbol must be gone:
            // 10000 bytes in 157 symbols of 64 leave 48 bytes of padding to cut.
            EXPECT_EQ(*got, object) << "mode " << mode;
        }
    }
}

// Random round trips through the object-layout block codec: mixed losses with K + 2 symbols,
// repair only, and exactly K; sub-blocks and short last blocks included.
TEST(RaptorQRoundTrip, RandomSubsets) {
    std::mt19937 rng(2024);
    // bytes is the real block length and may fall short of K * T: 7 symbols of 12 bytes hold 84
    // bytes, but that block has only 80. N is the number of sub-blocks and Al the alignment, which
    // divides T.
    struct Cfg { uint32_t K, T, N, Al; size_t bytes; };
    for (const Cfg& cfg : {Cfg{1, 8, 2, 4, 5}, Cfg{7, 12, 3, 4, 80}, Cfg{26, 64, 1, 4, 64 * 26},
                           Cfg{55, 96, 4, 8, 55 * 96 - 17}, Cfg{300, 10, 5, 2, 3000}, Cfg{1200, 8, 1, 1, 9600},
                           Cfg{4, 40000, 2, 8, 4 * 40000 - 5}}) {  // symbols solved in strips
        SCOPED_TRACE("K=" + std::to_string(cfg.K));
        std::vector<uint8_t> block(cfg.bytes);
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        auto enc = rq::SourceBlockEncoder::create(block, cfg.T, cfg.N, cfg.Al, cfg.K);
        ASSERT_TRUE(enc.ok());
        // The decoder is given K and T but no byte length, so it returns all K * T bytes; the
        // expected block is extended with the zeros that fill the last symbol.
        std::vector<uint8_t> padded = block;
        padded.resize(size_t{cfg.K} * cfg.T, 0);
        // Modes: K + 2 mixed, K + 2 repair only (spread ESIs), exactly K mixed, K + 60 mixed (the
        // unused binary rows alone then usually fix the dense part, without the HDPC rows).
        for (int trial = 0; trial < 8; ++trial) {
            // Eight trials run each of the four modes twice.
            const int mode = trial % 4;
            std::vector<uint32_t> esis;
            const uint32_t extra = mode == 2 ? 0 : mode == 3 ? 60 : 2;
            if (mode == 1) {
                // Starting at K or above keeps every ESI a repair symbol, and the step of 3 leaves
                // gaps between them.
                const uint32_t base = cfg.K + static_cast<uint32_t>(rng() % 5000);
                for (uint32_t e = 0; e < cfg.K + extra; ++e) esis.push_back(base + e * 3);
            } else {
                // The pool must hold at least the K + 60 ESIs of mode 3: for K = 1 it has 72 and
                // 61 are taken. Taking the front of a shuffled list gives distinct ESIs, source
                // and repair mixed.
                std::vector<uint32_t> pool(cfg.K * 2 + 70);
                for (uint32_t e = 0; e < pool.size(); ++e) pool[e] = e;
                std::shuffle(pool.begin(), pool.end(), rng);
                esis.assign(pool.begin(), pool.begin() + cfg.K + extra);
            }
            if (mode == 3) {
                // All symbols at once into the symbol-order decoder, which solves with every row.
                auto bdec = rq::BlockDecoder::create(cfg.K, cfg.T);
                ASSERT_TRUE(bdec.ok());
                for (uint32_t e : esis) ASSERT_TRUE(bdec->add_symbol(e, enc->symbol(e)).ok());
                ASSERT_EQ(bdec->decode(), rq::DecodeStatus::Decoded);
                auto layout = rq::SubBlockLayout::create(cfg.T, cfg.N, cfg.Al);
                std::vector<uint8_t> symbols(padded.size());
                // BlockDecoder yields whole symbols one after another, while padded is laid out
                // sub-block by sub-block. Converting the expected bytes puts both in the same
                // order; with one sub-block the two orders are the same.
                rq::block_to_symbols(*layout, cfg.K, padded, symbols);
                EXPECT_TRUE(std::equal(bdec->source_symbols().begin(), bdec->source_symbols().end(), symbols.begin(),
                                       symbols.end()));
                continue;
            }
            auto dec = rq::SourceBlockDecoder::create(cfg.K, cfg.T, cfg.N, cfg.Al);
            ASSERT_TRUE(dec.ok());
            // Each push may complete the block, so the later ones also check that surplus symbols
            // are accepted.
            for (uint32_t e : esis) ASSERT_TRUE(dec->push(e, enc->symbol(e)).ok());
            // Exactly K symbols fail now and then (about 1 in 100); more symbols then finish.
            for (uint32_t e = 1000000; !dec->is_decoded() && e < 1000010; ++e)
                ASSERT_TRUE(dec->push(e, enc->symbol(e)).ok());
            ASSERT_TRUE(dec->is_decoded()) << "trial " << trial;
            EXPECT_TRUE(std::equal(dec->block().begin(), dec->block().end(), padded.begin(), padded.end()));
        }
    }
}

TEST(RaptorQDecoder, InsufficientAndBadInputFailCleanly) {
    const SingleCase* c = find_case(100, 16);
    ASSERT_NE(c, nullptr);
    auto dec = rq::BlockDecoder::create(100, 16);
    ASSERT_TRUE(dec.ok());
    // 99 distinct symbols (one of them repeated) are not enough.
    for (uint32_t e = 1; e < 100; ++e) ASSERT_TRUE(dec->add_symbol(e + 50, c->symbol(e + 50)).ok());
    // A repeated ESI is not an error, but it does not raise the count: ESIs 51 to 149 are 99
    // distinct symbols, one short of K.
    ASSERT_TRUE(dec->add_symbol(51, c->symbol(51)).ok());
    EXPECT_EQ(dec->received(), 99u);
    EXPECT_FALSE(dec->enough());
    EXPECT_EQ(dec->decode(), rq::DecodeStatus::NeedMore);
    EXPECT_TRUE(dec->source_symbols().empty());
    // Wrong length and out-of-range ESI are errors and change nothing.
    EXPECT_FALSE(dec->add_symbol(0, std::vector<uint8_t>(15)).ok());
    // kMaxEsi itself is the last ESI in range.
    EXPECT_FALSE(dec->add_symbol(rq::kMaxEsi + 1, std::vector<uint8_t>(16)).ok());
    EXPECT_EQ(dec->received(), 99u);
    // Works as the hundredth distinct symbol, and also shows that the failed decode and the
    // refused symbols left the decoder usable.
    ASSERT_TRUE(dec->add_symbol(0, c->symbol(0)).ok());
    EXPECT_EQ(dec->decode(), rq::DecodeStatus::Decoded);
    EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), c->source.begin(),
                           c->source.end()));
    // Once decoded, more symbols change nothing.
    ASSERT_TRUE(dec->add_symbol(7, std::vector<uint8_t>(16, 0xAA)).ok());
    EXPECT_TRUE(std::equal(dec->source_symbols().begin(), dec->source_symbols().end(), c->source.begin(),
                           c->source.end()));

    // Parameter checks.
    EXPECT_FALSE(rq::BlockDecoder::create(0, 16).ok());
    EXPECT_FALSE(rq::BlockDecoder::create(10, 0).ok());
    EXPECT_FALSE(rq::SourceBlockDecoder::create(10, 10, 1, 4).ok());  // T not a multiple of Al
    EXPECT_FALSE(rq::SourceBlockDecoder::create(10, 8, 3, 4).ok());   // 3 sub-blocks of 2 units
    EXPECT_FALSE(rq::SourceBlockDecoder::create(10, 8, 0, 4).ok());
    EXPECT_FALSE(rq::SourceBlockDecoder::create(10, 8, 1, 0).ok());
    // The values are F, T, Z, N and Al in that order.
    EXPECT_FALSE(rq::ObjectPartition::create({rq::kMaxTransferLength + 1, 64, 1, 1, 4}).ok());
    EXPECT_FALSE(rq::ObjectPartition::create({1000, 64, 0, 1, 4}).ok());
    EXPECT_FALSE(rq::ObjectPartition::create({1000, 64, 17, 1, 4}).ok());              // 16 symbols, 17 blocks
    EXPECT_FALSE(rq::ObjectPartition::create({uint64_t{56404} * 4, 4, 1, 1, 4}).ok());  // K > 56403
    // An empty object is valid and simply has no blocks, unlike a zero block count, which is
    // refused above.
    auto empty = rq::ObjectPartition::create({0, 64, 1, 1, 4});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->block_count(), 0u);
    // 1000 bytes in 64-byte symbols make 16 symbols in two blocks, so block numbers 0 and 1 exist
    // and 2 is refused.
    auto od = rq::ObjectDecoder::create({1000, 64, 2, 1, 4});
    ASSERT_TRUE(od.ok());
    EXPECT_FALSE(od->push(2, 0, std::vector<uint8_t>(64)).ok());
    // Nothing was accepted, so the object is incomplete and asking for it gives an error instead
    // of partial bytes.
    EXPECT_FALSE(od->object().ok());
}

TEST(RaptorQDecoder, LastSourceSymbolMayComeWithoutPadding) {
    // A 50-byte block in 16-byte symbols: the sender sends only 2 bytes of the last symbol.
    std::vector<uint8_t> block(50);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    // K is left out here and follows from the length: 50 / 16 rounds up to 4.
    auto enc = rq::SourceBlockEncoder::create(block, 16, 1, 4);
    ASSERT_TRUE(enc.ok());
    ASSERT_EQ(enc->K(), 4u);
    auto dec = rq::SourceBlockDecoder::create(4, 16, 1, 4);
    ASSERT_TRUE(dec.ok());
    // Bytes 48 and 49 are all that is left after three full symbols. The decoder must fill up the
    // other 14 with zeros, because symbols 1 and 2 are then solved from repair symbols 5 and 7,
    // which were computed over the padded symbol.
    ASSERT_TRUE(dec->push(3, std::span<const uint8_t>(block).subspan(48)).ok());
    ASSERT_TRUE(dec->push(0, enc->symbol(0)).ok());
    ASSERT_TRUE(dec->push(5, enc->symbol(5)).ok());
    ASSERT_TRUE(dec->push(7, enc->symbol(7)).ok());
    ASSERT_TRUE(dec->is_decoded());
    block.resize(64, 0);
    EXPECT_TRUE(std::equal(dec->block().begin(), dec->block().end(), block.begin(), block.end()));
    // Only the last source symbol may be short.
    auto dec2 = rq::SourceBlockDecoder::create(4, 16, 1, 4);
    // Refused in turn: a source symbol that is not the last, a repair symbol, and a last symbol
    // with no bytes at all.
    EXPECT_FALSE(dec2->push(2, std::vector<uint8_t>(2)).ok());
    EXPECT_FALSE(dec2->push(4, std::vector<uint8_t>(2)).ok());
    EXPECT_FALSE(dec2->push(3, std::vector<uint8_t>()).ok());
}

TEST(RaptorQDecoder, RepairSymbolsBeyondCapAreDropped) {
    auto dec = rq::BlockDecoder::create(10, 4);
    ASSERT_TRUE(dec.ok());
    // All-zero repair symbols: a flood of them is capped, never decoded into garbage.
    for (uint32_t e = 10; e < 10 + 10 + rq::kExtraSymbolCap + 100; ++e)
        ASSERT_TRUE(dec->add_symbol(e, std::vector<uint8_t>(4, 0)).ok());
    // The loop offers K + kExtraSymbolCap + 100 repair symbols; the last 100 are dropped, although
    // add_symbol still reports success for them.
    EXPECT_EQ(dec->received(), 10 + rq::kExtraSymbolCap);
    // Source symbols are still taken.
    ASSERT_TRUE(dec->add_symbol(0, std::vector<uint8_t>(4, 1)).ok());
    // The cap does not hold back source symbols, so the count rises to one above it.
    EXPECT_EQ(dec->received(), 11 + rq::kExtraSymbolCap);
}

}  // namespace
