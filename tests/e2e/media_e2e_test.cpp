// The media routes over the bundled sample (tools/capgen/samples/nip-sample.json) replayed once by
// a real context: the DASH and HLS presentations the gateway configuration announces are described
// with their representations, the last reception of each manifest too once the input has ended;
// every segment's availability and reception agree with the generator's own account of when it
// sent it, and each zapping time is the one that account implies.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <boost/json/parse.hpp>

#include <unistd.h>

#include "src/media/api.hpp"
#include "src/media/mediatime.hpp"
#include "src/media/zappingtime.hpp"
#include "src/tests/http_testclient.hpp"
#include "tests/e2e/e2e_testkit.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;
using media::SystemTime;

using e2e_test::kDescription;
const std::string kDash = "http://dvb.gw/skerrow/live/dash/manifest.mpd";
const std::string kHls = "http://dvb.gw/skerrow/live/hls/master.m3u8";

using e2e_test::read_file;

SystemTime time_of(const json::value& v) {
    auto t = media::parse_rfc3339_time(std::string(v.as_string()));
    EXPECT_TRUE(t.has_value()) << v;
    return t.value_or(SystemTime{});
}
// Capture times as the pcap holds them: whole microseconds.
SystemTime pcap_time(SystemTime t) { return std::chrono::floor<std::chrono::microseconds>(t); }

class MediaE2E : public ::testing::Test {
protected:
    void SetUp() override {
        auto spec = capgen::read_description(read_file(kDescription), SKERROW_SOURCE_DIR);
        ASSERT_TRUE(spec.ok()) << spec.error().message;
        spec->close_sessions = false;  // the routes are asked after the whole capture has played
        spec_ = *spec;
        auto capture = capgen::generate(spec_);
        ASSERT_TRUE(capture.ok()) << capture.error().message;
        for (auto& o : capgen::object_transfers(*capture)) {
            for (auto& t : o.transfers) t = {pcap_time(t.first), pcap_time(t.last)};
            sent_[o.location] = std::move(o.transfers);
        }
        pcap_ = fs::temp_directory_path() / ("media_e2e." + std::to_string(::getpid()) + ".pcap");
        ASSERT_TRUE(capgen::write_file(pcap_, capgen::pcap_bytes(*capture)).ok());

        auto router = std::make_shared<http::Router>();
        router->api().mount(media::api::service(state_));
        server_ = std::make_unique<testing::TestServer>(router);
        ctx_ = state_.start_cxt(server_->ioc().get_executor(), "sample", core::Config{core::PCAPFile{pcap_}, false},
                                *core::make_params(100, 50, 120).params);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!state_.ctx(ctx_)->packet_receiver.finished() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        // Once the input has ended, the last reception of each manifest is described.
        for (const std::string& m : {kDash, kHls}) {
            while (newest_timestamp(m) != last_carrying(m) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
            }
        }
    }
    SystemTime last_carrying(const std::string& location) {
        const auto& t = sent(location);
        return t.empty() ? SystemTime{} : t.back().last;
    }
    std::optional<SystemTime> newest_timestamp(const std::string& manifest) {
        const json::array h = history(manifest);
        if (h.empty()) return std::nullopt;
        return time_of(h.back().at("timestamp"));
    }
    void TearDown() override {
        state_.stop_all();
        server_.reset();
        if (!pcap_.empty()) fs::remove(pcap_);
    }

    json::array history(const std::string& manifest) {
        const std::string body = "{\"ctx\":" + std::to_string(ctx_) + ",\"content_location\":\"" + manifest +
                                 "\",\"start_time\":\"2000-01-01T00:00:00Z\"}";
        auto r = testing::post_json(server_->port(), "/api/media/get_cmaf_description_range", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.status == 200 ? json::parse(r.body).as_array() : json::array{};
    }

    const std::vector<capgen::Transfer>& sent(const std::string& location) {
        static const std::vector<capgen::Transfer> none;
        auto it = sent_.find(location);
        EXPECT_NE(it, sent_.end()) << location << " was never sent";
        return it == sent_.end() ? none : it->second;
    }

    // The carrying of `location` that had ended by `reference`, among those the carousel held
    // when the zapping time was worked out (at `computed`), as the generator sent them.
    std::vector<media::ZappingTimeFile> carryings(const std::string& location, SystemTime reference, SystemTime computed,
                                                  bool with_next) {
        const auto& all = sent(location);
        std::optional<std::size_t> o;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].last <= reference) o = i;
        }
        EXPECT_TRUE(o.has_value()) << location;
        if (!o) return {};
        const auto p = *o == 0 ? 0 : *o - 1;
        auto end = [&](const capgen::Transfer& t) {
            return t.first + std::chrono::milliseconds(std::chrono::duration_cast<std::chrono::milliseconds>(t.last - t.first));
        };
        std::vector<media::ZappingTimeFile> out{{location, {all[*o].first, end(all[*o]), all[p].first}}};
        if (with_next && *o + 1 < all.size() && all[*o + 1].first <= computed) {
            out.push_back({location, {all[*o + 1].first, end(all[*o + 1]), all[*o].first}});
        }
        return out;
    }

    // The first carrying of a playlist (the sample's playlists never change their text).
    SystemTime first_arrival(const std::string& location) {
        const auto& t = sent(location);
        return t.empty() ? SystemTime{} : t.front().last;
    }

    // The zapping windows the generator's schedule implies for description `d`, worked out when
    // the manifest was received next, at `computed`. DASH carryings are those ended by the MPD's
    // reception; HLS ones those ended once the description could be played: the first arrival of
    // its playlists' texts and the reception of the newest segment.
    std::vector<media::ZappingTime> expected_zapping(const json::object& d, SystemTime computed) {
        std::vector<media::ZappingTimeFile> files;
        const std::string manifest(d.at("manifest").at("content_location").as_string());
        const bool hls = d.at("manifest").at("m3u8").is_string();
        auto playable_since = [&](const json::value& r) {
            return std::max(first_arrival(std::string(r.at("manifest").at("content_location").as_string())),
                            time_of(r.at("segments").as_array().back().at("end_time")));
        };
        SystemTime manifest_end = hls ? first_arrival(manifest) : time_of(d.at("manifest").at("end_time"));
        if (hls) {
            for (const auto& rv : d.at("representations").as_array()) manifest_end = std::max(manifest_end, playable_since(rv));
        }
        for (const auto& rv : d.at("representations").as_array()) {
            const auto& r = rv.as_object();
            const auto& segs = r.at("segments").as_array();
            const auto& s = segs.back();
            const auto& q = segs[segs.size() - 2];
            files.push_back({std::string(s.at("url").as_string()),
                             {time_of(s.at("start_time")), time_of(s.at("end_time")), time_of(q.at("start_time"))}});
            if (r.at("init_segment_url").is_string()) {
                for (auto f : carryings(std::string(r.at("init_segment_url").as_string()), manifest_end, computed, true)) {
                    f.sample.previous_start_time = f.sample.start_time;
                    files.push_back(std::move(f));
                }
            }
            const std::string own(r.at("manifest").at("content_location").as_string());
            if (own != manifest) {
                const SystemTime own_end = hls ? playable_since(rv) : time_of(r.at("manifest").at("end_time"));
                for (auto f : carryings(own, own_end, computed, false)) files.push_back(f);
            }
        }
        for (auto f : carryings(manifest, manifest_end, computed, false)) files.push_back(f);
        return media::zappingtime::zapping_windows(std::move(files));
    }

    // Each description's zapping time was worked out at the next reception of its manifest; the
    // newest one's when the input ended, with every carrying of the capture known.
    void check_zapping(const json::array& h) {
        std::size_t checked = 0;
        for (std::size_t i = 0; i < h.size(); ++i) {
            const auto& d = h[i].as_object();
            const auto& z = d.at("zapping_time");
            // Without representation there is nothing to play, so no zapping time.
            bool complete = !d.at("representations").as_array().empty();
            for (const auto& r : d.at("representations").as_array()) {
                const auto& segs = r.at("segments").as_array();
                complete = complete && segs.size() >= 2 && !segs[segs.size() - 1].at("start_time").is_null() &&
                           !segs[segs.size() - 2].at("start_time").is_null();
            }
            SCOPED_TRACE(d.at("timestamp"));
            if (!complete) {
                EXPECT_TRUE(z.is_null());
                continue;
            }
            ASSERT_TRUE(z.is_array());
            const auto want =
                expected_zapping(d, i + 1 < h.size() ? time_of(h[i + 1].at("timestamp")) : SystemTime::max());
            const auto& got = z.as_array();
            ASSERT_EQ(got.size(), want.size());
            ASSERT_FALSE(want.empty());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_EQ(time_of(got[k].at("min_start_time")), want[k].min_start_time);
                EXPECT_EQ(time_of(got[k].at("start_time")), want[k].start_time);
                EXPECT_EQ(time_of(got[k].at("end_time")), want[k].end_time);
                const auto& files = got[k].at("files").as_array();
                ASSERT_EQ(files.size(), want[k].files.size());
                for (std::size_t f = 0; f < files.size(); ++f) {
                    EXPECT_EQ(files[f].at("content_location").as_string(), want[k].files[f].content_location);
                }
            }
            ++checked;
        }
        EXPECT_GE(checked, 2u) << "too few descriptions with a zapping time";
    }

    // A segment's reception, when the description has one, is the generator's transfer of it.
    void check_reception(const json::value& s) {
        const std::string url(s.at("url").as_string());
        const auto& transfers = sent(url);
        if (s.at("start_time").is_null()) return;
        const SystemTime start = time_of(s.at("start_time"));
        bool found = false;
        for (const auto& t : transfers) {
            if (t.first == start) {
                EXPECT_EQ(time_of(s.at("end_time")), t.last) << url;
                found = true;
            }
        }
        EXPECT_TRUE(found) << url << " received at " << s.at("start_time") << ", not when it was sent";
    }

    capgen::CaptureSpec spec_;
    std::map<std::string, std::vector<capgen::Transfer>> sent_;
    fs::path pcap_;
    core::State state_;
    std::unique_ptr<testing::TestServer> server_;
    core::ContextID ctx_ = 0;
};

TEST_F(MediaE2E, DashAndHlsTimingAgreeWithTheGenerator) {
    const json::array dash = history(kDash);
    ASSERT_GE(dash.size(), 4u);
    std::size_t received = 0;
    for (const auto& dv : dash) {
        const auto& d = dv.as_object();
        SCOPED_TRACE(d.at("timestamp"));
        ASSERT_EQ(d.at("representations").as_array().size(), 2u);
        EXPECT_EQ(d.at("max_segment_duration_ms").as_int64(), 1000);
        EXPECT_EQ(d.at("timeshift_buffer_ms").as_int64(), 3000);
        const SystemTime timestamp = time_of(d.at("timestamp"));
        // Manifest clock to packet clock.
        const auto delta = time_of(d.at("manifest_clock")) - time_of(d.at("manifest").at("end_time"));
        for (const auto& rv : d.at("representations").as_array()) {
            const auto& r = rv.as_object();
            const std::string id(r.at("id").at("MPD").at("representation_id").as_string());
            EXPECT_EQ(r.at("init_segment_url").as_string(), "http://dvb.gw/skerrow/live/dash/" + id + "/init.mp4");
            for (const auto& s : r.at("segments").as_array()) {
                const auto n = s.at("segment_number").as_int64();
                char name[16];
                std::snprintf(name, sizeof name, "%05lld.m4s", static_cast<long long>(n));
                EXPECT_EQ(s.at("url").as_string(), "http://dvb.gw/skerrow/live/dash/" + id + "/" + name);
                // Available at the end of its media interval: when the generator starts sending it.
                const SystemTime available = time_of(s.at("availability_time_manifest_clock"));
                EXPECT_EQ(available, spec_.start + std::chrono::seconds(n));
                const SystemTime on_packet_clock = time_of(s.at("availability_time"));
                EXPECT_EQ(on_packet_clock, available - delta);
                const auto& t = sent(std::string(s.at("url").as_string()));
                ASSERT_EQ(t.size(), 1u);
                EXPECT_GE(t[0].first, on_packet_clock - 1ms);
                EXPECT_LT(t[0].first, on_packet_clock + 100ms);
                // Received exactly as sent, and present when the generator had sent it before the
                // manifest (one that ends just after may be found too: the search runs a little later).
                check_reception(s);
                if (t[0].last < timestamp) {
                    EXPECT_FALSE(s.at("start_time").is_null()) << s;
                }
                received += !s.at("start_time").is_null();
            }
        }
    }
    EXPECT_GT(received, 4u);
    // The MPD's last copy is described, with the segments received before it: 00005 of each
    // representation.
    EXPECT_EQ(time_of(dash.back().at("timestamp")), last_carrying(kDash));
    for (const std::string id : {"video", "audio"}) {
        bool listed = false;
        for (const auto& s : dash.back().at("representations").as_array()[id == "video" ? 0 : 1].at("segments").as_array()) {
            if (s.at("url").as_string() != "http://dvb.gw/skerrow/live/dash/" + id + "/00005.m4s") continue;
            listed = true;
            EXPECT_FALSE(s.at("start_time").is_null()) << s;
        }
        EXPECT_TRUE(listed) << id << " segment 00005";
    }
    check_zapping(dash);

    const json::array hls = history(kHls);
    ASSERT_GE(hls.size(), 4u);
    EXPECT_EQ(time_of(hls.back().at("timestamp")), last_carrying(kHls));
    std::map<std::string, std::set<SystemTime>> availability;  // of each segment, over the descriptions
    for (const auto& dv : hls) {
        const auto& d = dv.as_object();
        SCOPED_TRACE(d.at("timestamp"));
        // The media playlist is described once the carousel holds it: surely when the generator
        // had sent it before the master playlist.
        const std::string playlist = "http://dvb.gw/skerrow/live/hls/video/index.m3u8";
        const auto& reps = d.at("representations").as_array();
        const SystemTime timestamp = time_of(d.at("timestamp"));
        const bool sent_before = !sent(playlist).empty() && sent(playlist).front().last < timestamp;
        if (reps.empty()) {
            EXPECT_FALSE(sent_before);
            continue;
        }
        ASSERT_EQ(reps.size(), 1u);
        const auto& r = reps[0].as_object();
        EXPECT_EQ(r.at("id").at("M3U8").at("uri").as_string(), playlist);
        EXPECT_EQ(r.at("init_segment_url").as_string(), "http://dvb.gw/skerrow/live/hls/video/init.mp4");
        EXPECT_EQ(r.at("max_segment_duration_ms").as_int64(), 2000);
        EXPECT_EQ(r.at("timeshift_buffer_ms").as_int64(), 6000);
        // The media playlist as carried, and its segments timed back from the first arrival of
        // its text (the same in every copy), however many copies came since.
        const SystemTime playlist_end = time_of(r.at("manifest").at("end_time"));
        bool carried = false;
        for (const auto& t : sent(playlist)) carried = carried || t.last == playlist_end;
        EXPECT_TRUE(carried);
        const auto& segs = r.at("segments").as_array();
        ASSERT_EQ(segs.size(), 3u);
        for (std::size_t i = 0; i < segs.size(); ++i) {
            EXPECT_EQ(time_of(segs[i].at("availability_time")),
                      first_arrival(playlist) - std::chrono::seconds(2 * (2 - i)));
            EXPECT_TRUE(segs[i].at("segment_number").is_null());
            check_reception(segs[i]);
            availability[std::string(segs[i].at("url").as_string())].insert(time_of(segs[i].at("availability_time")));
        }
        // No zapping window longer than the initialisation segment's repetition (2 s).
        if (d.at("zapping_time").is_array()) {
            for (const auto& w : d.at("zapping_time").as_array()) {
                EXPECT_LE(time_of(w.at("end_time")) - time_of(w.at("start_time")), 2s) << w;
            }
        }
    }
    EXPECT_EQ(availability.size(), 3u);
    for (const auto& [url, times] : availability) EXPECT_EQ(times.size(), 1u) << url << " has several availability times";
    check_zapping(hls);
}

}  // namespace
}  // namespace skerrow
