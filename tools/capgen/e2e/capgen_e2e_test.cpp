// Generated captures through the application's receive path: pcap or TS source → receive
// thread loop (stripping, routing, NACI) → FLUTE actor → a recording listener. Every file of the
// capture ends as a successful transfer of its full length, for every FEC scheme, with loss.
#include <gtest/gtest.h>

#include <span>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <deque>
#include <map>
#include <set>
#include <mutex>

#include "src/bitrate/group.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/flute/flutelistener.hpp"
#include "src/receiver/packetreceiver.hpp"
#include "tools/capgen/capgen.hpp"
#include "src/tests/receiver_fixtures.hpp"
#include "tools/capgen/e2e/virtualclock.hpp"

namespace {

using namespace skerrow::capgen;
using ::flute::FECEncodingID;

using capgen_e2e::VirtualClock;

// The bundled sample's TS file, and the rate that replays it in real time (0: not built).
const std::filesystem::path kSampleTs = std::filesystem::path(SKERROW_BINARY_DIR) / "samples" / "nip-sample.ts";
std::uint64_t sample_ts_bps() {
    std::uint64_t bps = 0;
    std::ifstream(kSampleTs.string() + ".bps") >> bps;
    return bps;
}
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files' events: the final one of each file, and the start of each reception.
struct Recorder final : skerrow::flute::FLUTEListener {
    std::map<std::string, skerrow::flute::FileEvent> last;     // by content location
    std::map<std::string, std::vector<SystemTime>> starts;    // of each reception, by content location
    std::size_t received = 0;                                  // receptions that succeeded
    std::set<std::string> sessions;                            // every endpoint heard of
    void on_file_event(const skerrow::flute::FileEvent& e) override {
        if (e.is_final()) last.insert_or_assign(e.metadata.content_location, e);
        if (e.is_final() && e.status == skerrow::flute::FileStatus::TransferSuccess) ++received;
        auto& s = starts[e.metadata.content_location];
        if (s.empty() || s.back() != e.start_time) s.push_back(e.start_time);
    }
    void on_cache_control_changed(const skerrow::flute::CacheControlEvent&) override {}
    void on_fdt_event(const skerrow::flute::FileEvent&) override {}
    void on_endpoint_removed(const skerrow::flute::EndpointAddress&) override {}
    void on_endpoint_created(const skerrow::flute::EndpointAddress& e) override { sessions.insert(e.debug()); }
};

// The receive thread's sink, driving the FLUTE actor on the same thread (and the bitrate meter's
// groups, when given).
struct Sink final : skerrow::receiver::PacketSink {
    skerrow::flute::FluteActor* actor = nullptr;
    skerrow::bitrate::Groups* groups = nullptr;
    std::size_t naci = 0;
    void push_naci(SystemTime, const skerrow::receiver::EndpointAddress&, const skerrow::flute::Naci&, std::uint64_t,
                   common::u128) override {
        ++naci;
    }
    void push_alc(const ::flute::UDPEndpoint& endpoint, std::span<const std::uint8_t> payload,
                  SystemTime time) override {
        actor->handle_message(skerrow::flute::fluteactor::MessagePacket{
            endpoint, std::vector<std::uint8_t>(payload.begin(), payload.end()), time});
    }
    // As the program's sink hands them on: with the datagram's IPv4 identification.
    void push_session_alc(const ::flute::UDPEndpoint& endpoint, const ::flute::AlcPkt& pkt, SystemTime time,
                          std::uint32_t, std::uint16_t ip_id) override {
        skerrow::flute::fluteactor::MessagePacket m{endpoint, std::vector<std::uint8_t>(pkt.data.begin(), pkt.data.end()),
                                                    time};
        m.ip_id = ip_id;
        actor->handle_message(std::move(m));
    }
    std::vector<SystemTime> times;  // of every routed datagram, in order
    void push_bitrate(const skerrow::receiver::EndpointAddress& endpoint, std::size_t size, SystemTime t) override {
        times.push_back(t);
        if (groups) groups->add_bitrate({endpoint, size, t});
    }
};

// Replays the input through the receive path on `clock`, the receive loop's own steps driven
// here, until the source ends (a TS file read to its end reports "nothing yet" with its status
// stopped). The FLUTE actor is gone when it returns: every reception has reached `recorder`.
void replay(skerrow::receiver::ConfigInput input, skerrow::receiver::Clock& clock,
            const std::shared_ptr<Recorder>& recorder, const std::shared_ptr<Sink>& sink,
            const std::function<void(const skerrow::receiver::Packet&)>& seen = {},
            skerrow::receiver::PacketReaderInfo* stats = nullptr) {
    skerrow::flute::FluteActor actor;
    actor.handle_message(skerrow::flute::fluteactor::AddListener{recorder, 1});
    sink->actor = &actor;
    skerrow::receiver::Config cfg;
    cfg.input = std::move(input);
    auto rx = skerrow::receiver::PacketReceiverActor::create(
        cfg, sink, std::make_shared<skerrow::receiver::PacketReceiverShared>(), clock);
    ASSERT_TRUE(rx.ok()) << rx.error().message;
    auto source = skerrow::receiver::make_packet_generator(cfg, clock);
    ASSERT_TRUE(source.ok());
    for (std::size_t guard = 0; guard < 100'000'000; ++guard) {
        auto p = (*source)->next_packet();
        if (p.ok()) {
            if (seen) seen(*p);
            rx->route(*p);
            continue;
        }
        if (p.error().kind != common::IoErrorKind::TimedOut) break;
        if ((*source)->get_stat().status == skerrow::receiver::PackerReaderStatus::Stopped) break;
    }
    if (stats) *stats = (*source)->get_stat();
    sink->actor = nullptr;
}

CaptureSpec every_scheme() {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(4);
    SessionSpec ann = announcement_session();
    FileSpec mgc = gateway_configuration_file(std::chrono::seconds(1));
    ann.files.push_back(mgc);
    spec.sessions.push_back(ann);
    const std::vector<FecSpec> fecs = {{FECEncodingID::NoCode, 1400, 64, 0, 1, 4},
                                       {FECEncodingID::ReedSolomonGF28, 1024, 20, 6, 1, 4},
                                       {FECEncodingID::ReedSolomonGF28UnderSpecified, 1024, 40, 10, 1, 4},
                                       {FECEncodingID::Raptor, 1024, 32, 12, 1, 4},
                                       {FECEncodingID::RaptorQ, 1024, 32, 12, 1, 4}};
    for (std::size_t i = 0; i < fecs.size(); ++i) {
        SessionSpec s;
        s.group = fmt::format("239.3.0.{}", i + 1);
        s.port = 6000;
        s.tsi = 100 + i;
        s.bitrate = 8'000'000;
        s.fec = fecs[i];
        if (i > 0) s.loss.every = 7;  // within every scheme's repair budget
        s.loss.fdt = false;
        for (std::size_t n : {1u, 3000u, 90'001u}) {
            FileSpec f;
            f.location = fmt::format("http://e2e/{}/{}.bin", i, n);
            f.content_type = "application/octet-stream";
            f.content.resize(n);
            for (std::size_t k = 0; k < n; ++k) f.content[k] = static_cast<std::uint8_t>(k * 31 + i);
            s.files.push_back(f);
        }
        spec.sessions.push_back(s);
    }
    return spec;
}

// Replays the capture through the receive path; `times` gets the times the datagrams were
// handed out.
void check(const CaptureSpec& spec, skerrow::receiver::ConfigInput input, std::vector<SystemTime>* times = nullptr) {
    VirtualClock clock(spec.start);
    auto recorder = std::make_shared<Recorder>();
    auto sink = std::make_shared<Sink>();
    replay(std::move(input), clock, recorder, sink);
    if (times) *times = sink->times;
    EXPECT_GT(sink->naci, 0u);
    for (const auto& s : spec.sessions) {
        for (const auto& f : s.files) {
            const auto it = recorder->last.find(f.location);
            ASSERT_NE(it, recorder->last.end()) << f.location;
            EXPECT_EQ(it->second.status, skerrow::flute::FileStatus::TransferSuccess) << f.location;
            if (!f.gateway_configuration) {
                EXPECT_EQ(it->second.content_received, f.content.size()) << f.location;
            }
        }
    }
}

TEST(CapgenE2E, PcapThroughReceiverAndFluteActor) {
    const CaptureSpec spec = every_scheme();
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_{}.pcap", ::getpid());
    ASSERT_TRUE(write_file(path, pcap_bytes(*cap)).ok());
    check(spec, skerrow::receiver::PCAPFile{path});
    std::filesystem::remove(path);
}

TEST(CapgenE2E, TsThroughReceiverAndFluteActor) {
    const CaptureSpec spec = every_scheme();
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_{}.ts", ::getpid());
    const std::uint64_t bps = ts_rate(*cap);
    ASSERT_TRUE(write_file(path, ts_bytes(*cap, bps)).ok());
    std::vector<SystemTime> times;
    check(spec, skerrow::receiver::TSFile{path, bps}, &times);
    std::filesystem::remove(path);
    // Paced at its rate from the capture's start, the stream hands every datagram out at its
    // capture time, late by no more than the stream allows plus one slice of the source's sleep.
    ASSERT_EQ(times.size(), cap->datagrams.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto late = times[i] - cap->datagrams[i].time;
        ASSERT_GE(late, SystemTime::duration::zero()) << "datagram " << i;
        ASSERT_LE(late, kTsMaxDelay + std::chrono::milliseconds(1)) << "datagram " << i;
    }
}

// A clock that stops now and then, as a busy machine holds the reading thread: every `every` of
// its time, `hold` passes at once.
class HeldClock final : public skerrow::receiver::Clock {
public:
    HeldClock(SystemTime t, std::chrono::milliseconds every, std::chrono::milliseconds hold)
        : now_(t), next_hold_(t + every), every_(every), hold_(hold) {}
    SystemTime now() override {
        if (now_ >= next_hold_) {
            now_ += hold_;
            next_hold_ = now_ + every_;
            ++holds;
        }
        return now_;
    }
    void sleep_for(std::chrono::nanoseconds d) override { now_ += std::chrono::duration_cast<SystemTime::duration>(d); }
    int holds = 0;

private:
    SystemTime now_, next_hold_;
    std::chrono::milliseconds every_, hold_;
};

// The bundled sample's TS file read twice, once steadily and once held up for 0.6 s every 2 s of
// reading: the receptions of every file start at the same times and the bitrate series has the
// same points, since a datagram's time is the stream's, not the moment it was read.
TEST(CapgenE2E, TsTimesDoNotDependOnHowBusyTheMachineIs) {
    const std::filesystem::path ts = kSampleTs;
    if (!std::filesystem::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    const std::uint64_t bps = sample_ts_bps();
    ASSERT_GT(bps, 0u);
    struct Read {
        std::map<std::string, std::vector<SystemTime>> starts;
        std::vector<SystemTime> x;
        std::vector<std::uint64_t> y;
    };
    const auto read = [&](skerrow::receiver::Clock& clock) {
        Read out;
        skerrow::bitrate::Groups groups(std::chrono::milliseconds(100), std::chrono::milliseconds(50),
                                        std::chrono::seconds(120));
        auto recorder = std::make_shared<Recorder>();
        auto sink = std::make_shared<Sink>();
        sink->groups = &groups;
        replay(skerrow::receiver::TSFile{ts, bps}, clock, recorder, sink);
        out.starts = recorder->starts;
        const auto all = groups.get_category_x_y_vector_from_time(SystemTime{}, std::nullopt);
        for (const auto& d : all.data) {
            if (d.human_category != skerrow::bitrate::HumanNipTreeCategories::All) continue;
            out.x = d.x;
            out.y = d.y;
        }
        return out;
    };
    const SystemTime start = SystemTime(std::chrono::seconds(1'767'225'600));
    VirtualClock steady(start);
    HeldClock held(start, std::chrono::seconds(2), std::chrono::milliseconds(600));
    const Read a = read(steady);
    const Read b = read(held);
    EXPECT_GE(held.holds, 2);
    EXPECT_GE(a.starts.size(), 10u) << "the sample's files";
    EXPECT_EQ(a.starts, b.starts);
    ASSERT_FALSE(a.x.empty());
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

// The bundled sample's TS file with a byte inserted a third of the way in and one removed two
// thirds in: the reading finds the packets again after each slip, counts the bytes it skipped,
// and receives at least 99 % of what the clean file gives.
TEST(CapgenE2E, TsFileWithSlipsReceivesAsTheCleanOne) {
    const std::filesystem::path ts = kSampleTs;
    if (!std::filesystem::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    const std::uint64_t bps = sample_ts_bps();
    const std::vector<std::uint8_t> bytes = file_bytes(ts);
    ASSERT_GT(bytes.size(), 100u * 188);
    // Inside packets, away from their sync bytes.
    std::vector<std::uint8_t> slipped = bytes;
    slipped.erase(slipped.begin() + std::ptrdiff_t(bytes.size() / 3 * 2 / 188 * 188 + 57));
    slipped.insert(slipped.begin() + std::ptrdiff_t(bytes.size() / 3 / 188 * 188 + 101), 0x47);
    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_slips_{}.ts", ::getpid());
    ASSERT_TRUE(write_file(path, slipped).ok());
    const SystemTime start = SystemTime(std::chrono::seconds(1'767'225'600));
    const auto read = [&](const std::filesystem::path& file) {
        VirtualClock clock(start);
        auto recorder = std::make_shared<Recorder>();
        replay(skerrow::receiver::TSFile{file, bps}, clock, recorder, std::make_shared<Sink>());
        return recorder->received;
    };
    const std::size_t clean = read(ts);
    const std::size_t got = read(path);
    EXPECT_GE(clean, 100u) << "the sample's receptions";
    EXPECT_GE(got * 100, clean * 99) << got << " of " << clean;
    // The skipped bytes: the packet of each slip (one byte longer, one shorter).
    VirtualClock clock(start);
    auto source = skerrow::receiver::make_packet_generator(
        skerrow::receiver::Config{skerrow::receiver::TSFile{path, 1'000'000'000}, false}, clock);
    ASSERT_TRUE(source.ok());
    while ((*source)->next_packet().ok() || (*source)->get_stat().status == skerrow::receiver::PackerReaderStatus::Running) {
    }
    const auto& st = (*source)->get_stat();
    EXPECT_EQ(st.position, slipped.size());
    EXPECT_GE(st.skipped_bytes, 189u + 187u);
    EXPECT_LE(st.skipped_bytes, 2u * (189u + 187u));
    std::filesystem::remove(path);
}

// The bundled sample's TS file with a whole null packet inserted inside one of its MPE packets
// every 1,000 packets, as a box that drops a packet into the middle of another does: the framer
// takes the broken packet as one with its sync byte in place, the sections it carries fail their
// CRC_32 and are dropped, their bytes counted as skipped. So the reading hands on no datagram
// that the clean file does not hold, and hears of no session that the clean file does not have.
TEST(CapgenE2E, TsFileWithPacketsInsertedHandsOnNoBrokenDatagram) {
    const std::filesystem::path ts = kSampleTs;
    if (!std::filesystem::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    const std::uint64_t bps = sample_ts_bps();
    const std::vector<std::uint8_t> bytes = file_bytes(ts);
    std::vector<std::uint8_t> null_packet(188, 0xFF);
    null_packet[0] = 0x47;
    null_packet[1] = 0x1F;
    null_packet[3] = 0x10;
    std::vector<std::uint8_t> dirty;
    std::size_t inserted = 0;
    for (std::size_t i = 0, due = 1000; i + 188 <= bytes.size(); i += 188) {
        const bool mpe = (unsigned(bytes[i + 1] & 0x1F) << 8 | bytes[i + 2]) != 0x1FFF;
        if (i / 188 >= due && mpe) {
            // Inside the packet, at a place that moves from one insertion to the next.
            const std::size_t at = 5 + (inserted * 37) % 180;
            dirty.insert(dirty.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + at));
            dirty.insert(dirty.end(), null_packet.begin(), null_packet.end());
            dirty.insert(dirty.end(), bytes.begin() + std::ptrdiff_t(i + at), bytes.begin() + std::ptrdiff_t(i + 188));
            ++inserted;
            due += 1000;
            continue;
        }
        dirty.insert(dirty.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + 188));
    }
    ASSERT_GE(inserted, 20u);
    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_inserted_{}.ts", ::getpid());
    ASSERT_TRUE(write_file(path, dirty).ok());
    struct Read {
        std::multiset<std::vector<std::uint8_t>> datagrams;
        std::set<std::string> sessions;
        skerrow::receiver::PacketReaderInfo stats;
    };
    const auto read = [&](const std::filesystem::path& file) {
        Read out;
        VirtualClock clock(SystemTime(std::chrono::seconds(1'767'225'600)));
        auto recorder = std::make_shared<Recorder>();
        replay(
            skerrow::receiver::TSFile{file, bps}, clock, recorder, std::make_shared<Sink>(),
            [&](const skerrow::receiver::Packet& p) { out.datagrams.emplace(p.data.begin(), p.data.end()); }, &out.stats);
        out.sessions = recorder->sessions;
        return out;
    };
    const Read clean = read(ts);
    const Read got = read(path);
    std::filesystem::remove(path);
    EXPECT_EQ(clean.stats.bad_sections, 0u);
    EXPECT_EQ(clean.stats.skipped_bytes, 0u);
    std::size_t foreign = 0;
    for (const auto& d : got.datagrams) foreign += clean.datagrams.count(d) == 0;
    EXPECT_EQ(foreign, 0u) << "datagrams whose bytes the clean file does not hold, of " << got.datagrams.size();
    for (const auto& s : got.sessions) EXPECT_TRUE(clean.sessions.count(s)) << "a session only the broken file has: " << s;
    EXPECT_GE(got.datagrams.size() + 2 * inserted, clean.datagrams.size()) << "at most two datagrams lost per insertion";
    // What the insertions broke: each inserted packet is skipped, and the sections dropped count
    // their bytes too.
    EXPECT_GE(got.stats.bad_sections, inserted / 2);
    EXPECT_LE(got.stats.bad_sections, 2 * inserted);
    EXPECT_GE(got.stats.skipped_bytes, inserted * 188 + got.stats.bad_sections * 28);
    EXPECT_EQ(got.stats.position, dirty.size());
}

// The bundled sample's TS file with its datagrams carried anew (a writer after ISO/IEC 13818-1
// and EN 301 192): in datagram sections of 60 bytes, packed, and in two sections each, every
// section with its whole header. The reading hands on the same datagrams, byte for byte and in
// order, skips nothing, and receives every file as from the clean file.
TEST(CapgenE2E, TsSampleInSeveralSectionsPerDatagramReceivesAsTheCleanOne) {
    namespace rt = skerrow::receiver::testing;
    const std::filesystem::path ts = kSampleTs;
    if (!std::filesystem::exists(ts)) GTEST_SKIP() << "bundled sample not built: " << ts;
    const std::uint64_t bps = sample_ts_bps();
    const std::vector<std::uint8_t> bytes = file_bytes(ts);
    struct Read {
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::set<std::string> sessions;
        std::size_t received = 0;
        skerrow::receiver::PacketReaderInfo stats;
    };
    const auto read = [&](const std::filesystem::path& file, std::uint64_t rate) {
        Read out;
        VirtualClock clock(SystemTime(std::chrono::seconds(1'767'225'600)));
        auto recorder = std::make_shared<Recorder>();
        replay(
            skerrow::receiver::TSFile{file, rate}, clock, recorder, std::make_shared<Sink>(),
            [&](const skerrow::receiver::Packet& p) { out.datagrams.emplace_back(p.data.begin(), p.data.end()); },
            &out.stats);
        out.sessions = recorder->sessions;
        out.received = recorder->received;
        return out;
    };
    const Read clean = read(ts, bps);
    ASSERT_GE(clean.received, 100u) << "the sample's receptions";
    for (const bool sixty : {true, false}) {
        SCOPED_TRACE(sixty ? "sections of 60 bytes, packed" : "two sections");
        // The sample has a section per datagram, each from the start of a packet; its datagrams go
        // out again in their order, three packet slots for every two of the sample (the new
        // sections take more room), null packets where nothing is due.
        rt::TsWriter w(0x0100);
        std::deque<rt::Bytes> queue;
        std::vector<std::uint8_t> out;
        std::size_t slots = 0;
        const rt::Bytes null_packet = rt::TsWriter::raw_packet(0x1FFF, false, 0, {});
        rt::Bytes section;
        for (std::size_t i = 0; i + 188 <= bytes.size(); i += 188) {
            const std::uint8_t* p = bytes.data() + i;
            if ((unsigned(p[1] & 0x1F) << 8 | p[2]) != 0x1FFF) {
                const bool start = (p[1] & 0x40) != 0;
                if (start) section.assign(p + 5 + p[4], p + 188);
                else section.insert(section.end(), p + 4, p + 188);
                const std::size_t length = section.size() >= 3 ? 3 + (std::size_t(section[1] & 0x0F) << 8 | section[2]) : 0;
                if (length > 0 && section.size() >= length) {
                    const rt::Bytes datagram(section.begin() + 12, section.begin() + std::ptrdiff_t(length - 4));
                    const auto secs = sixty ? rt::mpe_sections(datagram, 60) : rt::mpe_sections(datagram, 16 + (datagram.size() + 1) / 2);
                    const rt::Bytes packets = w.packets(secs, sixty);
                    for (std::size_t k = 0; k < packets.size(); k += 188) {
                        queue.emplace_back(packets.begin() + std::ptrdiff_t(k), packets.begin() + std::ptrdiff_t(k + 188));
                    }
                    section.clear();
                }
            }
            for (; slots < 3 * (i / 188 + 1) / 2; ++slots) {
                const rt::Bytes& next = queue.empty() ? null_packet : queue.front();
                out.insert(out.end(), next.begin(), next.end());
                if (!queue.empty()) queue.pop_front();
            }
        }
        for (; !queue.empty(); queue.pop_front()) out.insert(out.end(), queue.front().begin(), queue.front().end());
        const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_sections_{}.ts", ::getpid());
        ASSERT_TRUE(write_file(path, out).ok());
        const Read got = read(path, bps * 3 / 2);
        std::filesystem::remove(path);
        EXPECT_EQ(got.datagrams.size(), clean.datagrams.size());
        EXPECT_TRUE(got.datagrams == clean.datagrams) << "a datagram changed";
        EXPECT_EQ(got.stats.skipped_bytes, 0u);
        EXPECT_EQ(got.stats.bad_sections, 0u);
        EXPECT_EQ(got.sessions, clean.sessions);
        EXPECT_EQ(got.received, clean.received);
    }
}

// The bundled sample's own description run for 20 s (its RaptorQ session loses 2 % of its
// packets, first packets of passes among them) and played once: every file of every session is
// received once per pass the capture carries, each reception starting at its pass's first packet.
// The passes are the sender's own (the generator's account of each datagram).
TEST(CapgenE2E, SampleReceivedOncePerPass) {
    const std::filesystem::path src = SKERROW_SOURCE_DIR;
    const bool shared = std::filesystem::exists(src / "../shared/samples/nip/test-197/test-197.nif.xml");
    std::ifstream in(src / "tools/capgen/samples" / (shared ? "nip-sample.json" : "nip-sample-inline.json"));
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto spec = read_description(text, src);
    ASSERT_TRUE(spec.ok()) << spec.error().message;
    spec->duration = std::chrono::seconds(20);
    auto cap = generate(*spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;

    // The passes of every object, by content location: the time of each pass's first packet.
    std::map<std::string, std::vector<SystemTime>> passes;
    std::size_t lost_first = 0;
    for (const auto& o : object_transfers(*cap)) {
        for (const auto& t : o.transfers) passes[o.location].push_back(t.first);
    }
    std::map<std::pair<std::size_t, common::u128>, std::uint64_t> seen;  // the pass of the last packet
    for (const auto& d : cap->datagrams) {
        if (d.toi == 0 || d.copy) continue;
        const auto key = std::make_pair(d.session, d.toi);
        const auto it = seen.find(key);
        if (it != seen.end() && it->second == d.pass) continue;
        seen[key] = d.pass;
        auto pkt = ::flute::parse_alc_pkt(d.payload);
        auto pid = pkt.ok() ? ::flute::get_fec_inline_payload_id(*pkt) : common::Result<::flute::PayloadID>(pkt.error());
        if (pid.ok() && (pid->sbn != 0 || pid->esi != 0)) ++lost_first;
    }
    EXPECT_GE(lost_first, 1u) << "the capture has a pass that lost its first packet";

    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_sample_{}.pcap", ::getpid());
    ASSERT_TRUE(write_file(path, pcap_bytes(*cap)).ok());
    VirtualClock clock(cap->start);
    auto recorder = std::make_shared<Recorder>();
    replay(skerrow::receiver::PCAPFile{path}, clock, recorder, std::make_shared<Sink>());
    std::filesystem::remove(path);
    EXPECT_GE(passes.size(), 15u) << "the sample's files";
    for (const auto& [loc, firsts] : passes) {
        const auto got = recorder->starts.find(loc);
        ASSERT_NE(got, recorder->starts.end()) << loc;
        const auto ms = [&](const std::vector<SystemTime>& ts) {
            std::string out;
            for (const auto t : ts) out += std::to_string((t - cap->start) / std::chrono::milliseconds(1)) + " ";
            return out;
        };
        EXPECT_EQ(ms(got->second), ms(firsts)) << loc << ": reception starts, then the passes' first packets (ms)";
    }
}

// A capture whose file's last pass is cut short (its last packets missing) replayed through the
// receive path once, or in three loops (the pcap source re-basing each loop after the one
// before, the input restarting between them): every loop's last pass of the file reads as it
// reads played once, "TransferInterrupted", and its other passes "TransferSuccess".
TEST(CapgenE2E, LastPassCutReadsTheSameLoopedOrPlayedOnce) {
    CaptureSpec spec;
    spec.duration = std::chrono::seconds(2);
    spec.close_sessions = false;
    SessionSpec s;
    s.group = "239.3.9.1";
    s.port = 6000;
    s.tsi = 7;
    s.bitrate = 2'000'000;
    s.fec = {FECEncodingID::NoCode, 1000, 10, 0, 1, 4};
    FileSpec f;
    f.location = "http://e2e/cut.bin";
    f.content_type = "application/octet-stream";
    f.content = filler(20000, f.location);
    f.repeat = std::chrono::milliseconds(200);
    s.files.push_back(f);
    spec.sessions.push_back(s);
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok()) << cap.error().message;
    // The capture ends with the file's last pass half sent.
    std::uint64_t last_pass = 0;
    for (const auto& d : cap->datagrams) {
        if (d.toi != 0) last_pass = std::max(last_pass, d.pass);
    }
    std::size_t of_last = 0;
    std::erase_if(cap->datagrams, [&](const Datagram& d) { return d.toi != 0 && d.pass == last_pass && ++of_last > 10; });
    ASSERT_GE(last_pass, 2u);
    const auto path = std::filesystem::temp_directory_path() / fmt::format("capgen_e2e_cut_{}.pcap", ::getpid());
    ASSERT_TRUE(write_file(path, pcap_bytes(*cap)).ok());

    // Every final status of the file, in order.
    struct Statuses final : skerrow::flute::FLUTEListener {
        std::string seen;
        void on_file_event(const skerrow::flute::FileEvent& e) override {
            if (e.is_final() && e.metadata.content_location == "http://e2e/cut.bin") seen += std::string(skerrow::flute::file_status_name(e.status)) + " ";
        }
        void on_cache_control_changed(const skerrow::flute::CacheControlEvent&) override {}
        void on_fdt_event(const skerrow::flute::FileEvent&) override {}
        void on_endpoint_removed(const skerrow::flute::EndpointAddress&) override {}
        void on_endpoint_created(const skerrow::flute::EndpointAddress&) override {}
    };
    // The program's sink as far as the input's restart and end go.
    struct LoopingSink final : skerrow::receiver::PacketSink {
        skerrow::flute::FluteActor* actor = nullptr;
        void push_naci(SystemTime, const skerrow::receiver::EndpointAddress&, const skerrow::flute::Naci&, std::uint64_t,
                       common::u128) override {}
        void push_alc(const ::flute::UDPEndpoint& endpoint, std::span<const std::uint8_t> payload, SystemTime time) override {
            actor->handle_message(skerrow::flute::fluteactor::MessagePacket{endpoint, std::vector<std::uint8_t>(payload.begin(), payload.end()), time});
        }
        void push_session_alc(const ::flute::UDPEndpoint& endpoint, const ::flute::AlcPkt& pkt, SystemTime time, std::uint32_t,
                              std::uint16_t ip_id) override {
            skerrow::flute::fluteactor::MessagePacket m{endpoint, std::vector<std::uint8_t>(pkt.data.begin(), pkt.data.end()), time};
            m.ip_id = ip_id;
            actor->handle_message(std::move(m));
        }
        void push_bitrate(const skerrow::receiver::EndpointAddress&, std::size_t, SystemTime) override {}
        void input_restarted() override { actor->handle_message(skerrow::flute::fluteactor::InputRestarted{}); }
        void input_ended() override { actor->handle_message(skerrow::flute::fluteactor::InputEnded{}); }
    };
    std::string want;
    for (std::uint64_t p = 0; p <= last_pass; ++p) want += p == last_pass ? "TransferInterrupted " : "TransferSuccess ";
    for (const int loops : {1, 3}) {
        SCOPED_TRACE(loops == 1 ? "played once" : "three loops");
        VirtualClock clock(cap->start);
        auto statuses = std::make_shared<Statuses>();
        auto sink = std::make_shared<LoopingSink>();
        skerrow::flute::FluteActor actor;
        actor.handle_message(skerrow::flute::fluteactor::AddListener{statuses, 1});
        sink->actor = &actor;
        skerrow::receiver::Config cfg;
        cfg.input = skerrow::receiver::PCAPFile{path};
        cfg.enable_loop = loops > 1;
        auto rx = skerrow::receiver::PacketReceiverActor::create(cfg, sink, std::make_shared<skerrow::receiver::PacketReceiverShared>(), clock);
        ASSERT_TRUE(rx.ok()) << rx.error().message;
        auto source = skerrow::receiver::make_packet_generator(cfg, clock);
        ASSERT_TRUE(source.ok());
        // As the receive loop goes: a loop's end restarts the input, the last one ends it.
        int loop = 1;
        for (std::size_t guard = 0; guard < 10'000'000; ++guard) {
            auto p = (*source)->next_packet();
            if (p.ok()) {
                rx->route(*p);
                continue;
            }
            const auto kind = p.error().kind;
            if (kind == common::IoErrorKind::TimedOut) {
                if ((*source)->get_stat().status == skerrow::receiver::PackerReaderStatus::Stopped) break;
                continue;
            }
            if (kind != common::IoErrorKind::ConnectionReset || loop == loops) break;
            ++loop;
            sink->input_restarted();
            ASSERT_TRUE((*source)->reset());
        }
        sink->input_ended();
        std::string all;
        for (int l = 0; l < loops; ++l) all += want;
        EXPECT_EQ(statuses->seen, all);
        sink->actor = nullptr;
    }
    std::filesystem::remove(path);
}

}  // namespace
