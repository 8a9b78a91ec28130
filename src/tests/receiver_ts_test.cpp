#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "src/receiver/ts/tsframer.hpp"
#include "src/receiver/ts/tsmpe.hpp"
#include "src/receiver/ts/tspkt.hpp"
#include "src/receiver/ts/tssection.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::receiver {
namespace {

using namespace testing;
using ts::TSPkt;
using ts::TsMpe;

Bytes datagram_of(std::size_t n, std::uint8_t seed) {
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = std::uint8_t(seed + i * 7);
    return d;
}

// Pushes every 188-byte packet and collects all datagrams (first and pending ones).
std::vector<Bytes> decap(TsMpe& mpe, const Bytes& stream, std::vector<std::array<std::uint8_t, 6>>* macs = nullptr) {
    std::vector<Bytes> out;
    for (std::size_t off = 0; off + 188 <= stream.size(); off += 188) {
        auto pkt = TSPkt::create(std::span<const std::uint8_t>(stream.data() + off, 188));
        EXPECT_TRUE(pkt.ok());
        if (!pkt) continue;
        for (auto d = mpe.push_ts_packet(*pkt); d; d = mpe.pop_datagram()) {
            out.emplace_back(d->data.begin(), d->data.end());
            if (macs) macs->push_back(d->mac);
        }
    }
    return out;
}

TEST(ReceiverTsPkt, RefusesWrongSizeAndSync) {
    Bytes p = TsWriter::raw_packet(0x100, true, 0, {});
    EXPECT_TRUE(TSPkt::create(p).ok());
    for (std::size_t n : {187u, 189u}) {
        Bytes q(n, 0x47);
        auto r = TSPkt::create(q);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Invalid packet size");
        EXPECT_EQ(r.error().kind, common::IoErrorKind::InvalidData);
    }
    p[0] = 0x48;
    auto r = TSPkt::create(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid sync byte");
}

TEST(ReceiverTsPkt, HeaderFields) {
    Bytes p = TsWriter::raw_packet(0x1abc, true, 9, {}, 3);
    p[4] = 7;
    auto pkt = TSPkt::create(p);
    ASSERT_TRUE(pkt.ok());
    EXPECT_EQ(pkt->pid(), 0x1abc);
    EXPECT_EQ(pkt->continuity_counter(), 9);
    EXPECT_EQ(pkt->adaptation_field_control(), 3);
    EXPECT_TRUE(pkt->payload_unit_start_indicator());
    EXPECT_EQ(pkt->header_size(), 12u);
    const Bytes raw = TsWriter::raw_packet(0x20, false, 0, {}, 1);
    auto q = TSPkt::create(raw);
    EXPECT_EQ(q->header_size(), 4u);
    EXPECT_FALSE(q->payload_unit_start_indicator());
}

TEST(ReceiverTsSection, StartTest) {
    const Bytes sec = mpe_section(datagram_of(40, 1));
    Bytes payload = {0x00};
    payload.insert(payload.end(), sec.begin(), sec.end());
    struct Case {
        std::uint16_t pid;
        bool pusi;
        Bytes payload;
        bool starts;
    } cases[] = {
        {0x0201, true, payload, true},
        {0x0200, true, payload, false},  // PID never starting a section
        {0x0034, true, payload, false},
        {0x0201, false, payload, false},  // no start indicator
        {0x0201, true, Bytes{0x00, 0x00, 0x01, 0x3e}, false},  // PES start code
        {0x0201, true, Bytes{0x00, 0x42}, false},  // another table id
    };
    for (const auto& c : cases) {
        const Bytes raw = TsWriter::raw_packet(c.pid, c.pusi, 0, c.payload);
        auto pkt = TSPkt::create(raw);
        ASSERT_TRUE(pkt.ok());
        EXPECT_EQ(ts::TSSection::create(*pkt, 0x3e).has_value(), c.starts) << "pid " << c.pid;
    }
}

TEST(ReceiverTsMpe, SectionOverSixPacketsGivesItsDatagram) {
    // section_length 1000: 1003 section bytes in six packets; the datagram is bytes 12..998.
    const Bytes dg = datagram_of(1000 - 13, 3);
    const Bytes sec = mpe_section(dg);
    ASSERT_EQ(sec.size(), 1003u);
    TsWriter w(0x0201);
    const Bytes stream = w.packets({sec}, false);
    ASSERT_EQ(stream.size(), 6u * 188);
    TsMpe mpe;
    std::vector<std::array<std::uint8_t, 6>> macs;
    auto out = decap(mpe, stream, &macs);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Bytes(sec.begin() + 12, sec.end() - 4));
    EXPECT_EQ(macs[0], (std::array<std::uint8_t, 6>{0x01, 0x00, 0x5e, 0x00, 0x17, 0x0e}));
    EXPECT_EQ(mpe.locked_pid(), 0x0201);
}

TEST(ReceiverTsMpe, DatagramCompletesOnPacketWithLastCrcByte) {
    const Bytes sec = mpe_section(datagram_of(1000 - 13, 3));
    const Bytes stream = TsWriter(0x0201).packets({sec}, false);
    TsMpe mpe;
    for (std::size_t i = 0; i < 6; ++i) {
        auto pkt = TSPkt::create(std::span<const std::uint8_t>(stream.data() + i * 188, 188));
        EXPECT_EQ(mpe.push_ts_packet(*pkt).has_value(), i == 5) << i;
    }
}

TEST(ReceiverTsMpe, PackedSectionsAreAllRecovered) {
    // Small datagrams back to back: packets end one section and start the next, carry several,
    // and split section headers across packet boundaries.
    std::vector<Bytes> sections, expected;
    for (int i = 0; i < 60; ++i) {
        expected.push_back(datagram_of(20 + (i * 37) % 300, std::uint8_t(i)));
        sections.push_back(mpe_section(expected.back()));
    }
    TsMpe mpe;
    auto out = decap(mpe, TsWriter(0x0300).packets(sections, true));
    EXPECT_EQ(out, expected);
}

TEST(ReceiverTsMpe, TwoSectionTableIsOneDatagram) {
    const Bytes full = datagram_of(300, 9);
    // Each section has the whole header, MAC_address_4..1 included, then its share.
    const auto secs = mpe_sections(full, 16 + 150, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(secs.size(), 2u);
    TsMpe mpe;
    std::vector<std::array<std::uint8_t, 6>> macs;
    auto out = decap(mpe, TsWriter(0x0301).packets(secs, false), &macs);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], full);
    EXPECT_EQ(macs[0], (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(ReceiverTsMpe, TableMissingASectionDoesNotBlockTheNextOnes) {
    // Section 0 announces a second section that never comes; the next datagrams still come out.
    const Bytes lone = mpe_section(datagram_of(80, 1), {1, 2, 3, 4, 5, 6}, 0, 1);
    const Bytes next = mpe_section(datagram_of(90, 2));
    TsMpe mpe;
    auto out = decap(mpe, TsWriter(0x0301).packets({lone, next, next}, true));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], datagram_of(90, 2));
}

TEST(ReceiverTsMpe, LlcSnapSectionYieldsNothing) {
    common::log::Capture cap;
    TsMpe mpe;
    auto out = decap(mpe, TsWriter(0x0301).packets({mpe_section(datagram_of(50, 1), {}, 0, 0, true)}, false));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(cap.contains(common::log::Level::Info, "LLC/SNAP"));
}

TEST(ReceiverTsMpe, ContinuityCounters) {
    // 14, 15, 0, 1 is continuous; the first packet may carry any counter.
    const Bytes sec = mpe_section(datagram_of(500, 2));  // 3 packets
    TsMpe a;
    EXPECT_EQ(decap(a, TsWriter(0x0301, 14).packets({sec}, false)).size(), 1u);

    // A repeated counter is a discontinuity: the section is lost, and nothing comes until the
    // next section start.
    common::log::Capture cap;
    Bytes stream = TsWriter(0x0301, 3).packets({sec}, false);
    stream[188 + 3] = (stream[188 + 3] & 0xf0) | 3;  // second packet repeats counter 3
    TsMpe b;
    EXPECT_TRUE(decap(b, stream).empty());
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Discontinuty cc 3 != 4"));
    // The next section (a fresh start) decapsulates again.
    TsWriter w(0x0301, 7);
    EXPECT_EQ(decap(b, w.packets({sec}, false)).size(), 1u);
}

TEST(ReceiverTsMpe, SectionStartingInDiscontinuousPacketIsKept) {
    const Bytes first = mpe_section(datagram_of(400, 1));
    const Bytes second = mpe_section(datagram_of(60, 2));
    TsWriter w(0x0301);
    Bytes stream = w.packets({first}, false);
    stream.resize(188);  // the rest of the first section is lost
    TsWriter w2(0x0301, 9);  // and the counter jumps
    Bytes more = w2.packets({second}, false);
    stream.insert(stream.end(), more.begin(), more.end());
    TsMpe mpe;
    auto out = decap(mpe, stream);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], datagram_of(60, 2));
}

TEST(ReceiverTsMpe, AdaptationFieldLengths) {
    common::log::Capture cap;
    auto pkt_with_af = [](std::uint8_t len) {
        Bytes p = TsWriter::raw_packet(0x0301, false, 1, {}, 3);
        p[4] = len;
        return p;
    };
    // Start a section, then feed a packet with an adaptation field of 183 (accepted: header size
    // 188, no payload) and one of 184 (refused with header size 189).
    const Bytes sec = mpe_section(datagram_of(400, 1));
    Bytes stream = TsWriter(0x0301).packets({sec}, false);
    TsMpe mpe;
    auto first = TSPkt::create(std::span<const std::uint8_t>(stream.data(), 188));
    EXPECT_FALSE(mpe.push_ts_packet(*first));
    Bytes p183 = pkt_with_af(183);
    EXPECT_FALSE(mpe.push_ts_packet(*TSPkt::create(p183)));
    EXPECT_FALSE(cap.contains(common::log::Level::Error, "Invalid header size"));
    Bytes p184 = pkt_with_af(184);
    p184[3] = (p184[3] & 0xf0) | 2;
    EXPECT_FALSE(mpe.push_ts_packet(*TSPkt::create(p184)));
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "Invalid header size 189"));
}

TEST(ReceiverTsMpe, SecondPidIgnoredOnceLocked) {
    const Bytes a = TsWriter(0x0301).packets({mpe_section(datagram_of(50, 1))}, false);
    const Bytes b = TsWriter(0x0302).packets({mpe_section(datagram_of(50, 2))}, false);
    TsMpe mpe;
    EXPECT_EQ(decap(mpe, a).size(), 1u);
    EXPECT_TRUE(decap(mpe, b).empty());
    mpe.reset();
    EXPECT_EQ(decap(mpe, b).size(), 1u);
    EXPECT_EQ(mpe.locked_pid(), 0x0302);
}

// A stream at a constant rate fills its quiet moments with null packets (PID 0x1FFF), before the
// MPE PID is known, between sections and between the packets of one: they are skipped, and no
// continuity or other error is logged.
TEST(ReceiverTsMpe, NullPacketsAreSkipped) {
    common::log::Capture cap;
    const Bytes null_packet = TsWriter::raw_packet(0x1FFF, false, 0, {});
    TsWriter w(0x0301);
    const Bytes first = w.packets({mpe_section(datagram_of(400, 1))}, false);  // 3 packets
    const Bytes second = w.packets({mpe_section(datagram_of(60, 2))}, false);
    Bytes stream;
    const auto nulls = [&](int n) {
        for (int i = 0; i < n; ++i) stream.insert(stream.end(), null_packet.begin(), null_packet.end());
    };
    nulls(3);
    for (std::size_t off = 0; off < first.size(); off += 188) {
        stream.insert(stream.end(), first.begin() + static_cast<std::ptrdiff_t>(off),
                      first.begin() + static_cast<std::ptrdiff_t>(off + 188));
        nulls(2);
    }
    stream.insert(stream.end(), second.begin(), second.end());
    nulls(1);
    TsMpe mpe;
    const auto out = decap(mpe, stream);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], datagram_of(400, 1));
    EXPECT_EQ(out[1], datagram_of(60, 2));
    EXPECT_EQ(mpe.locked_pid(), 0x0301);
    for (const auto& r : cap.records()) EXPECT_LT(r.level, common::log::Level::Warn) << r.message;
}

TEST(ReceiverTsMpe, ShortSectionLengthIsNotCollected) {
    // section_length 5 cannot hold the header and CRC; the next start on the PID is taken.
    Bytes bad = {0x00, 0x3e, 0xb0, 0x05, 1, 2, 3, 4, 5};
    Bytes stream = TsWriter::raw_packet(0x0301, true, 0, bad);
    TsWriter w(0x0301, 1);
    auto good = w.packets({mpe_section(datagram_of(30, 4))}, false);
    stream.insert(stream.end(), good.begin(), good.end());
    TsMpe mpe;
    auto out = decap(mpe, stream);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], datagram_of(30, 4));
}

TEST(ReceiverTsMpe, GarbageNeverCrashes) {
    // Random packets on one PID with random start indicators and pointer fields.
    std::uint32_t x = 12345;
    auto rnd = [&] { return x = x * 1103515245u + 12345u, std::uint8_t(x >> 16); };
    TsMpe mpe;
    for (int i = 0; i < 3000; ++i) {
        Bytes payload(184);
        for (auto& b : payload) b = rnd();
        if (i % 3 == 0) payload[1] = 0x3e;
        Bytes p = TsWriter::raw_packet(0x0301, rnd() & 1, std::uint8_t(i), payload, std::uint8_t(1 + rnd() % 3));
        auto pkt = TSPkt::create(p);
        for (auto d = mpe.push_ts_packet(*pkt); d; d = mpe.pop_datagram()) EXPECT_LE(d->data.size(), 4096u * 256);
    }
}

TEST(ReceiverTsSection, Crc32IsTheMpeg2One) {
    const std::string check = "123456789";
    const auto bytes = [](const std::string& t) { return std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()); };
    EXPECT_EQ(ts::crc32_mpeg2(bytes(check)), 0x0376E6E7u);
    // Every length around the eight-byte steps, whole and continued from a split.
    std::mt19937 rng(3);
    for (std::size_t n = 0; n < 70; ++n) {
        Bytes b(n);
        for (auto& x : b) x = std::uint8_t(rng());
        EXPECT_EQ(ts::crc32_mpeg2(b), mpeg_crc32(b.data(), n)) << n;
        const std::size_t cut = n / 3;
        EXPECT_EQ(ts::crc32_mpeg2(std::span(b).subspan(cut), ts::crc32_mpeg2(std::span(b).first(cut))),
                  mpeg_crc32(b.data(), n))
            << n;
    }
}

// A datagram_section with section_syntax_indicator 0: a checksum in place of the CRC_32 (here
// the section's last 4 bytes as they come).
Bytes mpe_section_with_checksum(const Bytes& datagram) {
    Bytes s = mpe_section(datagram);
    s[1] = std::uint8_t(0x70 | (s[1] & 0x0f));  // syntax 0, private 1
    return s;
}

// A section whose CRC_32 fails is dropped and counted with its bytes; the sections around it come
// out unchanged. A section with a checksum goes on unchecked.
TEST(ReceiverTsMpe, SectionsFailingTheirCrcAreDroppedAndCounted) {
    struct Case {
        const char* name;
        bool checksum;
        std::size_t length;               // of the datagram
        std::optional<std::ptrdiff_t> flip;  // the byte changed (negative: from the end)
    } cases[] = {
        {"CRC_32 intact", false, 200, std::nullopt},
        {"CRC_32, a datagram byte", false, 200, 100},
        {"CRC_32, a MAC byte of the header", false, 200, 3},
        {"CRC_32, its own last byte", false, 200, -1},
        {"checksum, a partial last word", true, 203, std::nullopt},
        {"checksum, its own first byte", true, 201, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = datagram_of(90, 1), middle = datagram_of(c.length, 2), after = datagram_of(60, 3);
        Bytes bad = c.checksum ? mpe_section_with_checksum(middle) : mpe_section(middle);
        if (c.flip) bad[std::size_t(*c.flip < 0 ? std::ptrdiff_t(bad.size()) + *c.flip : *c.flip)] ^= 0x10;
        common::log::Capture cap;
        TsMpe mpe;
        const auto out = decap(mpe, TsWriter(0x0301).packets({mpe_section(before), bad, mpe_section(after)}, true));
        const auto drops = mpe.take_drops();
        if (!c.flip || c.checksum) {
            EXPECT_EQ(out, (std::vector<Bytes>{before, middle, after}));
            EXPECT_EQ(drops.bad_sections, 0u);
            EXPECT_EQ(drops.bytes, 0u);
        } else {
            EXPECT_EQ(out, (std::vector<Bytes>{before, after}));
            EXPECT_EQ(drops.bad_sections, 1u);
            EXPECT_EQ(drops.bytes, bad.size());
            EXPECT_TRUE(cap.contains(common::log::Level::Error, "fails its CRC_32"));
        }
        EXPECT_EQ(mpe.take_drops().bytes, 0u) << "taken once";
    }
}

// The two sections of a datagram split over a table (section_number 0 and 1).
std::vector<Bytes> two_sections(const Bytes& full, std::size_t split) {
    return {mpe_section(Bytes(full.begin(), full.begin() + std::ptrdiff_t(split)), {1, 2, 3, 4, 5, 6}, 0, 1),
            mpe_section(Bytes(full.begin() + std::ptrdiff_t(split), full.end()), {1, 2, 3, 4, 5, 6}, 1, 1)};
}

// A table that lost a section (it failed its check, or the stream was joined after it) gives no
// datagram, and its other sections never stand in for those of the next table.
TEST(ReceiverTsMpe, TableThatLostASectionLendsNothingToTheNext) {
    const Bytes a = datagram_of(300, 1), b = datagram_of(280, 2);
    auto ta = two_sections(a, 120);
    const auto tb = two_sections(b, 100);
    ta[0][20] ^= 1;
    {
        TsMpe mpe;
        const auto out = decap(mpe, TsWriter(0x0301).packets({ta[0], ta[1], tb[0], tb[1]}, true));
        EXPECT_EQ(out, std::vector<Bytes>{b});
        const auto drops = mpe.take_drops();
        EXPECT_EQ(drops.bad_sections, 1u);
        EXPECT_EQ(drops.bytes, ta[0].size() + ta[1].size());
    }
    {
        // Joined at the second section of a table.
        TsMpe mpe;
        EXPECT_EQ(decap(mpe, TsWriter(0x0301).packets({ta[1], tb[0], tb[1]}, false)), std::vector<Bytes>{b});
    }
}

// The first packet of a lock: taken when it is of the PID of one of the packets a lock looks at
// (a stream of MPE packets with null packets between), or when it starts the input; a sync byte
// by chance in stray bytes one packet before the real ones goes.
TEST(ReceiverTsFramer, FirstPacketOfALock) {
    const Bytes null_packet = TsWriter::raw_packet(0x1FFF, false, 0, {});
    struct Case {
        const char* name;
        Bytes before;     // bytes in front of the packets
        bool nulls;  // a null packet after every packet
    } cases[] = {
        {"at the start, nulls after every packet", {}, true},
        {"after stray bytes, nulls after every packet", Bytes(100, 0x11), true},
        {"after stray bytes", Bytes(100, 0x11), false},
        {"after a stray sync byte one packet before", [] {
             Bytes b(300, 0x11);
             b[300 - 188] = TSPkt::kSyncByte;
             return b;
         }(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TsWriter w(0x0301);
        std::vector<Bytes> packets;
        Bytes stream = c.before;
        for (int i = 0; i < 8; ++i) {
            packets.push_back(w.packets({mpe_section(datagram_of(100, std::uint8_t(i)))}, false));
            stream.insert(stream.end(), packets.back().begin(), packets.back().end());
            if (c.nulls) stream.insert(stream.end(), null_packet.begin(), null_packet.end());
        }
        ts::TsFramer framer;
        std::mt19937 rng(1);
        const Framed f = frame_in_pieces(framer, stream, rng, 3000);
        ASSERT_FALSE(f.overran);
        std::vector<Bytes> mpe;
        for (const auto& u : f.units) {
            if (u != null_packet) mpe.push_back(u);
        }
        EXPECT_EQ(mpe, packets);
        // What was skipped: the bytes in front, and none of the packets.
        EXPECT_EQ(f.skipped, c.before.size());
    }
}

// Streams of 188- or 204-byte packets after stray bytes, with slips (bytes inserted, bytes
// removed, a broken sync byte) at random places and read in random pieces: every packet handed
// out is one of the stream's, whole and in order; every packet but the two before a slip, its
// own and the one after is handed out (near the start, the packets a first lock needs are the
// exception); and the bytes are accounted for: packets, skipped, and less than a packet left at
// the end. (The packets' PIDs are random, so no packet is of its neighbour's PID: a stream of
// runs of one PID loses fewer.)
TEST(ReceiverTsFramer, FindsThePacketsAgainAfterSlips) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::size_t size = seed % 3 == 0 ? ts::TsFramer::kRsSize : TSPkt::kSize;
        const std::size_t n = 200;
        auto byte = [&] { return std::uint8_t(rng()); };
        std::vector<Bytes> packets(n);
        for (auto& p : packets) {
            p.resize(size);
            for (auto& b : p) b = byte();
            p[0] = TSPkt::kSyncByte;
        }
        // Slips on packets at least eight apart; what each may cost.
        std::set<std::size_t> may_lose;
        std::map<std::size_t, int> slip;  // packet → 0 insert, 1 remove, 2 broken sync byte
        for (std::size_t i = 3 + rng() % 8; i < n - 1; i += 8 + rng() % 40) {
            slip[i] = int(rng() % 3);
            for (std::size_t k = i - 2; k <= i + 1; ++k) may_lose.insert(k);
            // A first lock looks at five packets.
            if (i <= 5) {
                for (std::size_t k = 0; k < i; ++k) may_lose.insert(k);
            }
        }
        Bytes stream(rng() % 1000);
        may_lose.insert(0);  // the first packet of a lock, of a PID none of the next ones has
        for (auto& b : stream) b = byte();
        for (std::size_t i = 0; i < n; ++i) {
            Bytes p = packets[i];
            if (auto it = slip.find(i); it != slip.end()) {
                if (it->second == 0) {
                    // Not a whole number of packets: that reads as a broken sync byte.
                    std::size_t m = 1 + rng() % 300;
                    if (m % size == 0) ++m;
                    Bytes extra(m);
                    for (auto& b : extra) b = byte();
                    p.insert(p.begin() + std::ptrdiff_t(rng() % size), extra.begin(), extra.end());
                } else if (it->second == 1) {
                    const std::size_t k = 1 + rng() % 100, at = 1 + rng() % (size - k);
                    p.erase(p.begin() + std::ptrdiff_t(at), p.begin() + std::ptrdiff_t(at + k));
                } else {
                    p[0] = 0x00;
                }
            }
            stream.insert(stream.end(), p.begin(), p.end());
        }

        ts::TsFramer framer;
        const Framed f = frame_in_pieces(framer, stream, rng, 3000);
        ASSERT_FALSE(f.overran);
        // Whole, in order; the framer hands out the packet's bytes in the stream, parity included.
        const auto got = match_in_order(f.units, packets);
        ASSERT_TRUE(got) << "a packet that is none of the stream's";
        const std::set<std::size_t> found(got->begin(), got->end());
        for (std::size_t i = 0; i < n; ++i) {
            if (!may_lose.count(i)) {
                EXPECT_TRUE(found.count(i)) << "packet " << i << " of " << n;
            }
        }
        EXPECT_LT(f.left, size);
        EXPECT_EQ(f.units.size() * size + f.skipped + f.left, stream.size());
    }
}

}  // namespace
}  // namespace skerrow::receiver
