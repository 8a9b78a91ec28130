// The generator's captures carry what the sender was given: every file comes back byte for byte
// through the multi-session receiver, for every FEC scheme, with loss within its repair budget.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "flute/src/common/alc.hpp"
#include "flute/src/receiver/multireceiver.hpp"
#include "flute/src/receiver/writer/objectwriterbuffer.hpp"
#include "tools/capgen/capgen.hpp"

namespace {

using namespace skerrow::capgen;
using flute::FECEncodingID;

// One datagram as the receiver would get it from the network. Both container readers produce this
// type, so `receive` can replay either of them and the tests can compare them index by index.
struct UdpPacket {
    SystemTime time;
    std::string source, group;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> payload;
};

// The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or more
// shifted by 24 would not fit. Bytes d4 c3 b2 a1 give 0xa1b2c3d4.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::string ip_text(const std::uint8_t* p) { return fmt::format("{}.{}.{}.{}", p[0], p[1], p[2], p[3]); }

// Expects `ip` to start at the IPv4 header and to hold the whole UDP datagram. Nothing is
// bounds-checked here, so the callers must cut off the link or section framing first.
UdpPacket from_ipv4(std::span<const std::uint8_t> ip, SystemTime t) {
    UdpPacket u;
    u.time = t;
    // The low nibble counts 32-bit words: 5 means a 20-byte header. The UDP fields are found from
    // this, so IP options would not shift them.
    const std::size_t ihl = (ip[0] & 0x0F) * 4u;
    u.source = ip_text(&ip[12]);
    u.group = ip_text(&ip[16]);
    u.port = static_cast<std::uint16_t>((ip[ihl + 2] << 8) | ip[ihl + 3]);
    // The UDP length includes its own 8-byte header. With ihl 20 and a length of 108, the payload
    // is bytes 28 to 127, which is 100 bytes; anything after that in the span is left out.
    const std::size_t udp_len = (ip[ihl + 4] << 8) | ip[ihl + 5];
    u.payload.assign(ip.begin() + static_cast<std::ptrdiff_t>(ihl + 8), ip.begin() + static_cast<std::ptrdiff_t>(ihl + udp_len));
    return u;
}

// A plain reading of the classic pcap the generator writes.
std::vector<UdpPacket> read_pcap(const std::vector<std::uint8_t>& b) {
    std::vector<UdpPacket> out;
    // These are EXPECT and not ASSERT because a fatal assertion returns from the function without
    // a value, which does not compile in a function that returns a vector.
    EXPECT_EQ(le32(b.data()), 0xa1b2c3d4u);
    // Link type 1 is Ethernet, which is what justifies skipping 14 bytes in front of each IP
    // header below.
    EXPECT_EQ(le32(b.data() + 20), 1u);
    std::size_t off = 24;
    // Each record has a 16-byte header: seconds, microseconds, captured length, original length.
    // The last of these is not read. The loop ends when less than a record header remains.
    while (off + 16 <= b.size()) {
        const auto sec = le32(&b[off]);
        const auto usec = le32(&b[off + 4]);
        const auto len = le32(&b[off + 8]);
        off += 16;
        const SystemTime t = SystemTime(std::chrono::seconds(sec) + std::chrono::microseconds(usec));
        out.push_back(from_ipv4(std::span(b).subspan(off + 14, len - 14), t));
        off += len;
    }
    return out;
}

// Datagram sections on one PID, as a receiver that follows EN 301 192 reads them, among null
// packets. Each datagram is timed as a replay at `bps` from `start` hands it out: when the last
// packet of its section has been read; `first` gets the slot of its section's first packet.
std::vector<UdpPacket> read_ts(const std::vector<std::uint8_t>& b, SystemTime start, std::uint64_t bps,
                               std::vector<std::uint64_t>* first = nullptr) {
    std::vector<UdpPacket> out;
    std::vector<std::uint8_t> sec;
    // Total size of the section being collected, or 0 when none is open. The null packet check and
    // the completion test both rely on that 0.
    std::size_t want = 0;
    std::uint64_t sec_slot = 0;
    // -1 until the first datagram packet, so the stream may start at any continuity counter value.
    int last_cc = -1;
    EXPECT_EQ(b.size() % 188, 0u);
    for (std::size_t off = 0; off + 188 <= b.size(); off += 188) {
        const std::uint8_t* p = &b[off];
        const std::uint64_t slot = off / 188;
        EXPECT_EQ(p[0], 0x47);
        if (((p[1] & 0x1F) << 8 | p[2]) == 0x1FFF) {
            // The null packet: payload only, all stuffing.
            EXPECT_EQ(p[1], 0x1F);
            // Payload only and not scrambled. The low nibble is masked out because the continuity
            // counter of a null packet is undefined; the `continue` below likewise keeps null
            // packets out of the counter sequence.
            EXPECT_EQ(p[3] & 0xF0, 0x10);
            EXPECT_TRUE(std::all_of(p + 4, p + 188, [](std::uint8_t x) { return x == 0xFF; })) << "at " << slot;
            EXPECT_EQ(want, 0u) << "a null packet inside a section at " << slot;
            continue;
        }
        const int cc = p[3] & 0x0F;
        if (last_cc >= 0) {
            // The counter has four bits, so 15 is followed by 0.
            EXPECT_EQ(cc, (last_cc + 1) & 0x0F);
        }
        last_cc = cc;
        std::size_t pos = 4;
        // A section starts in this packet. The byte after the header is the pointer field, the
        // number of bytes to skip before the section. Those bytes are not appended to the previous
        // section, so this reader relies on a section being finished before the packet in which
        // the next one starts.
        if (p[1] & 0x40) {
            pos += 1 + p[4];
            sec.clear();
            sec_slot = slot;
            EXPECT_EQ(p[pos], 0x3E);
            // The 12-bit section length counts what follows the first three bytes. Bytes 3E B1 23
            // give 0x123 = 291, so 294 bytes are wanted in all.
            want = 3 + (((p[pos + 1] & 0x0F) << 8) | p[pos + 2]);
        }
        // Takes no more than the section still lacks, which keeps trailing stuffing out of the
        // CRC. For a 294-byte section with pointer 0, the first packet gives 183 bytes and the
        // second the remaining 111.
        const std::size_t n = std::min<std::size_t>(188 - pos, want - sec.size());
        sec.insert(sec.end(), p + pos, p + pos + n);
        if (want && sec.size() == want) {
            EXPECT_EQ(crc32_mpeg2(sec), 0u) << "CRC_32 over a whole section is 0";
            EXPECT_EQ(sec[5] & 0x02, 0) << "no LLC/SNAP";
            // A packet has 188 * 8 = 1504 bits, and `slot + 1` gives the end of this packet
            // instead of its start. At 1,504,000 bit/s, slot 0 ends at 1000 us. Multiplying before
            // dividing keeps the fraction until the final truncation.
            const auto us = std::chrono::microseconds((slot + 1) * 1504 * 1'000'000 / bps);
            // The IP datagram lies between the 12-byte section header and the 4-byte CRC, hence 16
            // bytes less than the section. This holds because the LLC/SNAP flag was checked to be
            // clear.
            out.push_back(from_ipv4(std::span(sec).subspan(12, sec.size() - 16), start + us));
            // Pushed on completion and not at the section start, so that `first[i]` always belongs
            // to `out[i]`.
            if (first) first->push_back(sec_slot);
            want = 0;
        }
    }
    return out;
}

// Feeds the packets in vector order, with their own timestamps as the receiver's clock, then
// collects the finished objects by location. Push results are dropped: a rejected packet shows up
// as a missing or incomplete file. If a location was completed more than once, `emplace` keeps the
// first copy.
std::map<std::string, std::vector<std::uint8_t>> receive(const std::vector<UdpPacket>& packets,
                                                         std::shared_ptr<flute::ObjectWriterBufferBuilder> builder) {
    flute::MultiReceiver rx(builder, std::nullopt, false);
    for (const auto& p : packets) {
        (void)rx.push(flute::UDPEndpoint(p.source, p.group, p.port), p.payload, p.time);
    }
    std::map<std::string, std::vector<std::uint8_t>> got;
    for (const auto& o : builder->objects()) {
        if (o->complete && !o->error) got.emplace(o->meta.content_location, o->data);
    }
    return got;
}

// Builds the session shared by most tests. Its files cover the size edges: empty, one byte,
// exactly one symbol, several source blocks, and one with a content encoding.
CaptureSpec one_session(FecSpec fec, LossSpec loss) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(3);
    SessionSpec s;
    s.group = "239.1.2.3";
    s.port = 4000;
    s.tsi = 7;
    s.bitrate = 50'000'000;
    s.fec = fec;
    s.loss = loss;
    // Must come after the copy of `loss`, since it overrides whatever the caller set there.
    s.loss.fdt = false;
    const auto add = [&](std::string name, std::vector<std::uint8_t> content, flute::Cenc cenc = flute::Cenc::Null) {
        FileSpec f;
        f.location = "http://sample/" + name;
        f.content_type = "application/octet-stream";
        f.content = std::move(content);
        f.cenc = cenc;
        s.files.push_back(std::move(f));
    };
    // At 1400-byte symbols this is 107 full symbols and one of 203 bytes, so with blocks of 64 it
    // takes two blocks and ends in a short symbol.
    std::vector<std::uint8_t> big(150'003);
    // The shifted term changes the pattern every 128 bytes, so that swapped symbols do not go
    // unnoticed. The product alone would repeat every 256 bytes: byte 0 is 0, while byte 256 is 0
    // ^ 2 = 2.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
    // The under-specified Reed-Solomon receiver does not deliver empty objects (reported).
    if (fec.scheme != FECEncodingID::ReedSolomonGF28UnderSpecified) add("empty", {});
    add("one-byte", {42});
    add("exact-symbol", std::vector<std::uint8_t>(fec.symbol_length, 7));
    add("several-blocks", big);
    std::string text;
    for (int i = 0; i < 400; ++i) text += fmt::format("<Item n=\"{}\">text {}</Item>\n", i, i * i);
    // The spec keeps the plain text, so comparing the received data with `content` also proves
    // that the gzip encoding was undone.
    add("compressed.xml", std::vector<std::uint8_t>(text.begin(), text.end()), flute::Cenc::Gzip);
    spec.sessions.push_back(std::move(s));
    return spec;
}

struct SchemeCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    FecSpec fec;
    // 0 is used in the rows without a repair code; the test then does not require any packet to
    // have been dropped.
    std::uint32_t drop_every;  // within the repair budget of each block
    std::uint16_t symbols_per_packet = 1;
};

class Roundtrip : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(Roundtrip, EveryFileComesBackByteForByte) {
    const auto& c = GetParam();
    LossSpec loss;
    loss.every = c.drop_every;
    CaptureSpec spec = one_session(c.fec, loss);
    auto& session = spec.sessions[0];
    session.symbols_per_packet = c.symbols_per_packet;
    if (c.symbols_per_packet > 1) {
        // A symbol and a bit: one packet with ESI 0 carries the whole object.
        FileSpec f;
        f.location = "http://sample/manifest.mpd";
        f.content_type = "application/dash+xml";
        // With 1024-byte symbols this is 1039 bytes, or two symbols, which fit in one packet at
        // two or three symbols per packet. It is added before `generate`, so the final loop checks
        // it too.
        f.content = filler(c.fec.symbol_length + 15u, "manifest");
        session.files.push_back(std::move(f));
    }
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    if (c.drop_every) {
        EXPECT_GT(cap->stats[0].dropped, 0u);
    }
    if (c.symbols_per_packet > 1) {
        // Two full symbols exceed the limit by the ALC header alone: at 1416 bytes the limit is
        // 2832, which a packet with a single symbol stays far below.
        const auto packed = std::count_if(cap->datagrams.begin(), cap->datagrams.end(), [&](const Datagram& d) {
            return d.payload.size() > 2u * c.fec.symbol_length;
        });
        EXPECT_GT(packed, 0) << "no packet carries several symbols";
    }

    auto builder = std::make_shared<flute::ObjectWriterBufferBuilder>(true);
    // Goes through the pcap bytes instead of using the datagrams directly, so the written
    // Ethernet, IP and UDP framing is tested as well.
    const auto got = receive(read_pcap(pcap_bytes(*cap)), builder);
    // Walks the files that were sent, not those received, so a lost file fails the test. The
    // ASSERT also guards the dereference of `it`.
    for (const auto& f : spec.sessions[0].files) {
        const auto it = got.find(f.location);
        ASSERT_NE(it, got.end()) << c.name << ": " << f.location << " not received";
        EXPECT_EQ(it->second, f.content) << c.name << ": " << f.location;
    }
}

// In the packed rows one lost packet can cost up to three symbols of a block instead of one, so
// drop interval, block size and repair count have to be changed together.
INSTANTIATE_TEST_SUITE_P(
    FecSchemes, Roundtrip,
    ::testing::Values(SchemeCase{"nocode", {FECEncodingID::NoCode, 1400, 64, 0, 1, 4}, 0},
                      SchemeCase{"rs28", {FECEncodingID::ReedSolomonGF28, 1024, 20, 6, 1, 4}, 7},
                      SchemeCase{"rs28us", {FECEncodingID::ReedSolomonGF28UnderSpecified, 1024, 40, 10, 1, 4}, 7},
                      SchemeCase{"raptor", {FECEncodingID::Raptor, 1024, 32, 12, 1, 4}, 7},
                      SchemeCase{"raptorq", {FECEncodingID::RaptorQ, 1024, 32, 12, 1, 4}, 7},
                      // Several consecutive symbols to a packet, with whole packets lost.
                      SchemeCase{"nocode_packed", {FECEncodingID::NoCode, 1416, 64, 0, 1, 4}, 0, 2},
                      SchemeCase{"rs28_packed", {FECEncodingID::ReedSolomonGF28, 1024, 20, 9, 1, 4}, 11, 3},
                      SchemeCase{"rs28us_packed", {FECEncodingID::ReedSolomonGF28UnderSpecified, 1024, 40, 12, 1, 4}, 11, 3},
                      SchemeCase{"raptor_packed", {FECEncodingID::Raptor, 1024, 32, 12, 1, 4}, 11, 3},
                      SchemeCase{"raptorq_packed", {FECEncodingID::RaptorQ, 1024, 32, 12, 1, 4}, 11, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no repair code here, so the receiver has to place each symbol by what its packet header
// says and not by arrival order.
TEST(Capgen, ReorderedPacketsStillReassemble) {
    LossSpec none;
    CaptureSpec spec = one_session({FECEncodingID::NoCode, 1400, 64, 0, 1, 4}, none);
    spec.sessions[0].reorder = ReorderSpec{0.3, 4};
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    // Without this, the test would pass even if no packet had been moved.
    EXPECT_GT(cap->stats[0].reordered, 0u);
    auto builder = std::make_shared<flute::ObjectWriterBufferBuilder>(true);
    const auto got = receive(read_pcap(pcap_bytes(*cap)), builder);
    for (const auto& f : spec.sessions[0].files) {
        ASSERT_TRUE(got.contains(f.location)) << f.location;
        EXPECT_EQ(got.at(f.location), f.content);
    }
}

TEST(Capgen, TsCarriesTheSameDatagramsAsPcap) {
    CaptureSpec spec = one_session({FECEncodingID::RaptorQ, 1024, 32, 8, 1, 4}, LossSpec{});
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    // The same rate must go to the writer and the reader, because `read_ts` derives its times from
    // it.
    const std::uint64_t bps = ts_rate(*cap);
    const auto from_ts = read_ts(ts_bytes(*cap, bps), cap->start, bps);
    const auto from_pcap = read_pcap(pcap_bytes(*cap));
    ASSERT_EQ(from_ts.size(), from_pcap.size());
    for (std::size_t i = 0; i < from_ts.size(); ++i) {
        // Times are not compared, since the TS can only place a datagram on whole packet slots;
        // the next test bounds that difference.
        EXPECT_EQ(from_ts[i].payload, from_pcap[i].payload) << i;
        EXPECT_EQ(from_ts[i].group, from_pcap[i].group);
    }
    auto builder = std::make_shared<flute::ObjectWriterBufferBuilder>(true);
    const auto got = receive(from_ts, builder);
    for (const auto& f : spec.sessions[0].files) EXPECT_EQ(got.at(f.location), f.content);
}

// A transport stream runs at a constant rate: the TS holds null packets where the capture is
// quiet, so that a replay at its rate hands every datagram out at its capture time (no earlier,
// and later only by the packets it takes), and a pass lasts the capture's duration.
TEST(Capgen, TsKeepsTheCaptureTiming) {
    CaptureSpec spec = one_session({FECEncodingID::NoCode, 1400, 64, 0, 1, 4}, LossSpec{});
    spec.sessions[0].bitrate = 2'000'000;  // the files take about 0.7 s, then FDT instances only
    spec.close_sessions = false;
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    // And a silence of a second in the middle.
    const SystemTime cut = cap->start + std::chrono::milliseconds(300);
    // Everything from the cut onwards moves by the same amount, so the order is kept. The duration
    // grows with it, before the rate and the stream are computed from the capture.
    for (auto& d : cap->datagrams) {
        if (d.time >= cut) d.time += std::chrono::seconds(1);
    }
    cap->duration += std::chrono::seconds(1);
    const std::uint64_t bps = ts_rate(*cap);
    const auto ts = ts_bytes(*cap, bps);
    // Duration in microseconds times bits per second, divided by the bits of a packet. Four
    // seconds at 3,008,000 bit/s give 8000 slots.
    const std::uint64_t slots = static_cast<std::uint64_t>(cap->duration.count()) * bps / (1504 * 1'000'000);
    EXPECT_EQ(ts.size(), slots * 188);

    std::vector<std::uint64_t> first;
    const auto from_ts = read_ts(ts, cap->start, bps, &first);
    const auto from_pcap = read_pcap(pcap_bytes(*cap));
    ASSERT_EQ(from_ts.size(), from_pcap.size());
    // One slot, rounded up to cover the truncation of the microsecond values: at 3,008,000 bit/s
    // it is 500 + 1 us.
    const auto packet_time = std::chrono::microseconds(1504 * 1'000'000 / bps + 1);
    for (std::size_t i = 0; i < from_ts.size(); ++i) {
        ASSERT_EQ(from_ts[i].payload, from_pcap[i].payload) << i;
        const auto starts = cap->start + std::chrono::microseconds(first[i] * 1504 * 1'000'000 / bps);
        // A section may begin before the capture time, but by less than one packet, as slots do
        // not line up with capture times. Its last packet, checked next, must not be finished
        // before that time.
        EXPECT_GT(starts + packet_time, from_pcap[i].time) << "datagram " << i << " begins before its time";
        EXPECT_GE(from_ts[i].time, from_pcap[i].time) << "datagram " << i << " is out before its time";
        EXPECT_LE(from_ts[i].time - from_pcap[i].time, kTsMaxDelay) << "datagram " << i << " is late";
    }
}

// Loss and reordering are random here, so equal output requires that each `generate` call starts
// from the same random state and carries nothing over from the previous one.
TEST(Capgen, SameDescriptionSameBytes) {
    LossSpec loss;
    loss.rate = 0.05;
    CaptureSpec spec = one_session({FECEncodingID::RaptorQ, 1024, 32, 12, 1, 4}, loss);
    spec.sessions[0].reorder = ReorderSpec{0.1, 3};
    auto a = generate(spec);
    auto b = generate(spec);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(pcap_bytes(*a), pcap_bytes(*b));
    EXPECT_EQ(ts_rate(*a), ts_rate(*b));
    EXPECT_EQ(ts_bytes(*a, ts_rate(*a)), ts_bytes(*b, ts_rate(*b)));
}

TEST(Capgen, AnnouncementPacketsCarryNaci) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(2);
    // 258 is 0x0102, two different bytes, so a swapped byte order would be read as 513 in the
    // check below.
    spec.naci = NaciSpec{258, 2, 3, 4, "ABCD"};
    SessionSpec ann = announcement_session();
    FileSpec mgc = gateway_configuration_file();
    ann.files.push_back(mgc);
    SessionSpec svc;
    svc.group = "239.9.9.9";
    svc.port = 5000;
    svc.tsi = 33;
    FileSpec small;
    small.location = "http://x/a.txt";
    small.content_type = "text/plain";
    small.content = {'h', 'i'};
    svc.files.push_back(small);
    spec.sessions = {ann, svc};

    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    std::size_t announced = 0;
    for (const auto& d : cap->datagrams) {
        auto p = flute::parse_alc_pkt(d.payload);
        ASSERT_TRUE(p.ok());
        // Two levels of result: `ok()` says that the header extensions could be read,
        // `has_value()` whether this one is present. Service packets must pass the first and fail
        // the second.
        auto ext = flute::get_ext(d.payload, p->lct, flute::kExtNaci);
        ASSERT_TRUE(ext.ok());
        if (!cap->sessions[d.session].naci) {
            EXPECT_FALSE(ext->has_value());
            continue;
        }
        EXPECT_EQ(p->lct.tsi, 1u);
        EXPECT_EQ(d.group, kAnnouncementGroup);
        ++announced;
        ASSERT_TRUE(ext->has_value());
        const auto e = **ext;
        ASSERT_EQ(e.size(), 16u);  // 12 bytes + "ABCD"
        EXPECT_EQ((e[2] << 8) | e[3], 258);
        EXPECT_EQ(e[11], 4);
        EXPECT_EQ(std::string(e.begin() + 12, e.begin() + 16), "ABCD");
    }
    // Guards against a capture without announcement packets, for which the checks in the loop
    // would never run.
    EXPECT_GT(announced, 0u);

    // The announced gateway configuration lists the service session.
    auto builder = std::make_shared<flute::ObjectWriterBufferBuilder>(true);
    std::vector<UdpPacket> packets = read_pcap(pcap_bytes(*cap));
    const auto got = receive(packets, builder);
    ASSERT_TRUE(got.contains(std::string(kBootstrapLocation)));
    const auto& xml = got.at(std::string(kBootstrapLocation));
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("<NetworkDestinationGroupAddress>239.9.9.9</NetworkDestinationGroupAddress>"), std::string::npos);
    EXPECT_NE(text.find("<MediaTransportSessionIdentifier>33</MediaTransportSessionIdentifier>"), std::string::npos);
    // The expected XML is built from the caller's spec, so the delivered file must describe the
    // complete session list and not just its own session.
    EXPECT_EQ(text, gateway_configuration_xml(spec));
}

TEST(Capgen, DescriptionReadsAndRefuses) {
    const auto ok = read_description(R"({"duration_ms": 1500, "seed": 9, "sessions": [
        {"announcement": true, "files": [{"gateway_configuration": true, "repeat_ms": 500}]},
        {"group": "239.0.0.1", "port": 1234, "tsi": 5,
         "fec": {"scheme": "rs28", "symbol_length": 512, "max_source_block_length": 20, "max_parity": 4},
         "loss": {"every": 9, "drop": [1, 2]}, "reorder": {"rate": 0.1, "depth": 2},
         "files": [{"location": "a", "text": "hello", "encoding": "zlib"}, {"location": "b", "size": 10}]}]})",
                                     ".");
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok->duration, std::chrono::milliseconds(1500));
    ASSERT_EQ(ok->sessions.size(), 2u);
    // The announcement session in the text names no group, port or file location; these must come
    // from the defaults.
    EXPECT_EQ(ok->sessions[0].group, kAnnouncementGroup);
    EXPECT_EQ(ok->sessions[0].port, kAnnouncementPort);
    EXPECT_EQ(ok->sessions[0].files[0].location, kBootstrapLocation);
    EXPECT_EQ(ok->sessions[1].fec.scheme, FECEncodingID::ReedSolomonGF28);
    EXPECT_EQ(ok->sessions[1].files[0].cenc, flute::Cenc::Zlib);
    EXPECT_EQ(ok->sessions[1].files[1].content.size(), 10u);
    EXPECT_EQ(ok->sessions[1].loss.drop, (std::vector<std::uint64_t>{1, 2}));

    // In order: a root that is not an object, a session without a group, an unknown FEC scheme, a
    // file with no content source, a port beyond 16 bits, and a path that cannot be read.
    for (const char* bad : {R"([])", R"({"sessions": [{"port": 1}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "fec": {"scheme": "turbo"}}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "files": [{"location": "a"}]}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "port": 70000}]})",
                            R"({"sessions": [{"group": "239.0.0.1", "files": [{"location": "a", "path": "/nonexistent/x"}]}]})"}) {
        EXPECT_FALSE(read_description(bad, ".").ok()) << bad;
    }
}

TEST(Capgen, SchemeLimitsRefusedBeforeEncoding) {
    // 300 source blocks under RaptorQ cannot be addressed (Z is 8 bits).
    CaptureSpec spec = one_session({FECEncodingID::RaptorQ, 100, 10, 2, 1, 4}, LossSpec{});
    // Leaves a single file, so the refusal can only be due to its size: 300,000 bytes are 3000
    // symbols of 100 bytes, or 300 blocks of 10.
    spec.sessions[0].files.resize(1);
    spec.sessions[0].files[0].content.assign(300 * 10 * 100, 1);
    EXPECT_FALSE(generate(spec).ok());
}

}  // namespace

namespace {

TEST(CapgenSample, BundledSampleDeliversEveryFile) {
    const std::filesystem::path src = SKERROW_SOURCE_DIR;
    const bool shared = std::filesystem::exists(src / "../shared/samples/nip/test-197/test-197.nif.xml");
    // The parentheses are needed because `/` binds tighter than `?:`. The inline description is
    // used when the shared sample files are not next to the source tree.
    const auto desc = src / "tools/capgen/samples" / (shared ? "nip-sample.json" : "nip-sample-inline.json");
    std::ifstream in(desc);
    ASSERT_TRUE(in) << desc;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto spec = read_description(text, src);
    ASSERT_TRUE(spec.ok()) << spec.error().message;
    auto cap = generate(*spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    auto builder = std::make_shared<flute::ObjectWriterBufferBuilder>(true);
    const auto got = receive(read_pcap(pcap_bytes(*cap)), builder);
    const std::string mgc = gateway_configuration_xml(*spec);
    for (const auto& s : spec->sessions) {
        for (const auto& f : s.files) {
            ASSERT_TRUE(got.contains(f.location)) << f.location;
            // The gateway configuration is generated from the whole spec, so it is compared with
            // freshly built XML instead of the file's `content`.
            if (f.gateway_configuration) {
                EXPECT_EQ(got.at(f.location), std::vector<std::uint8_t>(mgc.begin(), mgc.end()));
            } else {
                EXPECT_EQ(got.at(f.location), f.content) << f.location;
            }
        }
    }
}

}  // namespace
