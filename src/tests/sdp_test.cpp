// SDP parser, model JSON and the SDP object writer.
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "src/flute/nipobjectwriterbuilder.hpp"
#include "src/flute/objectwriters.hpp"
#include "src/flute/sdpinfo.hpp"
#include "src/tests/flute_fixtures.hpp"

namespace skerrow::flute {
namespace {

using testing::bytes;

SDPInfo parse_ok(std::string_view text) {
    auto r = parse_sdp(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(*r) : SDPInfo{};
}

TEST(SDP, JsonFormOfAFluteDescription) {
    auto info = parse_ok(
        "v=0\r\no=- 1 2 IN IP4 10.0.0.1\r\ns=Session\r\nc=IN IP4 232.1.2.3/64\r\nt=0 0\r\nk=prompt\r\n"
        "a=custom:1 2\r\na=custom\r\na=recvonly\r\nm=application 5000 FLUTE/UDP 0\r\na=flute-tsi:1\r\n");
    info.fill_endpoints();
    EXPECT_EQ(
        info.to_json(),
        R"({"version":"V0","origin":{"username":"-","sess_id":"1","sess_version":"2","nettype":"In","addrtype":"Ip4",)"
        R"("unicast_address":"10.0.0.1"},"session_name":"Session","session_info":null,"uri":null,"emails":[],)"
        R"("phones":[],"connection":{"nettype":"In","addrtype":"Ip4","connection_address":{"base":"232.1.2.3",)"
        R"("ttl":64,"numaddr":null}},"bandwidths":[],"times":[{"active":{"start":0,"stop":0},"repeat":[],)"
        R"("zone":null}],"key":{"method":"Prompt","encryption_key":""},"attributes":[{"Other":["custom","1 2"]},)"
        R"({"Other":["custom",null]},"Recvonly"],"media_descriptions":[{"media":{"media":"Application",)"
        R"("port":5000,"num_of_ports":null,"proto":{"Other":"FLUTE/UDP"},"fmt":"0"},"info":null,"connections":[],)"
        R"("bandwidths":[],"key":null,"attributes":[{"Other":["flute-tsi","1"]}],"endpoints":[{)"
        R"("NetworkDestinationGroupAddress":"232.1.2.3","TransportDestinationPort":5000,)"
        R"("MediaTransportSessionIdentifier":1}]}]})");
}

TEST(SDP, JsonFormsOfTheOtherRecords) {
    auto info = parse_ok(
        "v=0\no=alice 2890844526 2890842807 IN IP6 2001:DB8:0:0:0:0:0:1\ns=x\ni=info\nu=http://a/b\ne=a@b\ne=c@d\n"
        "p=+1 617\nb=AS:128\nb=X-YZ:7\nt=3034423619 3042462419\nr=7d 1h 0 -1h\nz=2882844526 -1h 2898848070 0\n"
        "a=ptime:20.5\na=orient:landscape\na=type:H332\na=quality:-3\na=cat\na=framerate:25\n"
        "m=video 49170/2 RTP/AVP 31 32\nc=IN IP6 FF15:0000:0000:0000:0000:0000:0000:0101/3\nb=CT:10\n"
        "a=rtpmap:99 h263-1998/90000\na=rtpmap:97 L16/8000/2\nk=base64:AAAA\nm=other 1 foo x\n");
    auto j = info.to_json();
    for (const char* part : {
             R"("addrtype":"Ip6","unicast_address":"2001:db8::1")",
             R"("session_info":"info","uri":"http://a/b","emails":["a@b","c@d"],"phones":["+1 617"])",
             R"("bandwidths":[{"bwtype":"As","bandwidth":128},{"bwtype":{"Other":"X-YZ"},"bandwidth":7}])",
             R"("repeat":[{"interval":{"Days":[604800,0]},"duration":{"Hours":[3600,0]},)"
             R"("offsets":[{"None":[0,0]},{"Hours":[-3600,0]}]}])",
             R"("zone":{"parts":[{"adjustment_time":2882844526,"offset":{"Hours":[-3600,0]}},)"
             R"({"adjustment_time":2898848070,"offset":{"None":[0,0]}}]})",
             R"({"Ptime":20.5},{"Orient":"Landscape"},{"Type":"H332"},{"Quality":-3},{"Other":["cat",null]},)"
             R"({"Framerate":25.0})",
             R"("media":{"media":"Video","port":49170,"num_of_ports":2,"proto":"RtpAvp","fmt":"31 32"})",
             R"("connection_address":{"base":"ff15::101","ttl":null,"numaddr":3})",
             R"({"Rtpmap":{"payload_type":99,"encoding_name":"h263-1998","clock_rate":90000,"encoding_params":null}})",
             R"({"Rtpmap":{"payload_type":97,"encoding_name":"L16","clock_rate":8000,"encoding_params":2}})",
             R"("key":{"method":"Base64","encryption_key":"AAAA"})",
             R"({"media":{"Other":"other"},"port":1,"num_of_ports":null,"proto":{"Other":"foo"},"fmt":"x"})",
         }) {
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
    }
}

TEST(SDP, RefusedDescriptions) {
    const char* bad[] = {
        "",
        "v=1\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\n",
        "v=0\no=- 1 2 IN IP4 host.example\ns=x\nt=0 0\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nc=IN IP4 232.1.2.300\nt=0 0\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\na=ptime:abc\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\na=ptime\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\na=orient:upside\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\na=rtpmap:96\n",
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\nm=video 70000 RTP/AVP 0\n",
        "garbage",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_sdp(text).ok()) << text;
}

TEST(SDP, FluteTsiReading) {
    struct Case {
        std::vector<std::string> attrs;
        std::optional<std::uint64_t> tsi;
    };
    const Case cases[] = {
        {{"a=flute-tsi:+7"}, 7},
        {{"a=flute-tsi:-7"}, std::nullopt},
        {{"a=flute-tsi:7a"}, std::nullopt},
        {{"a=flute-tsi:"}, std::nullopt},
        {{"a=flute-tsi"}, std::nullopt},
        {{"a=flute-tsi:+"}, std::nullopt},
        {{"a=flute-tsi: 7"}, std::nullopt},
        {{"a=flute-tsi:x", "a=flute-tsi:3"}, std::nullopt},
        {{"a=FLUTE-TSI:3"}, std::nullopt},
        {{"a=recvonly", "a=flute-tsi:18446744073709551615"}, 18446744073709551615ull},
        {{"a=flute-tsi:18446744073709551616"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string text = "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nt=0 0\nm=application 5000 FLUTE/UDP 0\n";
        text += "c=IN IP4 232.1.2.3/64\n";
        for (const auto& a : c.attrs) text += a + "\n";
        auto info = parse_ok(text);
        info.fill_endpoints();
        const auto& eps = info.media_descriptions.at(0).endpoints;
        if (c.tsi) {
            ASSERT_EQ(eps.size(), 1u) << c.attrs[0];
            EXPECT_EQ(eps[0], (EndpointAddress{std::nullopt, "232.1.2.3", 5000, *c.tsi}));
        } else {
            EXPECT_TRUE(eps.empty()) << c.attrs[0];
        }
    }
}

TEST(SDP, EndpointsFromOwnOrSessionConnections) {
    auto info = parse_ok(
        "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nc=IN IP4 232.0.0.9\nt=0 0\n"
        "m=application 5000 FLUTE/UDP 0\na=flute-tsi:1\n"
        "m=application 5001 FLUTE/UDP 0\nc=IN IP4 232.0.0.1/1\nc=IN IP4 232.0.0.2/1\na=flute-tsi:2\n"
        "m=video 5002 FLUTE/UDP 0\na=flute-tsi:3\n"
        "m=application 5003 flute/udp 0\na=flute-tsi:4\n"
        "m=application 5004 FLUTE/UDP 0\n");
    info.fill_endpoints();
    const auto& md = info.media_descriptions;
    ASSERT_EQ(md.size(), 5u);
    EXPECT_EQ(md[0].endpoints, (std::vector<EndpointAddress>{{std::nullopt, "232.0.0.9", 5000, 1}}));
    EXPECT_EQ(md[1].endpoints, (std::vector<EndpointAddress>{{std::nullopt, "232.0.0.1", 5001, 2},
                                                             {std::nullopt, "232.0.0.2", 5001, 2}}));
    EXPECT_TRUE(md[2].endpoints.empty());
    EXPECT_TRUE(md[3].endpoints.empty());
    EXPECT_TRUE(md[4].endpoints.empty());
}

// --- the SDP object writer ---

struct WriterHarness {
    std::shared_ptr<NIPObjectWriterBuilder> builder = NIPObjectWriterBuilder::create();
    std::shared_ptr<testing::RecordingListener> rec = std::make_shared<testing::RecordingListener>();
    WriterHarness() { builder->add_listener(rec, 0); }
    FileEvent deliver(const std::optional<std::string>& type, std::string_view body, bool part = false) {
        ObjectMetadata m;
        m.content_location = "file:///s.sdp";
        m.content_type = type;
        auto w = builder->create_writer(std::nullopt, EndpointAddress{std::nullopt, "239.0.0.1", 1, 1}, 1, m,
                                        SystemTime{}, part);
        if (!body.empty()) (void)w->write(0, bytes(body), SystemTime{});
        w->complete(SystemTime{});
        return rec->files.back();
    }
};

TEST(SDPWriter, TestStreamReorderParsesButKeepsTheReceivedText) {
    const std::string text =
        "v=0\r\no=ROHDE-SCHWARZ-BSCC 1 2 IN IP4 10.0.0.1\r\ns=x\r\ni=info\r\nm=application 5000 FLUTE/UDP 0\r\n"
        "a=flute-tsi:1\r\nc=IN IP4 232.0.0.1\r\na=x\r\nt=0 0\r\n";
    WriterHarness h;
    common::log::Capture cap;
    auto f = h.deliver("application/sdp", text);
    EXPECT_EQ(f.status, FileStatus::TransferSuccess);
    ASSERT_TRUE(f.text);
    EXPECT_EQ(f.text->text, text);
    EXPECT_EQ(f.text->kind, TextData::Kind::Text);
    ASSERT_TRUE(f.content);
    const auto* sdp = f.content->get<SDPInfo>();
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->media_descriptions.at(0).endpoints,
              (std::vector<EndpointAddress>{{std::nullopt, "232.0.0.1", 5000, 1}}));
    EXPECT_TRUE(cap.contains(common::log::Level::Warn, "5G Broadcast test stream workaround",
                             "skerrow::flute::generictextwriter"));
}

TEST(SDPWriter, PrefixElsewhereOrShortTextIsNotReordered) {
    EXPECT_EQ(sdp_fixup("o=ROHDE-SCHWARZ-BSCC\n2\n3\n4\n5\n6\n7\n8\n9\n"), "o=ROHDE-SCHWARZ-BSCC\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EXPECT_EQ(sdp_fixup("1\n2\no=ROHDE-SCHWARZ-BSCC\n4\n5\n6\n7\n8\n9"), "1\n2\no=ROHDE-SCHWARZ-BSCC\n4\n5\n6\n7\n8\n9");
    // Fewer than nine lines: parsed as received.
    common::log::Capture cap;
    EXPECT_EQ(sdp_fixup("1\no=ROHDE-SCHWARZ-BSCC\n3\n4\n5\n6\n7\n8\n"), "1\no=ROHDE-SCHWARZ-BSCC\n3\n4\n5\n6\n7\n8\n");
    EXPECT_FALSE(cap.contains(common::log::Level::Warn, "workaround"));
    EXPECT_EQ(sdp_fixup("1\no=ROHDE-SCHWARZ-BSCC\n3\n4\n5\n6\n7\n8\n9\n10\n"),
              "1\no=ROHDE-SCHWARZ-BSCC\n3\n4\n7\n9\n5\n6\n8\n10");
}

TEST(SDPWriter, EmptyAndUnparsableObjects) {
    WriterHarness h;
    auto f = h.deliver("application/sdp", "");
    EXPECT_EQ(f.status, FileStatus::ParsingError);
    EXPECT_EQ(f.text->text, "");
    f = h.deliver(std::nullopt, "", true);
    EXPECT_EQ(f.status, FileStatus::TransferSuccess);
    EXPECT_EQ(f.text->text, "");
    f = h.deliver("application/sdp", "v=1\n");
    EXPECT_EQ(f.status, FileStatus::ParsingError);
    EXPECT_EQ(f.text->text, "v=1\n");
    EXPECT_FALSE(f.content);
}

}  // namespace
}  // namespace skerrow::flute
