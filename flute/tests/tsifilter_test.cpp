/*
 * Checks which pairs of endpoint and TSI the filter lets through as entries and bypasses come and
 * go, and how endpoints compare, hash and print. The shared endpoints have the same group and port
 * and differ only in source, so a different answer for two of them comes from the source alone.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "flute/src/common/tsifilter.hpp"

namespace flute {
namespace {

const UDPEndpoint kAny(std::nullopt, "239.1.1.1", 4000);
const UDPEndpoint kFrom1("10.0.0.1", "239.1.1.1", 4000);
const UDPEndpoint kFrom2("10.0.0.2", "239.1.1.1", 4000);

TEST(TsiFilterTest, EmptyAcceptsNothing) {
    TSIFilter f;
    EXPECT_FALSE(f.is_valid(kAny, 0));
    EXPECT_FALSE(f.is_valid(kFrom1, 5));
}

TEST(TsiFilterTest, EntryWithoutSourceAcceptsEverySource) {
    TSIFilter f;
    f.add(kAny, 5);
    EXPECT_TRUE(f.is_valid(kFrom1, 5));
    EXPECT_TRUE(f.is_valid(kAny, 5));
    EXPECT_FALSE(f.is_valid(kFrom1, 6));
    // Leaving out the source widens nothing else: port 4001 still fails against 4000.
    EXPECT_FALSE(f.is_valid(UDPEndpoint("10.0.0.1", "239.1.1.1", 4001), 5));
}

TEST(TsiFilterTest, EntryWithSourceAcceptsOnlyThatSource) {
    TSIFilter f;
    f.add(kFrom1, 5);
    EXPECT_TRUE(f.is_valid(kFrom1, 5));
    EXPECT_FALSE(f.is_valid(kFrom2, 5));
    // The wildcard works one way: a query without a source does not match an entry that names one.
    EXPECT_FALSE(f.is_valid(kAny, 5));
}

// The count goes 2, 1, stays 1 after the unmatched removal, then reaches 0, and only then is the
// TSI forgotten.
TEST(TsiFilterTest, ReferenceCounted) {
    TSIFilter f;
    f.add(kAny, 5);
    f.add(kAny, 5);
    f.remove(kAny, 5);
    EXPECT_TRUE(f.is_valid(kAny, 5));
    // Removal needs the exact endpoint, although is_valid would accept kFrom2 through the entry
    // without a source.
    f.remove(kFrom2, 5);  // not there: nothing changes
    EXPECT_TRUE(f.is_valid(kAny, 5));
    f.remove(kAny, 5);
    EXPECT_FALSE(f.is_valid(kAny, 5));
    EXPECT_FALSE(f.contains_tsi(5));
    f.remove(kAny, 5);  // TSI absent: nothing happens
    EXPECT_TRUE(f.empty());
}

TEST(TsiFilterTest, BypassMatchesTheExactEndpoint) {
    TSIFilter f;
    f.add_endpoint_bypass(kAny);
    // Unlike a TSI entry, a bypass without a source does not cover endpoints that have one.
    EXPECT_FALSE(f.is_valid(kFrom1, 1));
    EXPECT_TRUE(f.is_valid(kAny, 1));
    EXPECT_TRUE(f.is_valid(kAny, 77));
    f.add_endpoint_bypass(kAny);
    f.remove_endpoint_bypass(kAny);
    EXPECT_TRUE(f.is_valid(kAny, 1));
    f.remove_endpoint_bypass(kAny);
    EXPECT_FALSE(f.is_valid(kAny, 1));
    // One removal too many must leave the filter empty.
    f.remove_endpoint_bypass(kAny);
    EXPECT_TRUE(f.empty());
}

TEST(UdpEndpointTest, EqualityHashAndJson) {
    EXPECT_EQ(kAny, UDPEndpoint(std::nullopt, "239.1.1.1", 4000));
    EXPECT_NE(kAny, kFrom1);
    std::unordered_set<UDPEndpoint> set{kAny, kFrom1, UDPEndpoint(std::nullopt, "239.1.1.1", 4000)};
    // Equal endpoints must hash alike, or the repeated one would be kept as a third element.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(kAny.to_json(), R"({"source_address":null,"destination_group_address":"239.1.1.1","port":4000})");
    EXPECT_EQ(kFrom1.to_json(),
              R"({"source_address":"10.0.0.1","destination_group_address":"239.1.1.1","port":4000})");
}

}  // namespace
}  // namespace flute
