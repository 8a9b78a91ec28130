// The /carousels routes over a real server and a real context: body reading, the answers of each
// route, failures of the manager, and the progressive download of objects sent by the FLUTE
// sender into the context's FLUTE actor.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <boost/json/parse.hpp>

#include "common/src/log.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/sender/sender.hpp"
#include "src/carousels/api.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/tests/http_testclient.hpp"
#include "src/tests/receiver_fixtures.hpp"

namespace skerrow::carousels {
namespace {

using namespace std::chrono_literals;
using testing::post_json;

const SystemTime kApiT0 = SystemTime(std::chrono::seconds(1767225600));
const char* kEndpoint = R"({"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10})";

EndpointAddress ep() { return EndpointAddress{std::nullopt, "239.1.1.1", 5000, 10}; }

FileEvent event(std::string location, SystemTime t) {
    FileEvent ev;
    ev.endpoint = ep();
    ev.metadata.content_location = std::move(location);
    ev.metadata.content_length = 100;
    ev.status = FileStatus::TransferSuccess;
    ev.start_time = t;
    ev.end_time = t;
    return ev;
}

using receiver::testing::ethernet;
using receiver::testing::ipv4_udp;
using receiver::testing::pcap_file;
using receiver::testing::PcapRecord;
using receiver::testing::TempFile;

// A frame that carries no IP datagram: the receiver reads it and hands nothing on.
receiver::testing::Bytes not_ip() { return ethernet({0, 0, 0, 0}, 0x0806); }

// The ALC packets as frames of a capture, from `sec` on, then a frame that carries nothing at
// `last_sec`, where the capture ends.
receiver::testing::Bytes capture_of(const std::vector<std::vector<std::uint8_t>>& packets, std::uint32_t sec,
                                    std::uint32_t last_sec) {
    std::vector<PcapRecord> records;
    for (const auto& p : packets) records.emplace_back(sec, 0, ethernet(ipv4_udp({10, 0, 0, 1}, {239, 1, 1, 1}, 5000, p)));
    records.emplace_back(last_sec, 0, not_ip());
    return pcap_file(records);
}

class CarouselApi : public ::testing::Test {
protected:
    CarouselApi() {
        auto router = std::make_shared<http::Router>();
        router->api().mount(api::service(state_));
        server_ = std::make_unique<testing::TestServer>(router);
        // An input that is being read for an hour and gives nothing: the test hands the packets
        // to the FLUTE actor itself.
        ctx_ = start(running_input_.path(), false);
        context().carousels.flute_listener()->on_file_event(event("http://h/a.xml", kApiT0));
        context().carousels.flute_listener()->on_file_event(event("http://h/b.xml", kApiT0));
    }
    ~CarouselApi() override {
        state_.stop_all();
        server_.reset();
    }
    core::ContextID start(const std::string& pcap, bool loop) {
        return state_.start_cxt(server_->ioc().get_executor(), "t", core::Config{core::PCAPFile{pcap}, loop},
                                *core::make_params(100, 50, 120).params);
    }
    core::Context context() { return *state_.ctx(ctx_); }
    testing::Reply post(const std::string& route, const std::string& body) {
        return post_json(server_->port(), "/api/carousels/" + route, body);
    }
    std::string body_ctx(const std::string& rest) { return "{\"ctx\":" + std::to_string(ctx_) + "," + rest + "}"; }
    void push_packet(const std::vector<std::uint8_t>& p) {
        context().flute.push(::flute::UDPEndpoint(std::nullopt, "239.1.1.1", 5000), p, packet_time_);
    }
    // Sends the packets again every 300 ms, as a carousel repeats its files, until the reply has
    // come (20 s at most): a download waits for the next transmission, and on a loaded machine
    // its registration may reach the FLUTE actor after a transmission has begun.
    template <class T>
    bool send_until_ready(std::future<T>& reply, const std::vector<std::vector<std::uint8_t>>& packets) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            // Each transmission later in packet time: the same symbols at the same instant are
            // copies the network made, not the next transmission.
            packet_time_ += 300ms;
            for (const auto& p : packets) push_packet(p);
        } while (reply.wait_for(300ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline);
        return reply.wait_for(0s) == std::future_status::ready;
    }

    TempFile running_input_{"carousel-api-hour.pcap", pcap_file({PcapRecord(0, 0, not_ip()), PcapRecord(3600, 0, not_ip())})};
    core::State state_;
    SystemTime packet_time_ = kApiT0;
    std::unique_ptr<testing::TestServer> server_;
    core::ContextID ctx_ = 0;
};

TEST_F(CarouselApi, RefusedBodies) {
    using testing::Client;
    // Not JSON by content type, empty, missing port: refused before any context is looked up.
    auto plain = Client(server_->port())
                     .request(boost::beast::http::verb::post, "/api/carousels/get_carousel", "{}",
                              {{"Content-Type", "text/plain"}});
    EXPECT_EQ(plain.status, 400u);
    EXPECT_EQ(post("get_carousel", "").status, 400u);
    auto no_port = post("get_carousel", R"({"ctx":999,"endpoint":{"NetworkDestinationGroupAddress":"x"}})");
    EXPECT_EQ(no_port.status, 400u);
    EXPECT_NE(no_port.body.find("TransportDestinationPort"), std::string::npos) << no_port.body;

    for (const std::string& body : std::vector<std::string>{
             R"({"endpoint":{}})",
             R"({"ctx":-1,"endpoint":)" + std::string(kEndpoint) + "}",
             R"({"ctx":4294967296,"endpoint":)" + std::string(kEndpoint) + "}",
             R"({"ctx":0,"ctx":0,"endpoint":)" + std::string(kEndpoint) + "}",
             "[0," + std::string(kEndpoint) + "]",                        // InputFile needs 3 elements
             "[0," + std::string(kEndpoint) + ",\"a\",1]",
         }) {
        EXPECT_EQ(post("get_file", body).status, 400u) << body;
    }
    auto missing = post("get_file", std::string(R"({"endpoint":)") + kEndpoint + R"(,"content_location":"a"})");
    EXPECT_NE(missing.body.find("missing field `ctx`"), std::string::npos) << missing.body;
}

TEST_F(CarouselApi, QueryAnswers) {
    // Unknown context, whatever the rest says.
    auto unknown = post("get_carousel", R"({"ctx":4000,"endpoint":"nonsense-but-later"})");
    EXPECT_EQ(unknown.status, 400u);  // the body is read first
    unknown = post("get_carousel", std::string(R"({"ctx":4000,"endpoint":)") + kEndpoint + "}");
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.body, "Context not found");

    auto carousel = post("get_carousel", body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"extra\":[1,2]"));
    ASSERT_EQ(carousel.status, 200u) << carousel.body;
    EXPECT_EQ(carousel.header("content-type"), "application/json");
    EXPECT_EQ(carousel.header("cache-control"), "no-cache");
    auto doc = boost::json::parse(carousel.body).as_object();
    EXPECT_EQ(doc.at("files").as_object().size(), 2u);
    EXPECT_EQ(doc.at("files").at("http://h/a.xml").at("content_length").as_int64(), 100);

    // Array form of InputFile.
    auto file = post("get_file", "[" + std::to_string(ctx_) + "," + kEndpoint + ",\"http://h/b.xml\"]");
    ASSERT_EQ(file.status, 200u) << file.body;
    EXPECT_EQ(boost::json::parse(file.body).at("content_location").as_string(), "http://h/b.xml");

    auto rate = post("get_file_rate", body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"http://h/a.xml\""));
    ASSERT_EQ(rate.status, 200u);
    EXPECT_EQ(boost::json::parse(rate.body).at("samples").as_array().size(), 1u);
    auto rates = post("get_file_rates", body_ctx(std::string("\"endpoint\":") + kEndpoint));
    ASSERT_EQ(rates.status, 200u);
    EXPECT_EQ(boost::json::parse(rates.body).as_array().size(), 2u);

    // Endpoints that differ by the source address or the missing TSI designate nothing.
    const std::string with_source =
        R"({"NetworkSourceAddress":"10.0.0.1","NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10})";
    const std::string without_tsi = R"({"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000})";
    for (const auto& e : {with_source, without_tsi}) {
        auto c = post("get_carousel", body_ctx("\"endpoint\":" + e));
        EXPECT_EQ(c.status, 404u);
        EXPECT_EQ(c.body, "Carousel not found");
        auto f = post("get_file", body_ctx("\"endpoint\":" + e + ",\"content_location\":\"http://h/a.xml\""));
        EXPECT_EQ(f.status, 404u);
        EXPECT_EQ(f.body, "File not found");
        auto r = post("get_file_rate", body_ctx("\"endpoint\":" + e + ",\"content_location\":\"http://h/a.xml\""));
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.body, "File rate not found");
        auto rs = post("get_file_rates", body_ctx("\"endpoint\":" + e));
        EXPECT_EQ(rs.status, 200u);
        EXPECT_EQ(rs.body, "[]");
    }

    // Search: none, unknown, one location twice.
    EXPECT_EQ(post("search_files", body_ctx("\"content_locations\":[]")).body, "[]");
    EXPECT_EQ(post("search_files", body_ctx(R"("content_locations":["nope"])")).body, "[]");
    auto found = post("search_files", body_ctx(R"("content_locations":["http://h/a.xml","nope","http://h/a.xml"])"));
    ASSERT_EQ(found.status, 200u);
    auto arr = boost::json::parse(found.body).as_array();
    ASSERT_EQ(arr.size(), 1u);
    EXPECT_EQ(arr[0].at("file").at("content_location").as_string(), "http://h/a.xml");
    EXPECT_EQ(arr[0].at("endpoint").at("MediaTransportSessionIdentifier").as_int64(), 10);
}

TEST_F(CarouselApi, ManagerThatDoesNotAnswer) {
    context().carousels.stop();
    ASSERT_TRUE(context().carousels.wait_finished(5s));
    const std::string e = std::string("\"endpoint\":") + kEndpoint;
    auto c = post("get_carousel", body_ctx(e));
    EXPECT_EQ(c.status, 500u);
    EXPECT_EQ(c.body, "Failed to get carousel: channel closed");
    for (const auto& [route, body] : std::vector<std::pair<std::string, std::string>>{
             {"get_file", body_ctx(e + ",\"content_location\":\"a\"")},
             {"get_file_rate", body_ctx(e + ",\"content_location\":\"a\"")},
             {"get_file_rates", body_ctx(e)},
             {"search_files", body_ctx("\"content_locations\":[\"a\"]")}}) {
        auto r = post(route, body);
        EXPECT_EQ(r.status, 500u) << route;
        EXPECT_EQ(r.body, "Internal error") << route;
    }
}

// ---------------------------------------------------------------------------------------------
// Download

// The ALC packets of one object (FDT first), as the FLUTE sender makes them.
std::vector<std::vector<std::uint8_t>> object_packets(const std::vector<std::uint8_t>& content,
                                                      const std::string& location, const std::string& type) {
    using namespace ::flute::sender;
    Config cfg;
    auto s = Sender::make(::flute::UDPEndpoint(std::nullopt, "239.1.1.1", 5000), 10, ::flute::Oti::new_no_code(1000, 64),
                          cfg);
    EXPECT_TRUE(s.ok());
    ObjectOptions o;
    o.content_type = type;
    o.content_location = location;
    auto obj = ObjectDesc::create_from_buffer(content, o);
    EXPECT_TRUE(obj.ok());
    EXPECT_TRUE((*s)->add_object(0, std::move(obj).value()).ok());
    EXPECT_TRUE((*s)->publish(kApiT0).ok());
    std::vector<std::vector<std::uint8_t>> out;
    while (auto p = (*s)->read(kApiT0)) {
        out.push_back(std::move(*p));
        if (out.size() > 10000) break;
    }
    return out;
}

TEST_F(CarouselApi, DownloadStreamsTheNextTransmission) {
    std::vector<std::uint8_t> content(25000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::string location = "http://h/seg.m4s";
    auto packets = object_packets(content, location, "video/mp4");
    ASSERT_FALSE(packets.empty());

    common::log::Capture logs;
    push_packet(packets[0]);  // the session is known
    auto reply = std::async(std::launch::async, [&] {
        return post("download", body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"" + location + "\""));
    });
    ASSERT_TRUE(send_until_ready(reply, packets));
    auto r = reply.get();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "video/mp4");
    EXPECT_EQ(r.header("content-length"), "25000");
    EXPECT_FALSE(r.chunked);
    EXPECT_EQ(r.body, std::string(content.begin(), content.end()));
    EXPECT_TRUE(logs.contains(common::log::Level::Info, "Content-Length: 25000"));
}

TEST_F(CarouselApi, DownloadOfAnObjectThatNeverComes) {
    push_packet(object_packets({1}, "http://h/other", "text/plain")[0]);  // the session is known
    auto reply = std::async(std::launch::async, [&] {
        return post("download", body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"never\""));
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);
    // Stopping the context ends the FLUTE actor, which drops the registration.
    state_.stop_ctx(ctx_);
    ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
    auto r = reply.get();
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, "Failed to get data");
}

TEST_F(CarouselApi, DownloadOfAnUnknownSessionOrAFileThatDoesNotCome) {
    // No packet of the session has been seen: 404 at once.
    auto unknown = post("download", body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"a\""));
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.body, "Session not found");

    // A known session whose file does not begin within the wait: 504.
    auto router = std::make_shared<http::Router>();
    router->api().mount(api::service(state_, 300ms));
    testing::TestServer short_wait(router);
    push_packet(object_packets({1}, "http://h/other", "text/plain")[0]);
    auto r = post_json(short_wait.port(), "/api/carousels/download",
                       body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"a\""));
    EXPECT_EQ(r.status, 504u);
    EXPECT_EQ(r.body, "No transmission of the file began within 0.3s");
}

// An input that has ended (read once to its end, or failed) brings no transmission any more: a
// download is answered so at once, and one that waits when the input ends is answered then,
// long before the wait for a transmission would end.
TEST_F(CarouselApi, DownloadOnAnInputThatHasEnded) {
    const auto packets = object_packets({1, 2, 3}, "http://h/x.bin", "text/plain");
    TempFile once("carousel-api-once.pcap", capture_of(packets, 0, 0));
    TempFile ends_soon("carousel-api-ends-soon.pcap", capture_of(packets, 0, 3));
    auto download = [&](core::ContextID id, const std::string& location) {
        return post("download", "{\"ctx\":" + std::to_string(id) + ",\"endpoint\":" + kEndpoint +
                                    ",\"content_location\":\"" + location + "\"}");
    };
    auto ended_at_once = [&](core::ContextID id, const char* location) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = download(id, location);
        EXPECT_EQ(r.status, 410u) << location << ": " << r.body;
        EXPECT_EQ(r.body, "the input has ended: no transmission of this file will come") << location;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << location;
    };
    struct Case {
        const char* what;
        std::string pcap;
        bool loop;
    };
    const Case ended[] = {
        {"read once to its end", once.path(), false},
        {"failed", "/nonexistent/carousel-api.pcap", false},
        {"failed, with loop", "/nonexistent/carousel-api.pcap", true},
    };
    for (const Case& c : ended) {
        SCOPED_TRACE(c.what);
        const core::ContextID id = start(c.pcap, c.loop);
        const core::PacketReceiver receiver = state_.ctx(id)->packet_receiver;
        for (int i = 0; i < 400 && !receiver.finished(); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(receiver.finished());
        for (const char* location : {"http://h/x.bin", "flute://fdt", "never"}) ended_at_once(id, location);
    }

    // A download of a session seen, waiting when the input ends three seconds in.
    const core::ContextID id = start(ends_soon.path(), false);
    const std::string carousel = "{\"ctx\":" + std::to_string(id) + ",\"endpoint\":" + kEndpoint + "}";
    for (int i = 0; i < 400 && post("get_carousel", carousel).status != 200; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(post("get_carousel", carousel).status, 200u) << "the session's FDT never came";
    EXPECT_FALSE(state_.ctx(id)->packet_receiver.finished()) << "the input ended before the download began";
    ended_at_once(id, "never");
    EXPECT_TRUE(state_.ctx(id)->packet_receiver.finished());
}

TEST_F(CarouselApi, FdtEntryServesTheNextInstanceAsReceived) {
    auto packets = object_packets({1, 2, 3}, "http://h/x.bin", "text/plain");
    ASSERT_FALSE(packets.empty());
    push_packet(packets[0]);  // the session is known
    const std::string body = body_ctx(std::string("\"endpoint\":") + kEndpoint + ",\"content_location\":\"flute://fdt\"");
    auto reply = std::async(std::launch::async, [&] { return post("download", body); });
    ASSERT_TRUE(send_until_ready(reply, packets));
    auto r = reply.get();
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/fdt+xml");
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    auto fdt = ::flute::FdtInstance::parse(std::string_view(r.body));
    ASSERT_TRUE(fdt.ok()) << r.body;
    ASSERT_EQ(fdt->file.size(), 1u);
    EXPECT_EQ(fdt->file[0].content_location, "http://h/x.bin");
    // Byte for byte the instance the carousel lists.
    std::string listed;
    for (int i = 0; i < 100 && listed != r.body; ++i) {
        if (i > 0) std::this_thread::sleep_for(50ms);
        auto f = post("get_file", body);
        if (f.status != 200) continue;
        const boost::json::value d = boost::json::parse(f.body);
        if (d.at("xml").is_string()) listed = std::string(d.at("xml").as_string());
    }
    EXPECT_EQ(listed, r.body);
}

TEST_F(CarouselApi, NaciEntryIsRefusedAtOnce) {
    // The NACI records are listed in the announcement channel's carousel; no session carries them.
    const EndpointAddress naci_ep{"10.0.0.1", "224.0.23.14", 3937, 1};
    context().carousels.push_naci(kApiT0, naci_ep, flute::Naci{}, 40, 0);
    const std::string body = body_ctx(std::string("\"endpoint\":") +
                                      R"({"NetworkSourceAddress":"10.0.0.1","NetworkDestinationGroupAddress":"224.0.23.14",)"
                                      R"("TransportDestinationPort":3937,"MediaTransportSessionIdentifier":1})" +
                                      ",\"content_location\":\"alc://naci\"");
    for (int i = 0; i < 100 && post("get_file", body).status != 200; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(post("get_file", body).status, 200u);
    auto r = post("download", body);
    EXPECT_EQ(r.status, 422u);
    EXPECT_EQ(r.body, "alc://naci is not a file: the NACI records come in the headers of the announcement channel's packets");
}

TEST_F(CarouselApi, DownloadOfUnknownContext) {
    auto r = post("download", std::string(R"({"ctx":4000,"endpoint":)") + kEndpoint + ",\"content_location\":\"a\"}");
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, "Context not found");
}

}  // namespace
}  // namespace skerrow::carousels
