#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "src/receiver/tokenbucket.hpp"
#include "src/receiver/ts/tsfilegenerator.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::receiver {
namespace {

using namespace testing;
using namespace std::chrono;
using ts::TSFileGenerator;

// Ten packets (or `n`), one datagram each (a 40-byte datagram per aligned section).
Bytes ten_packet_file(std::vector<Bytes>* datagrams = nullptr, int n = 10) {
    TsWriter w(0x0401);
    Bytes out;
    for (int i = 0; i < n; ++i) {
        Bytes dg = ipv4_udp({10, 0, 0, 1}, {239, 0, 0, 1}, 5000, Bytes(12, std::uint8_t(i)));
        if (datagrams) datagrams->push_back(dg);
        auto p = w.packets({mpe_section(dg)}, false);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(ReceiverTokenBucket, RefillRoundsUpAndCaps) {
    common::log::Capture cap;
    FakeClock clock;
    TokenBucket b(1'504'000, clock.now());
    clock.advance(nanoseconds(1));
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == 1);  // ceiling of 0.001504
    clock.advance(milliseconds(1));
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == 1 + 1504);
    EXPECT_TRUE(b.try_take(1505));
    EXPECT_FALSE(b.try_take(1));
    EXPECT_EQ(b.wait_for(1504), milliseconds(1));
    clock.advance(seconds(5));
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == TokenBucket::kCapacity);
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "however max is 1504000 tokens"));
}

// A rate no sleep slice can pace overflows the bucket at every refill: the warning is said once
// a second at most, with the count of those not said.
TEST(ReceiverTokenBucket, OverflowWarningsAreLimited) {
    common::log::Capture cap;
    FakeClock clock;
    TokenBucket b(1'000'000'000'000ull, clock.now());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20'000; ++i) {
        clock.advance(milliseconds(1));
        b.refill(clock.now());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    std::size_t lines = 0;
    for (const auto& r : cap.records()) lines += r.message.find("however max is") != std::string::npos;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 1 + std::size_t(duration_cast<seconds>(took).count()));
}

TEST(ReceiverTokenBucket, ClockSteppingBackCountsAsNoTime) {
    FakeClock clock;
    TokenBucket b(15'040, clock.now());
    clock.advance(seconds(1));
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == 15'040);
    clock.advance(-hours(2));
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == 15'040);
    clock.advance(milliseconds(100));  // time moves on from the new reference
    b.refill(clock.now());
    EXPECT_TRUE(b.tokens() == 15'040 + 1'504);
}

TEST(ReceiverTsFile, RefusesZeroBitrateAndMissingFile) {
    TempFile f("zero.ts", ten_packet_file());
    auto z = TSFileGenerator::create(f.path(), 0, false);
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error().kind, common::IoErrorKind::InvalidInput);
    EXPECT_EQ(TSFileGenerator::create("/nonexistent/x.ts", 1000, false).error().kind, common::IoErrorKind::NotFound);
}

struct Run {
    std::vector<Bytes> datagrams;
    std::vector<SystemTime> times;  // of each datagram
    int calls = 0;
    std::optional<common::IoError> end;  // the answer that ended the input, if any
    int restarts = 0;                    // passes ended, each followed by reset() as the receive loop does
};

// Calls next_packet until `n` datagrams, the end of the input or `max_calls` calls; `between`
// runs before every call.
Run pull(TSFileGenerator& g, std::size_t n, int max_calls, const std::function<void()>& between = {}) {
    Run r;
    while (r.datagrams.size() < n && r.calls < max_calls) {
        ++r.calls;
        if (between) between();
        auto p = g.next_packet();
        if (p.ok()) {
            r.datagrams.emplace_back(p->data.begin(), p->data.end());
            r.times.push_back(p->time);
            EXPECT_EQ(p->link, LinkLayer::RawIp);
        } else if (p.error().kind == common::IoErrorKind::ConnectionReset) {
            ++r.restarts;
            EXPECT_TRUE(g.reset().ok());
        } else if (p.error().kind != common::IoErrorKind::TimedOut) {
            r.end = p.error();
            break;
        } else {
            EXPECT_EQ(p.error().message, "Continue");
        }
    }
    return r;
}

TEST(ReceiverTsFile, PacedByTheBitrate) {
    // 15,040 bit/s is 10 packets a second: ten packets take about one second of (virtual) time.
    std::vector<Bytes> expected;
    TempFile f("paced.ts", ten_packet_file(&expected));
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 15'040, false, clock);
    ASSERT_TRUE(g.ok());
    const SystemTime start = clock.now();
    auto r = pull(**g, 10, 1000);
    ASSERT_EQ(r.datagrams.size(), 10u);
    EXPECT_EQ(r.datagrams[0], expected[0]);  // datagram bytes run to the end of the section data
    EXPECT_EQ(r.datagrams[9], expected[9]);
    const auto took = clock.now() - start;
    EXPECT_GE(took, milliseconds(990));
    EXPECT_LE(took, milliseconds(1010));
    for (auto s : clock.sleeps) EXPECT_GE(s, milliseconds(1));
    EXPECT_EQ((*g)->get_stat().position, 1880u);
    EXPECT_EQ((*g)->get_stat().last_packet_time, r.times.back());  // the last one's, on the stream's time
    EXPECT_EQ(r.times.back(), start + seconds(1));
}

TEST(ReceiverTsFile, EndWithoutLoopEndsTheInput) {
    TempFile f("end.ts", ten_packet_file());
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 1'504'000, false, clock);
    auto r = pull(**g, 11, 100000);
    ASSERT_EQ(r.datagrams.size(), 10u);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->kind, common::IoErrorKind::UnexpectedEof);
    EXPECT_EQ(r.end->message, "End of file reached");
    const auto& st = (*g)->get_stat();
    EXPECT_EQ(st.status, PackerReaderStatus::Stopped);
    EXPECT_FALSE(st.error.has_value());
    EXPECT_EQ(st.position, 1880u);
    EXPECT_FALSE(st.loop_count.has_value());
    EXPECT_EQ(st.filesize, 1880u);
}

// A file without one whole packet is an input that cannot be read, looped or not: the reason is
// in the statistics and the file is not reopened over and over.
TEST(ReceiverTsFile, FileWithoutAWholePacketFails) {
    for (bool loop : {false, true}) {
        for (std::size_t size : {std::size_t{0}, std::size_t{100}}) {
            SCOPED_TRACE(std::to_string(size) + (loop ? " looped" : ""));
            common::log::Capture cap;
            TempFile f("short.ts", Bytes(size, 0x47));
            FakeClock clock;
            auto g = TSFileGenerator::create(f.path(), 1'504'000, loop, clock);
            auto r = pull(**g, 1, 100000);
            ASSERT_TRUE(r.end);
            EXPECT_EQ(r.end->kind, common::IoErrorKind::InvalidData);
            EXPECT_EQ(r.end->message, TSFileGenerator::kNoPacket);
            EXPECT_EQ((*g)->get_stat().status, PackerReaderStatus::Error);
            EXPECT_EQ((*g)->get_stat().error, std::string(TSFileGenerator::kNoPacket));
            EXPECT_FALSE(cap.contains(common::log::Level::Info, "Reset "));
        }
    }
}

TEST(ReceiverTsFile, LoopRewindsAndCounts) {
    common::log::Capture cap;
    std::vector<Bytes> expected;
    TempFile f("loop.ts", ten_packet_file(&expected));
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 1'504'000, true, clock);
    auto r = pull(**g, 11, 100000);
    ASSERT_EQ(r.datagrams.size(), 11u);
    EXPECT_EQ(r.datagrams[10], expected[0]);
    // The end of a pass is told to the receive loop, which resets the source and tells the
    // receivers that the input starts over.
    EXPECT_EQ(r.restarts, 1);
    EXPECT_TRUE(cap.contains(common::log::Level::Info, "Reset " + f.path()));
    EXPECT_EQ((*g)->get_stat().loop_count, 1u);
    EXPECT_EQ((*g)->get_stat().position, 188u);
    EXPECT_EQ((*g)->get_stat().status, PackerReaderStatus::Running);
}

// A datagram's time is the stream's: the time reading began plus the bits read up to its last TS
// packet over the bitrate, over every pass of a looped file. The reading held up now and then (a
// busy machine) delays the datagrams but does not move their times, nor the reader's last packet
// time, which is the last datagram's.
TEST(ReceiverTsFile, DatagramTimesAreTheStreams) {
    TempFile f("times.ts", ten_packet_file());
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "held up" : "steady");
        FakeClock clock;
        const SystemTime start = clock.now();
        // 15,040 bit/s: one 188-byte packet every 100 ms.
        auto g = TSFileGenerator::create(f.path(), 15'040, true, clock);
        int call = 0;
        auto r = pull(**g, 25, 100000, [&] {
            if (holds && ++call % 7 == 0) clock.advance(std::chrono::milliseconds(600));
        });
        ASSERT_EQ(r.times.size(), 25u);
        EXPECT_EQ(r.restarts, 2);
        for (std::size_t i = 0; i < r.times.size(); ++i) {
            EXPECT_EQ(r.times[i] - start, std::chrono::milliseconds(100) * (i + 1)) << "datagram " << i;
        }
        EXPECT_EQ((*g)->get_stat().last_packet_time, r.times.back());
    }
}

// The last packet time is when a datagram was last handed on: null packets after the content
// (a stream gone quiet) leave it there.
TEST(ReceiverTsFile, LastPacketTimeStopsWithTheDatagrams) {
    Bytes file = ten_packet_file();
    Bytes null_packet(188, 0xff);
    null_packet[0] = 0x47;
    null_packet[1] = 0x1f;
    null_packet[3] = 0x10;
    for (int i = 0; i < 20; ++i) file.insert(file.end(), null_packet.begin(), null_packet.end());
    TempFile f("quiet.ts", file);
    FakeClock clock;
    // One packet every 100 ms.
    auto g = TSFileGenerator::create(f.path(), 15'040, false, clock);
    auto r = pull(**g, 11, 100000);
    ASSERT_EQ(r.datagrams.size(), 10u);
    ASSERT_TRUE(r.end);
    const SystemTime last = *(*g)->get_stat().last_packet_time;
    EXPECT_GE(clock.now() - last, milliseconds(1900));
}

TEST(ReceiverTsFile, TrailingPartialPacketIsEndOfFile) {
    Bytes file = ten_packet_file();
    file.resize(1000);  // five packets and 60 bytes
    TempFile f("partial.ts", file);
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 1'504'000, false, clock);
    auto r = pull(**g, 10, 2000);
    EXPECT_EQ(r.datagrams.size(), 5u);
    EXPECT_EQ((*g)->get_stat().position, 940u);
    EXPECT_EQ((*g)->get_stat().status, PackerReaderStatus::Stopped);
}

// A packet whose sync byte is broken is skipped and counted; reading goes on in step with the
// next one and the input stays Running (it is read, with bytes skipped).
TEST(ReceiverTsFile, BadSyncBytesAreSkippedAndCounted) {
    Bytes file = ten_packet_file();
    file[188 * 2] = 0x00;
    file[188 * 5] = 0x00;
    TempFile f("sync.ts", file);
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 1'504'000, false, clock);
    common::log::Capture cap;
    auto r = pull(**g, 10, 2000);
    EXPECT_EQ(r.datagrams.size(), 8u);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->kind, common::IoErrorKind::UnexpectedEof);
    const auto& st = (*g)->get_stat();
    EXPECT_EQ(st.status, PackerReaderStatus::Stopped);
    EXPECT_EQ(st.skipped_bytes, 2u * 188);
    EXPECT_EQ(st.position, 1880u);
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "No TS packet at byte 376 of " + f.path()));
}

// Slips in a file of 188- or 204-byte packets after stray bytes: every datagram whose packet no
// slip touched is handed out, the skipped bytes are counted, and the stream's time runs over
// every byte of the file. (Slips closer together, or to the start, than the four packets a lock
// looks at may cost the packets between them.)
TEST(ReceiverTsFile, ResynchronisesAfterSlips) {
    struct Case {
        const char* name;
        std::size_t packet;  // 188 or 204
        std::size_t stray;   // bytes before the first packet
        int insert_at;       // packet a byte is inserted in (-1: none)
        int remove_at;       // packet a byte is removed from (-1: none)
        std::size_t lost;    // datagrams lost
    } cases[] = {
        {"aligned", 188, 0, -1, -1, 0},
        {"stray bytes first", 188, 400, -1, -1, 0},
        {"a byte inserted", 188, 0, 6, -1, 1},
        {"a byte removed", 188, 0, -1, 9, 1},
        {"both, after stray bytes", 188, 150, 6, 12, 2},
        {"204-byte packets", 204, 0, -1, -1, 0},
        {"204-byte packets, stray bytes and slips", 204, 400, 5, 11, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> expected;
        const int n = 18;
        const Bytes clean = ten_packet_file(&expected, n);
        Bytes file;
        for (std::size_t i = 0; i < c.stray; ++i) file.push_back(std::uint8_t(i % 3 == 0 ? 0x47 : i * 37));
        std::size_t removed = 0, inserted = 0;
        for (int p = 0; p < n; ++p) {
            Bytes pkt(clean.begin() + p * 188, clean.begin() + (p + 1) * 188);
            pkt.resize(c.packet, 0xA5);  // Reed-Solomon parity stand-in
            if (p == c.insert_at) {
                pkt.insert(pkt.begin() + 100, 0x47);
                ++inserted;
            }
            if (p == c.remove_at) {
                pkt.erase(pkt.begin() + 50);
                ++removed;
            }
            file.insert(file.end(), pkt.begin(), pkt.end());
        }
        TempFile f("slips.ts", file);
        FakeClock clock;
        const SystemTime start = clock.now();
        auto g = TSFileGenerator::create(f.path(), 1'504'000, false, clock);
        auto r = pull(**g, n + 1, 100000);
        ASSERT_TRUE(r.end);
        std::vector<Bytes> want;
        for (int p = 0; p < n; ++p) {
            if (p != c.insert_at && p != c.remove_at) want.push_back(expected[p]);
        }
        EXPECT_EQ(r.datagrams, want);
        EXPECT_EQ(expected.size() - r.datagrams.size(), c.lost);
        const auto& st = (*g)->get_stat();
        EXPECT_EQ(st.status, PackerReaderStatus::Stopped);
        EXPECT_EQ(st.skipped_bytes, c.stray + c.lost * c.packet + inserted - removed);
        EXPECT_EQ(st.position, file.size());
        // 1,504,000 bit/s: a byte every 5.319... µs; the last datagram ends the file.
        ASSERT_FALSE(r.times.empty());
        EXPECT_EQ(r.times.back() - start, std::chrono::nanoseconds(file.size() * 8 * 1'000'000'000ull / 1'504'000));
    }
}

// A stream whose every section breaks its continuity: the error is said once a second at most,
// with the count of those not said, while the reading goes on.
TEST(ReceiverTsFile, PerPacketErrorsAreLimited) {
    TsWriter w(0x0401);
    Bytes file;
    for (int i = 0; i < 2000; ++i) {
        const Bytes p = w.packets({mpe_section(ipv4_udp({10, 0, 0, 1}, {239, 0, 0, 1}, 5000, Bytes(300, 1)))}, false);
        file.insert(file.end(), p.begin(), p.end());
    }
    // Each section spans two packets: with every counter 0, each breaks at its second.
    for (std::size_t off = 0; off < file.size(); off += 188) file[off + 3] &= 0xf0;
    TempFile f("cc.ts", file);
    FakeClock clock;
    auto g = TSFileGenerator::create(f.path(), 1'000'000'000, false, clock);
    common::log::Capture cap;
    const auto start = std::chrono::steady_clock::now();
    auto r = pull(**g, 10'000, 1'000'000);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.end);
    EXPECT_EQ((*g)->get_stat().position, file.size());
    std::size_t lines = 0;
    for (const auto& rec : cap.records()) lines += rec.message.find("Discontinuty") != std::string::npos;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 1 + std::size_t(duration_cast<seconds>(took).count()));
}

// Datagrams of the sizes a broadcast carries (up to 1,480 bytes), as TS files: in one section each
// or spread over several (sections of 60 bytes, two sections), each section starting its own
// packets or all packed back to back, with a null packet after every packet from the first, or
// with packets dropped. Every datagram whose packets all came is handed on byte for byte. A
// section that lost some of its bytes with a packet is broken: counted in `bad_sections`, and the
// bytes of its datagram's sections that the file holds in `skipped_bytes`; one that lay wholly in
// lost packets leaves no trace but the counter (its datagram's other sections are counted as
// skipped). Nothing else is skipped.
TEST(ReceiverTsFile, DatagramsOverSectionsWithNullsAndLostPackets) {
    enum class Split { One, Sixty, Two };
    constexpr std::size_t kLast = ~std::size_t{0};  // the file's last packet
    struct Case {
        const char* name;
        Split split;
        bool packed;
        bool nulls;                       // a null packet after every packet
        std::vector<std::size_t> drops;   // packets lost, in the order written
    } cases[] = {
        {"one section each", Split::One, false, false, {}},
        {"one section each, a null packet after every packet", Split::One, false, true, {}},
        {"one section each, packed, nulls", Split::One, true, true, {}},
        {"sections of 60 bytes", Split::Sixty, false, false, {}},
        {"sections of 60 bytes, packed", Split::Sixty, true, false, {}},
        {"sections of 60 bytes, packed, nulls", Split::Sixty, true, true, {}},
        {"two sections", Split::Two, false, false, {}},
        {"two sections, packed, nulls", Split::Two, true, true, {}},
        // First, middle and last packets of sections, runs of them, the file's last.
        {"packets dropped inside sections", Split::One, false, false, {3, 9, 10, 11, 19, 25, 33, 40, 41, 58, 77, kLast}},
        {"packets dropped inside sections, nulls", Split::One, false, true, {2, 12, 13, 30, 45, 61, 62, 63, 64, 80}},
        {"packets dropped inside packed sections", Split::One, true, false, {4, 10, 11, 20, 29, 37, 38, 50, 60, kLast}},
        {"packets dropped in two sections", Split::Two, false, false, {3, 9, 10, 20, 33, 51, 52, 70}},
        {"packets dropped in packed sections of 60 bytes", Split::Sixty, true, true, {5, 14, 15, 30, 44, 66, 67, 68}},
    };
    // Sizes a broadcast carries: full 1,480-byte datagrams and smaller ones.
    std::vector<Bytes> datagrams;
    for (std::size_t i = 0; i < 20; ++i) {
        const std::size_t payload = i % 3 == 0 ? 1452 : 40 + (i * 197) % 1400;
        Bytes p(payload);
        for (std::size_t k = 0; k < payload; ++k) p[k] = std::uint8_t(i * 31 + k);
        datagrams.push_back(ipv4_udp({10, 0, 0, 1}, {239, 0, 0, 1}, 5000, p, 17, std::uint16_t(i)));
    }
    const Bytes null_packet = TsWriter::raw_packet(0x1FFF, false, 0, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Per datagram its sections, and where each lies in all the sections written.
        std::vector<std::vector<Bytes>> tables;
        std::vector<Bytes> all;
        for (const auto& d : datagrams) {
            tables.push_back(c.split == Split::One     ? std::vector<Bytes>{mpe_section(d)}
                             : c.split == Split::Sixty ? mpe_sections(d, 60)
                                                       : mpe_sections(d, 16 + (d.size() + 1) / 2));
            if (c.split == Split::Two) {
                ASSERT_EQ(tables.back().size(), 2u);
            }
            all.insert(all.end(), tables.back().begin(), tables.back().end());
        }
        TsWriter w(0x0401, 5);
        const Bytes stream = w.packets(all, c.packed);
        const std::size_t n_packets = stream.size() / 188;
        ASSERT_EQ(w.carried.size(), n_packets);
        std::set<std::size_t> dropped;
        for (const std::size_t d : c.drops) dropped.insert(d == kLast ? n_packets - 1 : d);
        ASSERT_TRUE(dropped.empty() || *dropped.rbegin() < n_packets);
        // What the kept packets carry of the section at [from, to).
        const auto kept_of = [&](std::size_t from, std::size_t to) {
            std::size_t lost = 0;
            for (const std::size_t d : dropped) {
                const auto [a, b] = w.carried[d];
                if (a < to && from < b) lost += std::min(b, to) - std::max(a, from);
            }
            return to - from - lost;
        };
        std::vector<Bytes> want;
        std::uint64_t bad = 0, skipped = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            bool broken = false;
            std::size_t kept_bytes = 0;
            for (const auto& sec : tables[i]) {
                const std::size_t kept = kept_of(at, at + sec.size());
                at += sec.size();
                kept_bytes += kept;
                broken = broken || kept < sec.size();
                bad += kept > 0 && kept < sec.size();
            }
            if (broken) {
                skipped += kept_bytes;
            } else {
                want.push_back(datagrams[i]);
            }
        }
        Bytes file;
        for (std::size_t k = 0; k < n_packets; ++k) {
            if (!dropped.count(k)) file.insert(file.end(), stream.begin() + std::ptrdiff_t(k * 188), stream.begin() + std::ptrdiff_t((k + 1) * 188));
            if (c.nulls) file.insert(file.end(), null_packet.begin(), null_packet.end());
        }
        TempFile f("sections.ts", file);
        FakeClock clock;
        auto g = TSFileGenerator::create(f.path(), 100'000'000, false, clock);
        ASSERT_TRUE(g.ok());
        const auto r = pull(**g, datagrams.size() + 1, 1'000'000);
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->kind, common::IoErrorKind::UnexpectedEof);
        EXPECT_EQ(r.datagrams.size(), want.size());
        EXPECT_TRUE(r.datagrams == want) << "a datagram changed";
        const auto& st = (*g)->get_stat();
        EXPECT_EQ(st.bad_sections, bad);
        EXPECT_EQ(st.skipped_bytes, skipped);
        EXPECT_EQ(st.position, file.size());
    }
}

}  // namespace
}  // namespace skerrow::receiver
