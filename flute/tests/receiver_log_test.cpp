// What the multi-session receiver logs for sessions that fault packet after packet: each kind of
// line at most once a second of input time per session, with the count of those held back. The
// packets are fed on input time, so a minute of input takes a few seconds here.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"
#include "flute/tests/receiver_testkit.hpp"

namespace rxtest {
namespace {

using common::log::Level;

const UDPEndpoint kGarbageEp{std::nullopt, "239.1.1.1", 5000};

// As the program receives.
ReceiverConfig program_config() {
    ReceiverConfig c;
    c.max_object_cache_size = 26'214'400;
    c.session_timeout = std::chrono::seconds(10);
    c.object_timeout = std::chrono::seconds(3);
    c.max_objects_error = 100;
    c.object_receive_once = false;
    c.enable_fdt_expiration_check = false;
    return c;
}

// A log line as the console writes it: time, level, target, message.
std::size_t line_size(const common::log::Record& r) { return 37 + r.target.size() + r.message.size(); }

// ALC-looking garbage of one session: LCT version 1 headers with the session's TSI, random TOIs
// (one in ten 0, with EXT_FDT), codepoints of every scheme and some of none, random flags (a close
// now and then) and header extensions (EXT_FTI, EXT_CENC, EXT_TIME), then random bytes.
std::vector<std::uint8_t> garbage_packet(std::mt19937& rng, std::uint32_t tsi) {
    std::uniform_real_distribution<double> u(0, 1);
    static constexpr std::uint8_t kCodepoints[] = {0, 1, 2, 3, 4, 5, 6, 128, 129, 200};
    std::vector<std::uint8_t> ext;
    const auto add_ext = [&](std::uint8_t het, std::size_t words) {
        ext.push_back(het);
        if (het < 128) ext.push_back(std::uint8_t(words));
        for (std::size_t i = 0, n = het < 128 ? words * 4 - 2 : 3; i < n; ++i) ext.push_back(std::uint8_t(rng()));
    };
    const bool fdt = u(rng) < 0.1;
    if (u(rng) < 0.5) add_ext(kExtFti, 4);
    if (fdt) {
        add_ext(kExtFdt, 1);
        ext[ext.size() - 3] = std::uint8_t(0x10 | (ext[ext.size() - 3] & 0x0f));  // FDT version 1
    }
    if (u(rng) < 0.2) add_ext(kExtCenc, 1);
    if (u(rng) < 0.2) add_ext(kExtTime, 1 + rng() % 3);
    std::vector<std::uint8_t> p;
    p.push_back(std::uint8_t(0x10 | (rng() & 3)));  // V = 1, C = 0, PSI
    const std::uint8_t close = (u(rng) < 0.002 ? 2 : 0) | (u(rng) < 0.002 ? 1 : 0);
    p.push_back(std::uint8_t(0x80 | 0x20 | close));  // S = 1, O = 1, H = 0, A, B
    p.push_back(std::uint8_t((16 + ext.size()) / 4));
    p.push_back(kCodepoints[rng() % std::size(kCodepoints)]);
    for (int i = 0; i < 4; ++i) p.push_back(std::uint8_t(rng()));  // CCI
    for (int i = 3; i >= 0; --i) p.push_back(std::uint8_t(tsi >> (8 * i)));
    const std::uint32_t toi = fdt ? 0 : std::uint32_t(rng());
    for (int i = 3; i >= 0; --i) p.push_back(std::uint8_t(toi >> (8 * i)));
    p.insert(p.end(), ext.begin(), ext.end());
    const std::size_t total = 1000 + rng() % 450;
    while (p.size() < total) p.push_back(std::uint8_t(rng()));
    return p;
}

// 60 s of ALC-looking garbage at 4 Mbit/s (some 25,000 packets, nearly all of which fault) writes
// less than 50 KB of log; unlimited it writes megabytes. Every kind of line is still said.
TEST(ReceiverLog, BrokenSessionWritesLittleLog) {
    common::log::Capture cap;
    std::size_t packets = 0;
    {
        MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), program_config(), false);
        std::mt19937 rng(1);
        SystemTime t = t0(), last_cleanup = t0();
        std::uint64_t bits = 0;
        while (t < t0() + std::chrono::seconds(60)) {
            const auto p = garbage_packet(rng, 7);
            (void)mr.push(kGarbageEp, p, t);
            ++packets;
            bits += p.size() * 8;
            t = t0() + std::chrono::nanoseconds(bits * 1'000'000'000ull / 4'000'000ull);
            // As the FLUTE actor cleans up.
            if (t - last_cleanup > std::chrono::seconds(1)) {
                mr.cleanup(t);
                last_cleanup = t;
            }
        }
    }
    std::size_t bytes = 0, held = 0;
    std::set<std::string> targets;
    const std::regex more(R"(\((\d+) more like it not logged\)$)");
    for (const auto& r : cap.records()) {
        if (r.level < Level::Info) continue;  // what the default filter writes
        bytes += line_size(r);
        targets.insert(r.target);
        std::smatch m;
        if (std::regex_search(r.message, m, more)) held += std::stoull(m[1]);
    }
    EXPECT_GT(packets, 20'000u);
    EXPECT_LT(bytes, 50'000u);
    EXPECT_GT(held, packets) << "the lines held back are counted";
    for (const char* t : {"flute::tools::error", "flute::receiver::receiver", "flute::receiver::objectreceiver",
                          "flute::receiver::multireceiver"}) {
        EXPECT_TRUE(targets.count(t)) << t;
    }
}

// An LCT header of `tsi` with a codepoint no scheme has: every such packet is a library error.
std::vector<std::uint8_t> unknown_scheme_packet(std::uint32_t tsi, std::uint8_t cp) {
    std::vector<std::uint8_t> p = {0x10, 0xa0, 4, cp, 0, 0, 0, 0};
    for (int i = 3; i >= 0; --i) p.push_back(std::uint8_t(tsi >> (8 * i)));
    p.insert(p.end(), {0, 0, 0, 1});
    p.resize(100, 0xab);
    return p;
}

// Per session and on input time: two sessions that fault every 100 ms for 2.5 s each say their
// line at 0, 1 and 2 s, the later ones with the count of the nine held back.
TEST(ReceiverLog, EachSessionSaysAKindOnceASecondWithTheCount) {
    common::log::Capture cap;
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), program_config(), false);
    for (int i = 0; i < 25; ++i) {
        const SystemTime t = t0() + std::chrono::milliseconds(100 * i);
        EXPECT_FALSE(mr.push(kGarbageEp, unknown_scheme_packet(7, 77), t).ok());
        EXPECT_FALSE(mr.push(kGarbageEp, unknown_scheme_packet(8, 88), t + std::chrono::milliseconds(50)).ok());
    }
    std::map<std::string, std::vector<std::string>> said;  // by codepoint
    for (const auto& r : cap.records()) {
        if (r.target != kFluteErrorTarget) continue;
        for (const char* cp : {"77", "88"}) {
            if (r.message.find(std::string("Codepoint ") + cp) != std::string::npos) said[cp].push_back(r.message);
        }
    }
    for (const char* cp : {"77", "88"}) {
        const std::string line = std::string("\"Codepoint ") + cp + " not supported\"";
        EXPECT_EQ(said[cp], (std::vector<std::string>{line, line + " (9 more like it not logged)",
                                                      line + " (9 more like it not logged)"}))
            << cp;
    }
}

// A sound session that opens and closes says every line of its life, though they come within
// one second.
TEST(ReceiverLog, SoundSessionSaysItsWholeLife) {
    Pkt pkt;
    pkt.toi = 3;
    pkt.transfer_length = 32;
    pkt.payload.assign(32, 0xab);
    const auto first = new_alc_pkt(Oti::new_no_code(32, 64), 0, 9, pkt, 1, t0());
    common::log::Capture cap;
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), program_config(), false);
    const UDPEndpoint ep{std::nullopt, "239.1.1.2", 5000};
    ASSERT_TRUE(mr.push(ep, first, t0()).ok());
    ASSERT_TRUE(mr.push(ep, new_alc_pkt_close_session(0, 9), t0() + std::chrono::milliseconds(10)).ok());
    const auto said = [&](const std::string& line) {
        for (const auto& r : cap.records()) {
            if (r.level >= Level::Info && r.message.rfind(line, 0) == 0) return true;
        }
        return false;
    };
    for (const std::string line : {"Create FLUTE Receiver ReceiverEndpoint", "Close session is set", "Close session",
                                   "Remove closed session", "Drop Flute Receiver"}) {
        EXPECT_TRUE(said(line)) << line;
    }
    EXPECT_FALSE(said("Close session (")) << "nothing held back";
}

// The lines of one text among `records`: how many were said and how many they say were held back.
struct Said {
    std::size_t lines = 0;
    std::uint64_t held = 0;
};
Said said_of(const std::vector<common::log::Record>& records, std::string_view target, std::string_view text) {
    Said out;
    const std::regex more(R"( \((\d+) more like it not logged\)$)");
    for (const auto& r : records) {
        if (r.target != target || r.message.rfind(text, 0) != 0) continue;
        ++out.lines;
        std::smatch m;
        if (std::regex_search(r.message, m, more)) out.held += std::stoull(m[1]);
    }
    return out;
}

// A valid LCT header of the no-code scheme, a random TOI and an EXT_FTI whose Encoding Symbol
// Length (`zero_e`) or Maximum Source Block Length is 0, the other fields random, then random
// bytes.
std::vector<std::uint8_t> zero_fti_packet(std::mt19937& rng, std::uint32_t tsi, bool zero_e) {
    std::vector<std::uint8_t> p = {0x10, 0xa0, 8, 0, 0, 0, 0, 0};  // V = 1, S = 1, O = 1, 32 bytes
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) p.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(tsi, 4);
    put(1 + rng() % 0xfffffffe, 4);  // never the FDT's TOI 0
    p.push_back(kExtFti);
    p.push_back(4);
    put(1 + rng() % 1'000'000, 6);  // transfer length
    put(0, 2);
    put(zero_e ? 0 : 1 + rng() % 1400, 2);
    put(zero_e ? 1 + rng() % 64 : 0, 4);
    put(rng(), 4);  // SBN, ESI
    const std::size_t total = 500 + rng() % 900;
    while (p.size() < total) p.push_back(std::uint8_t(rng()));
    return p;
}

// 20 s of EXT_FTI with a zero field, 250 packets a second in each of two sessions (one with E = 0,
// one with B = 0): each line about once a second, and with the counts said (the last one at the
// input's end) exactly as many as a receiver with no limit writes.
TEST(ReceiverLog, ZeroFieldsOfExtFtiAreSaidOnceASecondWithTheCount) {
    struct Case {
        const char* text;
        std::uint32_t tsi;
        bool zero_e;
    };
    static constexpr Case cases[] = {{"Encoding Symbol Length is 0", 20, true}, {"Maximum Source Block Length is 0", 21, false}};
    const auto feed = [](auto&& push, auto&& cleanup) {
        std::mt19937 rng(5);
        SystemTime last_cleanup = t0();
        for (int i = 0; i < 20 * 250; ++i) {
            const SystemTime t = t0() + std::chrono::milliseconds(4 * i);
            for (const Case& c : cases) push(c.tsi, zero_fti_packet(rng, c.tsi, c.zero_e), t);
            if (t - last_cleanup > std::chrono::seconds(1)) {
                cleanup(t);
                last_cleanup = t;
            }
        }
    };
    // What the same packets make without a limit: a session receiver on its own.
    std::map<std::string, std::size_t> unlimited;
    {
        common::log::Capture cap;
        auto builder = std::make_shared<RecordingBuilder>(std::make_shared<Recorder>());
        std::map<std::uint32_t, std::unique_ptr<Receiver>> sessions;
        for (const Case& c : cases) {
            sessions[c.tsi] = std::make_unique<Receiver>(kGarbageEp, c.tsi, builder, program_config(), nullptr);
        }
        feed([&](std::uint32_t tsi, const std::vector<std::uint8_t>& p,
                 SystemTime t) { (void)sessions[tsi]->push_data(p, t); },
             [&](SystemTime t) {
                 for (auto& [tsi, r] : sessions) r->cleanup(t);
             });
        for (const Case& c : cases) unlimited[c.text] = said_of(cap.records(), "flute::common::partition", c.text).lines;
    }
    common::log::Capture cap;
    {
        MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), program_config(), false);
        feed([&](std::uint32_t, const std::vector<std::uint8_t>& p, SystemTime t) { (void)mr.push(kGarbageEp, p, t); },
             [&](SystemTime t) { mr.cleanup(t); });
        mr.interrupt_open_objects();  // the input ends
    }
    // Nothing else is said for every packet either (unlimited, these packets write megabytes).
    std::size_t bytes = 0;
    for (const auto& r : cap.records()) {
        if (r.level >= Level::Info) bytes += line_size(r);
    }
    EXPECT_LT(bytes, 20'000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Said said = said_of(cap.records(), "flute::common::partition", c.text);
        EXPECT_GE(unlimited[c.text], 5'000u) << "a line for every packet, unlimited";
        EXPECT_GE(said.lines, 20u);
        EXPECT_LE(said.lines, 22u);
        EXPECT_EQ(said.lines + said.held, unlimited[c.text]);
    }
}

// A Reed-Solomon session that loses the first source symbol of every block: each of its 200
// blocks is rebuilt and completes its object, and "Reconstruct with success !" (at info, as the
// codec says it) comes about once a second over the 10 s, the count of the others with it.
TEST(ReceiverLog, RepairedBlocksAreSaidOnceASecondWithTheCount) {
    SessionBuilder b(30, make_oti(FECEncodingID::ReedSolomonGF28, 100, 10, 4));
    for (int i = 1; i <= 40; ++i) {
        ObjectSpec o;
        o.toi = u128(i);
        o.content_location = "http://host/o" + std::to_string(i);
        o.content = random_bytes(5000, std::uint32_t(i));  // 5 blocks of 10 symbols
        b.add(o);
    }
    std::vector<std::vector<std::uint8_t>> packets = b.fdt_packets(1, t0() + std::chrono::hours(1));
    std::size_t blocks = 0;
    for (const SentObject& o : b.objects) {
        for (const auto& block : o.block_packets) {
            ++blocks;
            for (std::size_t k = 1; k < block.size(); ++k) packets.push_back(o.packets[block[k]]);
        }
    }
    ASSERT_EQ(blocks, 200u);
    common::log::Capture cap;
    auto recorder = std::make_shared<Recorder>();
    {
        MultiReceiver mr(std::make_shared<RecordingBuilder>(recorder), program_config(), false);
        const UDPEndpoint ep{std::nullopt, "239.1.1.3", 5000};
        SystemTime last_cleanup = t0();
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const SystemTime t = t0() + std::chrono::milliseconds(10'000) * i / packets.size();
            ASSERT_TRUE(mr.push(ep, packets[i], t).ok()) << i;
            if (t - last_cleanup > std::chrono::seconds(1)) {
                mr.cleanup(t);
                last_cleanup = t;
            }
        }
        mr.interrupt_open_objects();
    }
    std::size_t complete = 0;
    for (const auto& o : recorder->objects) complete += o->calls.back() == "complete";
    EXPECT_EQ(complete, 40u);
    const Said said = said_of(cap.records(), "flute::fec::rscodec", "Reconstruct with success !");
    EXPECT_GE(said.lines, 9u);
    EXPECT_LE(said.lines, 12u);
    EXPECT_EQ(said.lines + said.held, blocks);
    for (const auto& r : cap.records()) {
        if (r.message.rfind("Reconstruct", 0) == 0) {
            EXPECT_EQ(r.level, Level::Info) << r.message;
        }
    }
}

// A count held back is said once the next line of its kind is due, on whichever packet comes
// then (here another session's, sound ones), not only with the next line of its kind; and what
// is held when the input ends is said then.
TEST(ReceiverLog, HeldCountIsSaidWhenDueAndWhenTheInputEnds) {
    common::log::Capture cap;
    MultiReceiver mr(std::make_shared<RecordingBuilder>(std::make_shared<Recorder>()), program_config(), false);
    const UDPEndpoint sound_ep{std::nullopt, "239.1.1.4", 5000};
    const auto at = [](int ms) { return t0() + std::chrono::milliseconds(ms); };
    const auto fault = [&](int ms) { (void)mr.push(kGarbageEp, unknown_scheme_packet(7, 77), at(ms)); };
    const auto sound = [&](int ms) {
        Pkt pkt;
        pkt.toi = u128(ms + 1);
        pkt.transfer_length = 32;
        pkt.payload.assign(32, 0xab);
        ASSERT_TRUE(mr.push(sound_ep, new_alc_pkt(Oti::new_no_code(32, 64), 0, 9, pkt, 1, at(ms)), at(ms)).ok());
    };
    const auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& r : cap.records()) {
            if (r.target == kFluteErrorTarget) out.push_back(r.message);
        }
        return out;
    };
    const std::string line = "\"Codepoint 77 not supported\"";
    for (int ms = 0; ms <= 500; ms += 100) fault(ms);
    for (int ms = 600; ms < 1000; ms += 100) sound(ms);
    EXPECT_EQ(lines(), std::vector<std::string>{line}) << "not due yet";
    sound(1000);
    EXPECT_EQ(lines(), (std::vector<std::string>{line, line + " (4 more like it not logged)"}));
    // Due again from 2 s on: the next fault is said as it comes, the one after it is held.
    fault(2500);
    fault(2600);
    sound(2700);
    EXPECT_EQ(lines().size(), 3u);
    mr.interrupt_open_objects();  // the input ends
    EXPECT_EQ(lines(), (std::vector<std::string>{line, line + " (4 more like it not logged)", line, line}));
}

}  // namespace
}  // namespace rxtest
