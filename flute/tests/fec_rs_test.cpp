// Reed-Solomon over GF(2^8) against the third-party vectors: our encoder reproduces their repair
// symbols and our decoder recovers the source block from every listed set.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "common/src/log.hpp"
#include "flute/src/fec/rs28.hpp"
#include "flute/src/fec/rscodec.hpp"

namespace {

using flute::RSGalois8Codec;

// The codecs log every received symbol at info level; keep the test output readable.
const bool kQuietRs = [] {
    common::log::set_filter("info,flute::fec=warn");
    return true;
}();

// Ends in a slash because the paths listed in the CSV files are appended to it as they are.
const std::string kVectors = std::string(SKERROW_SHARED_DIR) + "/vectors/";

// A file that cannot be opened gives an empty vector and no error, so the callers have to check
// sizes or compare contents.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Splits on plain commas, without quoting, and drops the header line. An empty last column yields
// no entry, and a blank line yields an empty row, so callers that index columns need every line to
// be filled.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) cols.push_back(c);
        rows.push_back(cols);
    }
    return rows;
}

// "a-b c" -> the ESIs listed.
std::vector<uint32_t> parse_ranges(const std::string& text) {
    std::vector<uint32_t> out;
    std::stringstream ss(text);
    std::string r;
    while (ss >> r) {
        const auto dash = r.find('-');
        // Without a dash, substr(0, npos) is the whole word, so "5" gives a = 5.
        const uint32_t a = std::stoul(r.substr(0, dash));
        // The dash is tested before 1 is added, since npos + 1 wraps to 0 and would parse the word
        // from its start.
        const uint32_t b = dash == std::string::npos ? a : std::stoul(r.substr(dash + 1));
        // Both ends are included and the listed order is kept: "0-2 5" gives 0, 1, 2, 5.
        for (uint32_t e = a; e <= b; ++e) out.push_back(e);
    }
    return out;
}

// One vector: k source symbols out of n in total, T bytes each. source holds k * T bytes, and
// repair holds the other n - k symbols in ESI order, starting at ESI k.
struct Case {
    uint32_t k, n, T;
    std::vector<uint8_t> source, repair;
};

std::vector<Case> load_cases() {
    std::vector<Case> cases;
    // Columns 0 to 2 are k, n and T, columns 4 and 5 the paths of the source and repair files;
    // column 3 is not read.
    for (const auto& row : read_csv(kVectors + "rs28/cases.csv")) {
        Case c{uint32_t(std::stoul(row[0])), uint32_t(std::stoul(row[1])), uint32_t(std::stoul(row[2])),
               read_file(kVectors + row[4]), read_file(kVectors + row[5])};
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(FecRs28, GeneratorRowsMatchTheVectorsSanityValues) {
    // A row holds the factors that build one symbol from the k source symbols. With k = 4, ESIs 4
    // and 5 are the first two repair symbols, while ESI 2 is a source symbol and its row just
    // copies that symbol: the code is systematic.
    EXPECT_EQ(flute::rs28::generator_row(4, 4), (std::vector<uint8_t>{0x77, 0x40, 0x38, 0x0e}));
    EXPECT_EQ(flute::rs28::generator_row(4, 5), (std::vector<uint8_t>{0xc7, 0xa7, 0x0d, 0x6c}));
    EXPECT_EQ(flute::rs28::generator_row(4, 2), (std::vector<uint8_t>{0, 0, 1, 0}));
}

TEST(FecRs28, EncoderReproducesEveryRepairFile) {
    const auto cases = load_cases();
    // A fixed count, so that a lost or shortened case list cannot pass by looping over nothing.
    ASSERT_EQ(cases.size(), 18u);
    for (const auto& c : cases) {
        ASSERT_EQ(c.source.size(), size_t(c.k) * c.T);
        // n counts all symbols, whereas create() takes the repair symbols alone, hence n - k.
        auto codec = RSGalois8Codec::create(c.k, c.n - c.k, c.T);
        ASSERT_TRUE(codec.ok());
        auto shards = (*codec)->encode(c.source);
        ASSERT_TRUE(shards.ok());
        ASSERT_EQ(shards->size(), c.n);
        std::vector<uint8_t> repair;
        // Shards 0 to k - 1 are the source symbols. The rest are joined in ESI order to match the
        // layout of the repair file.
        for (uint32_t e = c.k; e < c.n; ++e) {
            EXPECT_EQ((*shards)[e]->esi(), e);
            const auto d = (*shards)[e]->data();
            repair.insert(repair.end(), d.begin(), d.end());
        }
        EXPECT_TRUE(repair == c.repair) << "k=" << c.k << " n=" << c.n << " T=" << c.T;
    }
}

TEST(FecRs28, DecoderRecoversEverySet) {
    std::map<std::string, Case> by_name;
    // std::move is only a cast here; the case is moved by the assignment itself, after the key has
    // been formatted from its fields.
    for (auto& c : load_cases()) by_name[fmt::format("{},{},{}", c.k, c.n, c.T)] = std::move(c);
    const auto sets = read_csv(kVectors + "rs28/decode_sets.csv");
    ASSERT_FALSE(sets.empty());
    for (const auto& row : sets) {
        // The key is put together from the CSV text, so it must read exactly like the formatted
        // numbers. at() throws for an unknown case, which fails the test instead of adding an
        // empty one.
        const auto& c = by_name.at(row[0] + "," + row[1] + "," + row[2]);
        auto esis = parse_ranges(row[4]);
        // The loop below needs exactly k ESIs: it expects can_decode() to be false before each
        // push and true after the last.
        ASSERT_EQ(esis.size(), c.k) << row[3];
        for (int reverse = 0; reverse < 2; ++reverse) {
            // The second pass pushes the same set backwards, since the result must not depend on
            // arrival order.
            if (reverse) std::reverse(esis.begin(), esis.end());
            auto codec = std::move(*RSGalois8Codec::create(c.k, c.n - c.k, c.T));
            for (uint32_t e : esis) {
                EXPECT_FALSE(codec->can_decode());
                const auto& src = e < c.k ? c.source : c.repair;
                // The repair file starts at ESI k, so with k = 4 symbol 5 lies at (5 - 4) * T.
                const size_t off = size_t(e < c.k ? e : e - c.k) * c.T;
                codec->push_symbol(std::span(src).subspan(off, c.T), e);
            }
            ASSERT_TRUE(codec->can_decode());
            ASSERT_TRUE(codec->decode()) << row[3];
            auto block = codec->source_block();
            ASSERT_TRUE(block.ok());
            // With both end iterators given, std::equal compares lengths too, so extra bytes after
            // the block would fail.
            EXPECT_TRUE(std::equal(block->begin(), block->end(), c.source.begin(), c.source.end()))
                << row[0] << "," << row[1] << "," << row[2] << " " << row[3] << " reverse=" << reverse;
        }
    }
}

TEST(FecRs28, AnyKOfTheFull256SymbolCodeDecodes) {
    // 128 + 128 = 256 symbols is the largest code that create() accepts.
    const uint32_t k = 128, p = 128, T = 96;
    std::mt19937 rng(5);
    std::vector<uint8_t> block(k * T);
    for (auto& b : block) b = uint8_t(rng());
    auto enc = std::move(*RSGalois8Codec::create(k, p, T));
    auto shards = std::move(*enc->encode(block));
    for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> esis(k + p);
        std::iota(esis.begin(), esis.end(), 0);
        // The first k entries of the shuffled list form a random mix of source and repair symbols.
        // Reed-Solomon needs no symbol beyond k, so one decode() call has to be enough.
        std::shuffle(esis.begin(), esis.end(), rng);
        auto dec = std::move(*RSGalois8Codec::create(k, p, T));
        for (uint32_t i = 0; i < k; ++i) dec->push_symbol(shards[esis[i]]->data(), esis[i]);
        ASSERT_TRUE(dec->decode());
        auto out = *dec->source_block();
        EXPECT_TRUE(std::equal(out.begin(), out.end(), block.begin(), block.end()));
    }
}

// Decoding tables are kept per erasure pattern: patterns that come back, in between others,
// must still rebuild their own symbols.
TEST(FecRs28, RepeatedErasurePatternsDecode) {
    const uint32_t k = 20, p = 12, T = 64;
    std::vector<uint8_t> block(k * T);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31 + 7);
    auto shards = std::move(*(*RSGalois8Codec::create(k, p, T))->encode(block));
    // {0, 1, 2} comes back twice and {5} once, with other patterns in between, so a table kept
    // under the wrong pattern would rebuild wrong symbols.
    const std::vector<std::vector<uint32_t>> lost = {{0, 1, 2}, {5}, {0, 1, 2}, {3, 19}, {5}, {0, 1, 2}};
    for (const auto& l : lost) {
        // Every round makes a new codec, so a table can be reused only if it outlives the codec
        // that built it.
        auto dec = std::move(*RSGalois8Codec::create(k, p, T));
        // Pushes the first k ESIs that are not lost. For {0, 1, 2} these are 3 to 22, 17 source
        // and 3 repair symbols; for {5} only ESI 20 is a repair symbol.
        for (uint32_t e = 0, pushed = 0; pushed < k; ++e) {
            if (std::find(l.begin(), l.end(), e) != l.end()) continue;
            dec->push_symbol(shards[e]->data(), e);
            ++pushed;
        }
        ASSERT_TRUE(dec->decode());
        auto out = *dec->source_block();
        EXPECT_TRUE(std::equal(out.begin(), out.end(), block.begin(), block.end())) << l.size();
    }
}

TEST(FecRs28, DecodingRowsRefuseInconsistentInputs) {
    const std::vector<uint32_t> esis = {0, 2, 4, 5};
    // Two missing symbols times k = 4 received ones make 8 factors.
    EXPECT_EQ(flute::rs28::decoding_rows(4, esis, std::vector<uint32_t>{1, 3}).size(), 8u);
    struct Bad {
        std::vector<uint32_t> esis, missing;
    };
    for (const Bad& b : std::vector<Bad>{{{0, 2, 4, 4}, {1}},      // repeated ESI
                                         {{0, 2, 4, 256}, {1}},    // beyond the code
                                         {{0, 2, 4}, {1}},         // fewer than k
                                         {{0, 2, 4, 5}, {2}},      // missing yet received
                                         {{0, 2, 4, 5}, {4}},      // not a source ESI
                                         {{0, 2, 4, 5}, {1, 1}}}) {  // missing twice
        // Refusal is an empty vector, not an error value, so callers must test for it before using
        // the rows.
        EXPECT_TRUE(flute::rs28::decoding_rows(4, b.esis, b.missing).empty());
    }
}

TEST(FecRs28, CodecCasesOfTheDecoderContract) {
    EXPECT_FALSE(RSGalois8Codec::create(4, 0, 16).ok());
    EXPECT_FALSE(RSGalois8Codec::create(0, 2, 16).ok());
    // 200 + 57 = 257 symbols is one more than the code has; 256 is accepted on the next line.
    EXPECT_FALSE(RSGalois8Codec::create(200, 57, 16).ok());
    EXPECT_TRUE(RSGalois8Codec::create(200, 56, 16).ok());
    {
        common::log::Capture cap;
        EXPECT_FALSE(RSGalois8Codec::create(4, 0, 16).ok());
        EXPECT_TRUE(cap.contains(common::log::Level::Error, "Fail to create RS codec"));
    }

    std::vector<uint8_t> block(4 * 8);
    // The four 8-byte symbols start with 1, 57, 113 and 169, so mixing them up shows in the bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
    auto shards = std::move(*(*RSGalois8Codec::create(4, 2, 8))->encode(block));
    auto sym = [&](uint32_t e) { return shards[e]->data(); };

    {  // reconstruction from 0, 1, 4, 5; a symbol with ESI 6 is ignored
        common::log::Capture cap;
        auto dec = std::move(*RSGalois8Codec::create(4, 2, 8));
        EXPECT_FALSE(dec->source_block().ok());
        // The code has ESIs 0 to 5. This push and the three after it make four, so a decoder that
        // counted ESI 6 would be ready one symbol too early.
        dec->push_symbol(sym(0), 6);
        for (uint32_t e : {0u, 1u, 4u}) dec->push_symbol(sym(e), e);
        EXPECT_FALSE(dec->can_decode());
        dec->push_symbol(sym(5), 5);
        ASSERT_TRUE(dec->decode());
        // This line marks a real rebuild; the next section checks that it is absent when all
        // source symbols arrived.
        EXPECT_TRUE(cap.contains(common::log::Level::Info, "Reconstruct with success !"));
        auto out = *dec->source_block();
        EXPECT_TRUE(std::equal(out.begin(), out.end(), block.begin(), block.end()));
        // ESI 2 was rebuilt, not received, so this is no plain repeat, and the bytes are those of
        // another symbol.
        dec->push_symbol(sym(5), 2);  // once decoded, nothing changes
        EXPECT_TRUE(dec->decode());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), dec->source_block()->begin()));
    }
    {  // all source symbols: no reconstruction
        common::log::Capture cap;
        auto dec = std::move(*RSGalois8Codec::create(4, 2, 8));
        for (uint32_t e = 0; e < 4; ++e) dec->push_symbol(sym(e), e);
        ASSERT_TRUE(dec->decode());
        EXPECT_FALSE(cap.contains(common::log::Level::Info, "Reconstruct with success !"));
    }
    {  // a last source symbol sent without its padding counts as zero-padded
        std::vector<uint8_t> short_block(block.begin(), block.end() - 3);
        auto s2 = std::move(*(*RSGalois8Codec::create(4, 2, 8))->encode(short_block));
        auto dec = std::move(*RSGalois8Codec::create(4, 2, 8));
        dec->push_symbol(s2[1]->data(), 1);
        // Symbol 3 has 5 bytes of data out of 8. Symbol 0 is absent and is rebuilt with the help
        // of this one, so wrong padding here would spoil symbol 0 as well.
        dec->push_symbol(s2[3]->data().first(5), 3);
        dec->push_symbol(s2[4]->data(), 4);
        dec->push_symbol(s2[5]->data(), 5);
        ASSERT_TRUE(dec->decode());
        auto out = *dec->source_block();
        ASSERT_EQ(out.size(), 32u);
        EXPECT_TRUE(std::equal(short_block.begin(), short_block.end(), out.begin()));
    }
    // Encoder: the block must make exactly K symbols.
    auto enc = std::move(*RSGalois8Codec::create(4, 2, 8));
    // 40 bytes make five symbols and 24 make three. The 29 bytes used above are accepted because
    // they round up to four.
    EXPECT_FALSE(enc->encode(std::vector<uint8_t>(40)).ok());
    EXPECT_FALSE(enc->encode(std::vector<uint8_t>(24)).ok());
}

}  // namespace
