// The NIP tree, its change notifications and the bitrate plots over one replay of a capture
// generated from tools/capgen/samples/nip-sample.json: the tree shows the announcement channel,
// its NACI session and the sessions its gateway configuration lists; a websocket opened before
// the first session packet hears every node arrive; and every bitrate sample is the rate of the
// captured bytes of its sessions within its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include "common/src/timefmt.hpp"
#include "src/core/contextinfo.hpp"
#include "src/core/webapp.hpp"
#include "src/tests/http_testclient.hpp"
#include "tests/e2e/e2e_testkit.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
using signalling::dvbnip::EndpointAddress;
using Clock = std::chrono::steady_clock;
using Time = std::chrono::system_clock::time_point;

using e2e_test::kDescription;

// The context's meter settings: 100 ms windows, one every 50 ms, 120 s kept.
constexpr std::chrono::milliseconds kWindow{100};
constexpr std::chrono::milliseconds kStep{50};
constexpr std::chrono::seconds kRetention{120};
// Ethernet (14) + IPv4 (20) + UDP (8) around each ALC packet: the meters count whole frames.
constexpr std::uint64_t kFrameOverhead = 42;
// Datagrams that are not FLUTE, this long before the first session packet: the replay paces
// them, so the websocket is open before the tree can change.
constexpr auto kLeadIn = 2s;

using e2e_test::read_file;

Time parse_time(const json::value& v) {
    auto t = common::parse_rfc3339(std::string(v.as_string()));
    EXPECT_TRUE(t.has_value()) << v;
    return t ? t->to_system() : Time{};
}

EndpointAddress endpoint_of(const json::value& v) {
    auto e = EndpointAddress::from_json(json::serialize(v));
    EXPECT_TRUE(e.ok()) << v;
    return e.ok() ? *e : EndpointAddress{};
}

// One captured frame, stamped as the pcap stores it (microseconds).
struct Frame {
    Time time;
    std::uint64_t bytes = 0;
};

// A session of the capture: the key the tree and the meters use (the source address is kept on
// the two bootstrap sessions only), its plot category and its frames in capture order.
struct SentSession {
    EndpointAddress endpoint;
    std::string category;
    std::vector<Frame> frames;
};

std::string category_of(const capgen::SessionSpec& s) {
    if (s.announcement || s.naci) return "AnnouncementChannel";
    if (s.service_class.empty()) return "LiveVideo";  // a transport session with no class
    static const std::map<std::string, std::string> classes = {
        {"urn:dvb:metadata:nativeip:ServiceGuide", "ServiceGuide"},
        {"urn:dvb:metadata:nativeip:ContentGuide", "ContentGuide"},
    };
    auto it = classes.find(s.service_class);
    EXPECT_NE(it, classes.end()) << "no category known for " << s.service_class;
    return it == classes.end() ? "?" : it->second;
}

std::vector<SentSession> sent_sessions(const capgen::Capture& capture) {
    std::vector<SentSession> out(capture.sessions.size());
    for (std::size_t i = 0; i < capture.sessions.size(); ++i) {
        const auto& s = capture.sessions[i];
        out[i].endpoint.network_destination_group_address = s.group;
        out[i].endpoint.transport_destination_port = s.port;
        out[i].endpoint.media_transport_session_identifier = s.tsi;
        out[i].category = category_of(s);
    }
    for (const auto& d : capture.datagrams) {
        SentSession& s = out.at(d.session);
        if (d.group == capgen::kAnnouncementGroup) s.endpoint.network_source_address = d.source;
        s.frames.push_back({std::chrono::floor<std::chrono::microseconds>(d.time), d.payload.size() + kFrameOverhead});
    }
    return out;
}

using testing::WsClient;

// One replay shared by the tests: the capture plays once at capture pace (8 s with the lead-in).
struct Replay {
    core::State state;
    std::unique_ptr<testing::TestServer> server;
    fs::path file;
    core::ContextID ctx = 0;
    std::vector<SentSession> sent;
    Time last_packet{};
    std::vector<std::string> frames;  // what the websocket received
    std::string error;                // why the replay could not be set up
};

class NipE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        r_ = std::make_unique<Replay>();
        try {
            r_->error = play(*r_);
        } catch (const std::exception& e) {
            r_->error = e.what();
        }
    }
    static void TearDownTestSuite() {
        r_->state.stop_all();
        r_->server.reset();
        if (!r_->file.empty()) fs::remove(r_->file);
        r_.reset();
    }
    void SetUp() override { ASSERT_TRUE(r_->error.empty()) << r_->error; }

    static std::string play(Replay& r) {
        auto spec = capgen::read_description(read_file(kDescription), SKERROW_SOURCE_DIR);
        if (!spec.ok()) return "description: " + spec.error().message;
        // A closed session leaves the tree and loses its meters; the routes are asked after the
        // capture has played.
        spec->close_sessions = false;
        auto capture = capgen::generate(*spec);
        if (!capture.ok()) return "generate: " + capture.error().message;
        if (capture->datagrams.empty()) return "empty capture";
        r.sent = sent_sessions(*capture);
        r.last_packet = Time::min();
        for (const auto& s : r.sent)
            for (const auto& f : s.frames) r.last_packet = std::max(r.last_packet, f.time);

        // The replay holds each record back until the wall time of the one before it: the pause
        // goes between two lead-in records.
        capgen::Datagram lead;
        lead.source = spec->source_address;
        lead.group = "239.255.0.1";
        lead.source_port = lead.port = 9;
        lead.payload = {0, 0, 0, 0};  // no LCT header: neither a session nor a counted packet
        lead.time = capture->datagrams.front().time;
        capture->datagrams.insert(capture->datagrams.begin(), lead);
        lead.time -= kLeadIn;
        capture->datagrams.insert(capture->datagrams.begin(), lead);
        r.file = fs::temp_directory_path() / ("nip_e2e." + std::to_string(::getpid()) + ".pcap");
        if (!capgen::write_file(r.file, capgen::pcap_bytes(*capture)).ok()) return "cannot write " + r.file.string();

        r.server = std::make_unique<testing::TestServer>(core::make_application(r.state));
        r.ctx = r.state.start_cxt(r.server->ioc().get_executor(), "nip", core::Config{core::PCAPFile{r.file}, false},
                                  *core::make_params(kWindow.count(), kStep.count(), kRetention.count()).params);
        WsClient ws(r.server->port(), "/ws?ctx=" + std::to_string(r.ctx));

        const auto deadline = Clock::now() + 60s;
        while (!r.state.ctx(r.ctx)->packet_receiver.finished() && Clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        if (!r.state.ctx(r.ctx)->packet_receiver.finished()) return "the replay did not end";
        // The bitrate task has counted every packet once its measured time passes the last one.
        for (;;) {
            auto t = testing::get(r.server->port(), "/api/bitrate/gettimeoffset?ctx=" + std::to_string(r.ctx));
            if (t.status == 200 && parse_time(json::parse(t.body)) > r.last_packet) break;
            if (Clock::now() > deadline) return "the bitrate task did not catch up: " + t.body;
            std::this_thread::sleep_for(100ms);
        }
        // The tree settles with the gateway configuration, long before the end; the frames are
        // all sent by now, the last one followed by silence.
        while (auto f = ws.next(1500ms)) r.frames.push_back(std::move(*f));
        return {};
    }

    static std::string get(const std::string& target) {
        auto reply = testing::get(r_->server->port(), target);
        EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
        return reply.body;
    }
    static std::string ctx() { return std::to_string(r_->ctx); }
    static const SentSession& announcement() { return r_->sent.front(); }

    static inline std::unique_ptr<Replay> r_;
};

TEST_F(NipE2E, TreeShowsTheAnnouncedSessions) {
    const json::value tree = json::parse(get("/api/mgc/get_nip_tree?ctx=" + ctx()));
    std::unordered_map<EndpointAddress, json::object> nodes;
    for (const auto& n : tree.as_array()) nodes[endpoint_of(n.at("endpoint"))] = n.as_object();
    ASSERT_EQ(nodes.size(), r_->sent.size()) << tree;

    const EndpointAddress& ac = announcement().endpoint;
    ASSERT_TRUE(ac.network_source_address.has_value());
    ASSERT_EQ(ac.media_transport_session_identifier, 0u);
    ASSERT_EQ(nodes.count(ac), 1u) << "no announcement channel with its source address: " << tree;
    const json::object& root = nodes[ac];
    EXPECT_TRUE(root.at("parent").is_null());
    // The gateway configuration lists the channel itself: its entry becomes the node's payload.
    EXPECT_TRUE(root.at("session").at("AnnouncementChannel").is_object()) << root;
    EXPECT_FALSE(root.at("waiting_for_mgc").as_bool());

    std::set<std::string> children;
    for (const auto& c : root.at("transport_sessions_children").as_array()) children.insert(endpoint_of(c).to_json());
    std::set<std::string> expected_children;
    for (const auto& s : r_->sent) {
        if (s.endpoint == ac) continue;
        SCOPED_TRACE(s.endpoint.debug());
        ASSERT_EQ(nodes.count(s.endpoint), 1u) << tree;
        const json::object& n = nodes[s.endpoint];
        EXPECT_EQ(endpoint_of(n.at("parent")), ac);
        if (s.endpoint.network_destination_group_address == capgen::kAnnouncementGroup) {
            EXPECT_EQ(s.endpoint.media_transport_session_identifier, 1u);
            EXPECT_EQ(n.at("session"), json::value("Naci"));
            ASSERT_EQ(root.at("other_children").as_array().size(), 1u);
            EXPECT_EQ(endpoint_of(root.at("other_children").as_array()[0]), s.endpoint);
        } else {
            EXPECT_FALSE(s.endpoint.network_source_address.has_value());
            expected_children.insert(s.endpoint.to_json());
            EXPECT_TRUE(n.at("session").at("TransportSession").is_object()) << n;
        }
    }
    for (const auto& [group, tsi] : {std::pair{"239.10.1.1", 10}, std::pair{"239.10.1.2", 20}}) {
        EndpointAddress e;
        e.network_destination_group_address = group;
        e.transport_destination_port = 5000;
        e.media_transport_session_identifier = tsi;
        EXPECT_EQ(expected_children.count(e.to_json()), 1u) << group;
    }
    EXPECT_EQ(children, expected_children);
    // The service class of the gateway configuration reaches the node.
    EndpointAddress guide;
    guide.network_destination_group_address = "239.10.1.1";
    guide.transport_destination_port = 5000;
    guide.media_transport_session_identifier = 10;
    EXPECT_EQ(nodes[guide].at("session").at("TransportSession").at("@serviceClass"),
              json::value("urn:dvb:metadata:nativeip:ServiceGuide"));
}

TEST_F(NipE2E, WebSocketHearsEveryNodeArrive) {
    // The frames carry no node data: at least one "nodeAdded" per node of the final tree (a
    // session first seen unattached is added again when the configuration attaches it), and no
    // removal since nothing closes.
    ASSERT_FALSE(r_->frames.empty());
    for (const auto& f : r_->frames) EXPECT_EQ(f, "\"nodeAdded\"");
    EXPECT_GE(r_->frames.size(), r_->sent.size());
}

// A series' samples against the frames it counted: each sample (its time the middle of its
// window) is the bit rate of the bytes captured within its window, [start, start + window): a
// packet on a window's end belongs to the next windows only; the windows that start before the
// series' first packet stay empty. Exact, since the capture's
// times and sizes are known to the microsecond and the byte: it shows that no counted byte is
// lost or counted in a wrong window, which integrating the rates against the bytes sent could
// only show within a window's worth at each end.
struct SampleCheck {
    std::size_t wrong = 0;
    std::string first_wrong;
    double measured = 0;  // bytes: the samples integrated over the steps
    std::uint64_t captured = 0;
};
SampleCheck check_samples(const json::value& series, std::vector<Frame> frames) {
    SampleCheck c;
    std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.time < b.time; });
    std::vector<std::uint64_t> prefix{0};
    for (const auto& f : frames) prefix.push_back(prefix.back() + f.bytes);
    c.captured = prefix.back();
    const auto bytes_within = [&](Time from, Time to) {
        if (frames.empty() || from < frames.front().time) return std::uint64_t{0};
        auto lo = std::lower_bound(frames.begin(), frames.end(), from,
                                   [](const Frame& f, Time t) { return f.time < t; });
        auto hi = std::lower_bound(frames.begin(), frames.end(), to, [](const Frame& f, Time t) { return f.time < t; });
        return prefix[hi - frames.begin()] - prefix[lo - frames.begin()];
    };
    const auto& x = series.at("x").as_array();
    const auto& y = series.at("y").as_array();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const Time mid = parse_time(x[i]);
        const std::uint64_t want = bytes_within(mid - kWindow / 2, mid + kWindow / 2) * 8 * 1000 / kWindow.count();
        const std::uint64_t got = y[i].to_number<std::uint64_t>();
        c.measured += static_cast<double>(got) * kStep.count() / 8000.0;
        if (got != want && c.wrong++ == 0) {
            c.first_wrong = json::serialize(x[i]) + ": " + std::to_string(got) + " bit/s, captured " +
                            std::to_string(want);
        }
    }
    return c;
}

void expect_samples_match(const json::value& series, const std::vector<Frame>& frames, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(frames.empty());
    const auto& x = series.at("x").as_array();
    ASSERT_EQ(x.size(), series.at("y").as_array().size());
    ASSERT_FALSE(x.empty());
    const auto [earliest, latest] = std::minmax_element(
        frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.time < b.time; });
    EXPECT_LE(parse_time(x.front()) - kWindow / 2, earliest->time);
    EXPECT_GE(parse_time(x.back()) + kWindow / 2, latest->time);
    const SampleCheck c = check_samples(series, frames);
    EXPECT_EQ(c.wrong, 0u) << "first: " << c.first_wrong << "; integrated " << c.measured << " B, captured "
                           << c.captured << " B";
}

// Where the series' first counted window starts (its first packet), if it counted any.
std::optional<Time> first_counted(const json::value& series) {
    const auto& y = series.at("y").as_array();
    const auto nonzero =
        std::find_if(y.begin(), y.end(), [](const json::value& v) { return v.to_number<std::uint64_t>() != 0; });
    if (nonzero == y.end()) return std::nullopt;
    return parse_time(series.at("x").as_array()[nonzero - y.begin()]) - kWindow / 2;
}

// The frames of a category's members that its series counted: each member's frames from the
// first one after the tree attached it (the frames before went to the unattached sessions).
// The series' first counted window starts at the earliest of them, which fixes one member's
// split; the other member's split is the first of its frames from there on that makes the series
// match. Returns each member's split index (one or two members).
std::optional<std::vector<std::size_t>> category_splits(const json::value& series,
                                                        const std::vector<const SentSession*>& members) {
    const auto t0 = first_counted(series);
    if (!t0 || members.empty() || members.size() > 2) return std::nullopt;
    std::vector<std::size_t> splits(members.size(), 0);
    std::optional<std::size_t> fixed;
    for (std::size_t m = 0; m < members.size() && !fixed; ++m) {
        const auto& f = members[m]->frames;
        const auto it = std::find_if(f.begin(), f.end(), [&](const Frame& fr) { return fr.time == *t0; });
        if (it != f.end()) {
            fixed = m;
            splits[m] = static_cast<std::size_t>(it - f.begin());
        }
    }
    if (!fixed) return std::nullopt;
    const auto counted = [&] {
        std::vector<Frame> out;
        for (std::size_t m = 0; m < members.size(); ++m) {
            out.insert(out.end(), members[m]->frames.begin() + static_cast<std::ptrdiff_t>(splits[m]),
                       members[m]->frames.end());
        }
        return out;
    };
    if (members.size() == 1) return splits;
    const std::size_t other = 1 - *fixed;
    const auto& f = members[other]->frames;
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (f[k].time < *t0) continue;
        splits[other] = k;
        if (check_samples(series, counted()).wrong == 0) return splits;
    }
    return std::nullopt;
}

TEST_F(NipE2E, BitrateSeriesCarryTheCapturedBytes) {
    // The measured time ends in the step after the last packet.
    const Time offset = parse_time(json::parse(get("/api/bitrate/gettimeoffset?ctx=" + ctx())));
    EXPECT_GT(offset, r_->last_packet);
    EXPECT_LE(offset, r_->last_packet + kStep);

    // Each session's own series starts with the first of its packets counted once the tree knew
    // the session (every series starts with a full retention of empty samples) and goes on when
    // the gateway configuration attaches it: it moves groups, its points are not started over.
    json::array wanted;
    for (const auto& s : r_->sent) wanted.push_back(json::parse(s.endpoint.to_json()));
    const std::string query = "{\"endpoints\":" + json::serialize(wanted) +
                              ",\"start_time\":\"2000-01-01T00:00:00Z\",\"ctx\":" + ctx() + "}";
    auto reply = testing::post_json(r_->server->port(), "/api/bitrate/endpoint_data", query);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const json::value per_session = json::parse(reply.body);
    std::unordered_map<EndpointAddress, json::value> own;
    for (const auto& d : per_session.at("data").as_array()) {
        EXPECT_EQ(d.at("human_category"), json::value("SingleEndpoint"));
        ASSERT_EQ(d.at("endpoints").as_array().size(), 1u);
        own[endpoint_of(d.at("endpoints").as_array()[0])] = d;
    }
    ASSERT_EQ(own.size(), r_->sent.size());

    std::map<std::string, std::vector<const SentSession*>> members;
    std::unordered_map<const SentSession*, std::size_t> own_start;
    std::vector<Frame> all;
    for (const auto& s : r_->sent) {
        SCOPED_TRACE(s.endpoint.debug());
        ASSERT_EQ(own.count(s.endpoint), 1u);
        const json::value& d = own[s.endpoint];
        const auto first = first_counted(d);
        ASSERT_TRUE(first.has_value()) << "nothing counted";
        const auto it = std::find_if(s.frames.begin(), s.frames.end(), [&](const Frame& f) { return f.time == *first; });
        ASSERT_NE(it, s.frames.end()) << "the series does not start at one of the session's packets";
        expect_samples_match(d, std::vector<Frame>(it, s.frames.end()), "own series");
        own_start[&s] = static_cast<std::size_t>(it - s.frames.begin());
        members[s.category].push_back(&s);
        all.insert(all.end(), s.frames.begin(), s.frames.end());
    }

    // The categories count a session's packets from its attachment on; the unattached sessions
    // those before.
    const json::value categories =
        json::parse(get("/api/bitrate/data?ctx=" + ctx() + "&start_time=2000-01-01T00:00:00Z"));
    const Time capture_start = announcement().frames.front().time;
    std::set<std::string> seen;
    std::vector<Frame> unattached;
    const json::value* all_series = nullptr;
    const json::value* unattached_series = nullptr;
    for (const auto& d : categories.at("data").as_array()) {
        const std::string name(d.at("human_category").as_string());
        seen.insert(name);
        if (name == "All") {
            all_series = &d;
        } else if (name == "UnattachedSession") {
            unattached_series = &d;
        } else {
            SCOPED_TRACE(name);
            ASSERT_EQ(members.count(name), 1u) << "unexpected category " << name;
            std::set<std::string> listed, expected;
            for (const auto& e : d.at("endpoints").as_array()) listed.insert(endpoint_of(e).to_json());
            for (const auto* m : members[name]) expected.insert(m->endpoint.to_json());
            EXPECT_EQ(listed, expected);
            const auto splits = category_splits(d, members[name]);
            ASSERT_TRUE(splits.has_value()) << "no split of the members' packets gives the series";
            std::vector<Frame> counted;
            for (std::size_t m = 0; m < splits->size(); ++m) {
                const auto& f = members[name][m]->frames;
                const auto at = f.begin() + static_cast<std::ptrdiff_t>((*splits)[m]);
                // The tree knows every session early (the gateway configuration is sent first):
                // only packets of the first seconds went to the unattached sessions. The replay is
                // paced, so a loaded machine's slower parse shows as later capture time.
                if (at != f.begin()) {
                    EXPECT_LT(std::prev(at)->time - capture_start, 2s);
                }
                // The own series was not started over at the attachment: a session the gateway
                // configuration attached kept the points it had as an unattached one.
                if (name == "AnnouncementChannel") {
                    EXPECT_LE(own_start[members[name][m]], (*splits)[m]);
                } else {
                    EXPECT_LT(own_start[members[name][m]], (*splits)[m]);
                }
                unattached.insert(unattached.end(), f.begin(), at);
                counted.insert(counted.end(), at, f.end());
            }
            expect_samples_match(d, counted, name);
        }
    }
    ASSERT_NE(all_series, nullptr);
    expect_samples_match(*all_series, all, "All");
    ASSERT_NE(unattached_series, nullptr);
    if (!unattached.empty()) expect_samples_match(*unattached_series, unattached, "UnattachedSession");
    std::set<std::string> expected{"All", "UnattachedSession"};
    for (const auto& [name, m] : members) expected.insert(name);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(expected.count("ServiceGuide"), 1u);
    EXPECT_EQ(expected.count("LiveVideo"), 1u);
}

}  // namespace
}  // namespace skerrow
