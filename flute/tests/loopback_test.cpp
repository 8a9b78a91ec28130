// Whole sessions sent with the library's own sending pieces (content encoding, encryption, FEC
// encoders, FDT writer, ALC packet builder) and received by the multi-session receiver, for every
// FEC scheme, in order, shuffled, with losses and with duplicates; every object's bytes, end
// state and the listener calls are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "common/src/log.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace {

using namespace flute;
using namespace rxtest;

// The initialiser runs for its effect before the tests. Only the presence of the variable counts,
// so setting it to an empty value also leaves the log on.
const bool kQuietLoopback = [] {
    if (!std::getenv("SKERROW_LOG")) common::log::set_filter("off");
    return true;
}();

// The values index kOrderNames in loopback_name(), so both lists must keep the same order.
enum class Order { InOrder, Shuffled, Lossy, Duplicated, FdtLast };

// One sender setup. sub_blocks comes last and defaults to 1, so rows without sub-blocks leave it
// out.
struct Scheme {
    const char* name;
    FECEncodingID id;
    std::uint16_t e;
    std::uint16_t b;
    std::uint16_t parity;
    std::uint8_t sub_blocks = 1;
};

// Rows are picked by index, both by the test parameter and by InterleavedSessions, which uses 0, 2
// and 4 for NoCode, RS28 and RaptorQ. Moving rows changes what that test covers without breaking
// the build.
const Scheme kSchemes[] = {
    {"NoCode", FECEncodingID::NoCode, 128, 8, 0},
    {"Raptor", FECEncodingID::Raptor, 128, 16, 8},
    {"RS28", FECEncodingID::ReedSolomonGF28, 128, 12, 6},
    {"RS28UnderSpecified", FECEncodingID::ReedSolomonGF28UnderSpecified, 128, 12, 6},
    {"RaptorQ", FECEncodingID::RaptorQ, 128, 16, 8},
    {"RaptorSubBlocks", FECEncodingID::Raptor, 128, 16, 8, 2},
    {"RaptorQSubBlocks", FECEncodingID::RaptorQ, 128, 16, 8, 2},
};

// The FDT packets are kept apart from those of the objects so that schedule() can place them
// first, last or anywhere.
struct Sent {
    std::unique_ptr<SessionBuilder> session;
    std::vector<std::vector<std::uint8_t>> fdt;
};

Sent build_session(const Scheme& s, std::uint64_t tsi) {
    Sent out;
    out.session = std::make_unique<SessionBuilder>(tsi, make_oti(s.id, s.e, s.b, s.parity, s.sub_blocks));
    auto& b = *out.session;
    std::uint32_t seed = 1;
    // The seed goes up with each object, so every object has its own repeatable content and a swap
    // between two of them shows.
    auto spec = [&](u128 toi, std::size_t size, Cenc cenc, std::optional<Algorithm> alg) {
        ObjectSpec o;
        o.toi = toi;
        o.content_location = "http://nip.example/obj" + u128_to_decimal(toi) + ".bin";
        o.content = random_bytes(size, seed++);
        o.cenc = cenc;
        o.encryption = alg;
        o.with_md5 = true;
        return o;
    };
    // Objects 1 to 4 go through each content encoding, 5 to 8 through the ciphers, with 6 both
    // compressed and encrypted. Objects 8 and 9 are only 20 and 10 bytes long, for blocks with
    // very few source symbols.
    b.add(spec(1, 5000, Cenc::Null, std::nullopt));
    b.add(spec(2, 7000, Cenc::Gzip, std::nullopt));
    b.add(spec(3, 6000, Cenc::Deflate, std::nullopt));
    b.add(spec(4, 6500, Cenc::Zlib, std::nullopt));
    b.add(spec(5, 4000, Cenc::Null, Algorithm::AESGCM128));
    b.add(spec(6, 9000, Cenc::Gzip, Algorithm::ChaCha20Poly1305));
    b.add(spec(7, 3000, Cenc::Null, Algorithm::XChaCha20Poly1305));
    b.add(spec(8, 20, Cenc::Null, Algorithm::AESGCM256));
    auto tiny = spec(9, 10, Cenc::Null, std::nullopt);
    b.add(tiny);
    // Under FdtLast all packets of this object come before the parameters needed to decode them,
    // so the receiver has to hold them until the FDT is there.
    auto outband = spec(10, 4500, Cenc::Deflate, std::nullopt);
    outband.inband_fti = false;  // FEC parameters only in the FDT
    outband.inband_cenc = false;
    b.add(outband);
    // Built after the last add(), once all ten objects are known. The time passed is an hour past
    // t0(), where the test's clock starts, and that clock moves 1 ms per packet.
    out.fdt = b.fdt_packets(1, t0() + std::chrono::hours(1));
    return out;
}

// Turns a session into one list of packets in arrival order. Losses are taken block by block,
// before the blocks are mixed, because the repair budget belongs to a block.
std::vector<std::vector<std::uint8_t>> schedule(const Sent& sent, const Scheme& s, Order order, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<std::uint8_t>> all;
    for (const auto& p : sent.fdt) all.push_back(p);
    for (const auto& o : sent.session->objects) {
        for (const auto& block : o.block_packets) {
            // A copy of the block's indices into o.packets, so shuffling and cutting it leaves the
            // session untouched.
            std::vector<std::size_t> idx = block;
            if (order == Order::Lossy && s.parity > 0) {
                // Drop fewer symbols than the block's repair symbols: FEC alone must rebuild it.
                std::shuffle(idx.begin(), idx.end(), rng);
                // Fountain codes get a few symbols above K: decoding from exactly K may fail by design.
                const std::size_t keep_extra = s.id == FECEncodingID::Raptor || s.id == FECEncodingID::RaptorQ ? 5 : 0;
                // Raptor and RaptorQ drop 8 - 5 = 3 packets. RS28 drops all 6, so a block of 12
                // source and 6 repair packets keeps exactly 12. The cap leaves at least one
                // packet, and both conditions keep the unsigned subtractions from wrapping.
                std::size_t drop = std::min<std::size_t>(s.parity > keep_extra ? s.parity - keep_extra : 0,
                                                         idx.size() > 1 ? idx.size() - 1 : 0);
                idx.resize(idx.size() - drop);
            }
            for (auto i : idx) all.push_back(o.packets[i]);
        }
    }
    switch (order) {
        case Order::InOrder: break;
        // The FDT packets lie at the front; rotating by their count puts them at the end and keeps
        // the order within both parts.
        case Order::FdtLast: std::rotate(all.begin(), all.begin() + long(sent.fdt.size()), all.end()); break;
        case Order::Shuffled: std::shuffle(all.begin(), all.end(), rng); break;
        case Order::Lossy:
            std::shuffle(all.begin(), all.end(), rng);
            if (s.parity == 0) {
                // Without repair symbols a carousel repeat fills the gaps: a lossy first round,
                // then a whole second round.
                std::vector<std::vector<std::uint8_t>> first;
                for (auto& p : all) {
                    // Loses about a quarter of the packets, those of the FDT included.
                    if (rng() % 4 != 0) first.push_back(p);
                }
                std::shuffle(all.begin(), all.end(), rng);
                // The second round is whole and in a new order, so whatever the first round lost
                // arrives by the end.
                first.insert(first.end(), all.begin(), all.end());
                all = std::move(first);
            }
            break;
        case Order::Duplicated: {
            // The copy is needed because a vector may not insert a range of its own elements:
            // growing it would invalidate the iterators being read.
            auto copy = all;
            all.insert(all.end(), copy.begin(), copy.end());
            std::shuffle(all.begin(), all.end(), rng);
            break;
        }
    }
    return all;
}

// The parameters are an index into kSchemes and an arrival order.
class Loopback : public ::testing::TestWithParam<std::tuple<int, Order>> {};

TEST_P(Loopback, EveryObjectArrivesWhole) {
    const Scheme& s = kSchemes[std::get<0>(GetParam())];
    const Order order = std::get<1>(GetParam());
    const std::uint64_t tsi = 77;
    Sent sent = build_session(s, tsi);

    auto rec = std::make_shared<Recorder>();
    // The receiving side needs the keys of the encrypted objects before their first packets
    // arrive.
    rec->keys = sent.session->keys;
    auto listener = std::make_shared<ListenerLog>();
    const UDPEndpoint ep(std::nullopt, "239.0.0.1", 3000);
    {
        // The receiver lives in an inner scope and is gone before the results are checked. The
        // recorder and the listener are shared, so they outlive it and keep whatever it reported.
        MultiReceiver mr(std::make_shared<RecordingBuilder>(rec), std::nullopt, false);
        mr.add_listener(listener);
        SystemTime now = t0();
        // The seed depends on the scheme alone, so every run of a case sees the same packets in
        // the same order.
        for (const auto& p : schedule(sent, s, order, 1234u + std::uint32_t(std::get<0>(GetParam())))) {
            auto r = mr.push(ep, p, now);
            ASSERT_TRUE(r.ok()) << r.error().debug();
            now += std::chrono::milliseconds(1);
        }
        // Checked before the close packet, so the objects must have finished through their own
        // packets and not through the end of the session.
        EXPECT_EQ(mr.nb_objects(), 0u);
        EXPECT_EQ(mr.nb_objects_error(), 0u);
        // Must carry the same endpoint and TSI as the data, as the two together identify the
        // session.
        ASSERT_TRUE(mr.push(ep, new_alc_pkt_close_session(0, tsi), now).ok());
        EXPECT_EQ(mr.nb_sessions(), 0u);
    }
    ASSERT_EQ(listener->events.size(), 2u);
    EXPECT_EQ(listener->events[0].first, "open");
    EXPECT_EQ(listener->events[1].first, "closed");
    EXPECT_EQ(listener->events[0].second, (ReceiverEndpoint{ep, tsi}));
    // One FDT is reported even where its packets arrive twice.
    EXPECT_EQ(rec->fdts.size(), 1u);

    for (const auto& o : sent.session->objects) {
        const auto got = rec->find(o.spec.toi);
        ASSERT_TRUE(got) << "toi " << u128_to_decimal(o.spec.toi);
        // Compared with the content before encoding and encryption, so FEC decoding, decryption
        // and decompression all have to be right.
        EXPECT_EQ(got->data, o.spec.content) << "toi " << u128_to_decimal(o.spec.toi);
        ASSERT_FALSE(got->calls.empty());
        EXPECT_EQ(got->calls.back(), "complete") << "toi " << u128_to_decimal(o.spec.toi);
        // Exactly one open and one complete: packets that come after completion must not start the
        // object again.
        EXPECT_EQ(std::count(got->calls.begin(), got->calls.end(), "open"), 1);
        EXPECT_EQ(std::count(got->calls.begin(), got->calls.end(), "complete"), 1);
        EXPECT_EQ(std::count(got->calls.begin(), got->calls.end(), "error"), 0);
        EXPECT_EQ(got->meta.content_location, o.spec.content_location);
        EXPECT_EQ(got->meta.transfer_length, o.transfer_length);
        EXPECT_EQ(got->meta.cenc, o.spec.cenc);
        // Writes come in block order.
        EXPECT_TRUE(std::is_sorted(got->write_sbns.begin(), got->write_sbns.end()));
    }
    // One factory call per object: repeats of completed objects are ignored.
    EXPECT_EQ(rec->objects.size(), sent.session->objects.size());
}

// Test names must be unique and free of characters such as hyphens and spaces, so the names in
// kSchemes have to be plain words.
std::string loopback_name(const ::testing::TestParamInfo<std::tuple<int, Order>>& info) {
    static const char* const kOrderNames[] = {"InOrder", "Shuffled", "Lossy", "Duplicated", "FdtLast"};
    return std::string(kSchemes[std::get<0>(info.param)].name) + "_" + kOrderNames[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(AllSchemes, Loopback,
                         ::testing::Combine(::testing::Range(0, int(std::size(kSchemes))),
                                            ::testing::Values(Order::InOrder, Order::FdtLast, Order::Shuffled,
                                                              Order::Lossy, Order::Duplicated)),
                         loopback_name);

// Several sessions on one receiver: two TSIs on one endpoint, one TSI on two ports, and a
// compressed FDT; each session's objects reach the same factory and the listeners hear each
// session once.
TEST(LoopbackMulti, InterleavedSessions) {
    auto rec = std::make_shared<Recorder>();
    auto listener = std::make_shared<ListenerLog>();
    MultiReceiver mr(std::make_shared<RecordingBuilder>(rec), std::nullopt, false);
    mr.add_listener(listener);
    std::vector<std::pair<UDPEndpoint, std::vector<std::uint8_t>>> all;
    std::vector<std::vector<std::uint8_t>> expect;
    const UDPEndpoint a(std::nullopt, "239.0.0.1", 3000), b(std::nullopt, "239.0.0.1", 3001);
    struct S {
        UDPEndpoint ep;
        std::uint64_t tsi;
        int scheme;
    };
    // The first two share an endpoint and the first and third share a TSI, so a receiver telling
    // sessions apart by only one of the two would merge them.
    const S sessions[] = {{a, 1, 0}, {a, 2, 4}, {b, 1, 2}};
    std::uint32_t seed = 100;
    for (const auto& s : sessions) {
        SessionBuilder sb(s.tsi, make_oti(kSchemes[s.scheme].id, 100, 10, kSchemes[s.scheme].parity));
        ObjectSpec o;
        // The same TOI in all three sessions, so objects have to be kept apart by session as well.
        o.toi = 42;
        o.content_location = "file" + std::to_string(seed);
        o.content = random_bytes(3000, seed++);
        o.cenc = Cenc::Gzip;
        sb.add(o);
        expect.push_back(o.content);
        // The packets are copied into the list, since the builder is gone at the end of each
        // round.
        for (auto& p : sb.fdt_packets(5, t0() + std::chrono::hours(1), 100, Cenc::Gzip)) all.emplace_back(s.ep, p);
        for (auto& p : sb.objects[0].packets) all.emplace_back(s.ep, p);
    }
    std::mt19937 rng(9);
    // Mixes the sessions and also puts object packets ahead of the FDT that describes them.
    std::shuffle(all.begin(), all.end(), rng);
    for (const auto& [ep, p] : all) ASSERT_TRUE(mr.push(ep, p, t0()).ok());
    ASSERT_EQ(rec->objects.size(), 3u);
    for (const auto& r : rec->objects) {
        EXPECT_EQ(r->calls.back(), "complete");
        // The order in which objects are created depends on the shuffle, so each result is looked
        // up among all expected contents.
        EXPECT_NE(std::find(expect.begin(), expect.end(), r->data), expect.end());
    }
    EXPECT_EQ(rec->fdts.size(), 3u);
    // One event per session: no close packet is sent, so all three sessions are still open at the
    // end.
    EXPECT_EQ(listener->events.size(), 3u);
    EXPECT_EQ(mr.nb_sessions(), 3u);
}

}  // namespace
