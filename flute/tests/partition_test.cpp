/*
 * Checks how an object is cut into source blocks and how long each block is in bytes, the last one
 * being short when the object does not fill its final symbol. block_partitioning gives the shape,
 * and block_length turns that shape and a block number into a length. Zero and contradictory
 * arguments must give empty results, and the growth of an object through per-block encryption
 * overhead is checked last.
 */
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/common/partition.hpp"

namespace flute {
namespace {

TEST(PartitionTest, MillionBytesIn64SymbolBlocks) {
    auto p = block_partitioning(64, 1'000'000, 1024);
    // 1,000,000 / 1024 rounds up to 977 symbols, and 977 / 64 to 16 blocks. 977 = 16 × 61 + 1, so
    // one block has 62 symbols and the other 15 have 61.
    EXPECT_EQ(p, (BlockPartitioning{62, 61, 1, 16}));
    EXPECT_EQ(block_length(p, 1'000'000, 1024, 0), 63'488u);
    std::uint64_t total = 63'488;
    for (std::uint32_t sbn = 1; sbn < 15; ++sbn) {
        EXPECT_EQ(block_length(p, 1'000'000, 1024, sbn), 62'464u) << sbn;
        total += 62'464;
    }
    // 61 symbols would be 62,464 bytes, but 977 full symbols exceed the object by 448 bytes, which
    // the last block lacks.
    EXPECT_EQ(block_length(p, 1'000'000, 1024, 15), 62'016u);
    EXPECT_EQ(total + 62'016, 1'000'000u);
}

TEST(PartitionTest, SingleFullBlock) {
    auto p = block_partitioning(10, 10'000, 1000);
    // An even split counts no large blocks; both sizes are equal.
    EXPECT_EQ(p, (BlockPartitioning{10, 10, 0, 1}));
    EXPECT_EQ(block_length(p, 10'000, 1000, 0), 10'000u);
}

TEST(PartitionTest, ZerosAndTheirLogLines) {
    common::log::Capture cap;
    EXPECT_EQ(block_partitioning(10, 0, 1000), BlockPartitioning{});
    EXPECT_TRUE(cap.contains(common::log::Level::Debug, "t=0 n=0 b=10 l=0 e=1000", "flute::common::partition"));
    cap.clear();
    // Both arguments are zero, yet only the block length is reported: it is checked first and ends
    // the call.
    EXPECT_EQ(block_partitioning(0, 100, 0), BlockPartitioning{});
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "Maximum Source Block Length is 0"));
    EXPECT_FALSE(cap.contains(common::log::Level::Error, "Encoding Symbol Length is 0"));
    EXPECT_EQ(block_partitioning(5, 100, 0), BlockPartitioning{});
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Encoding Symbol Length is 0"));
}

// Every byte of the object lands in exactly one block, for shapes with a short last block.
TEST(PartitionTest, BlocksCoverTheObject) {
    struct Case { std::uint64_t b, l, e; };
    // For example, 10 symbols with at most 3 per block give blocks of 3, 3, 2 and 2.
    for (auto c : {Case{1, 1, 1}, Case{3, 10, 1}, Case{7, 12345, 100}, Case{255, 1, 1400}, Case{64, 65 * 1024 + 1, 1024},
                   Case{100, 999'999, 7}}) {
        auto p = block_partitioning(c.b, c.l, c.e);
        std::uint64_t total = 0;
        for (std::uint32_t sbn = 0; sbn < p.nb_blocks; ++sbn) {
            auto len = block_length(p, c.l, c.e, sbn);
            EXPECT_LE(len, c.b * c.e);
            EXPECT_GT(len, 0u);
            total += len;
        }
        EXPECT_EQ(total, c.l) << c.b << " " << c.l << " " << c.e;
    }
}

TEST(PartitionTest, InconsistentArgumentsNeverWrap) {
    // L far below what the large blocks claim: 0, never a length near 2^64.
    EXPECT_EQ(block_length(100, 100, 3, 10, 1, 5), 0u);
    // Block 2 would start at byte 200 of a 10-byte object, so the large-block branch needs the
    // guard as well.
    EXPECT_EQ(block_length(100, 100, 3, 10, 1, 2), 0u);
}

TEST(PartitionTest, TransferLengthEncrypted) {
    // Each 100-byte block carries 84 bytes of content, so 12 blocks are needed: 1000 + 12 × 16.
    EXPECT_EQ(transfer_length_encrypted(1000, 1, 100, 16), 1192u);
    EXPECT_EQ(transfer_length_encrypted(1000, 10, 100, 16), 1032u);  // 11 symbols need a second block
    EXPECT_EQ(transfer_length_encrypted(1000, 0, 100, 16), std::nullopt);
    EXPECT_EQ(transfer_length_encrypted(1000, 1, 10, 16), std::nullopt);  // overhead >= block: no end
}

}  // namespace
}  // namespace flute
