// multipart/related: the splitter and the bundle writer.
#include <gtest/gtest.h>

#include "src/flute/mimetype.hpp"
#include "src/flute/multipart.hpp"
#include "src/flute/nipobjectwriterbuilder.hpp"
#include "src/flute/sdpinfo.hpp"
#include "src/tests/flute_fixtures.hpp"

namespace skerrow::flute {
namespace {

using testing::bytes;

const std::string kSdp = "v=0\no=- 1 2 IN IP4 10.0.0.1\ns=x\nc=IN IP4 232.0.0.1\nt=0 0\n"
                         "m=application 5000 FLUTE/UDP 0\na=flute-tsi:3\n";
const std::string kBundle = "Content-Type: multipart/related; boundary=b\n\npreamble\n--b\nContent-Location: a.xml\n\n"
                            "<a/>\n--b\nContent-Location: b.sdp\nContent-Type: application/sdp\n\n" +
                            kSdp + "--b--\nepilogue\n";

Multipart split(std::string_view s) {
    auto r = parse_multipart(bytes(s));
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(*r) : Multipart{};
}

TEST(Multipart, WorkedBundleSplitsIntoTwoParts) {
    auto m = split(kBundle);
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.headers.at("content-type"), "multipart/related; boundary=b");
    EXPECT_EQ(m.parts[0].headers.at("content-location"), "a.xml");
    EXPECT_EQ(m.parts[0].body, bytes("<a/>\n"));
    EXPECT_EQ(m.parts[1].headers.at("content-type"), "application/sdp");
    EXPECT_EQ(m.parts[1].body, bytes(kSdp));
}

TEST(Multipart, BodiesKeepTheirBytes) {
    std::string binary("\x00\xff\xfe\r\x01\r\n\x80", 8);
    auto m = split("Content-Type: multipart/related; boundary=\"q q\"\r\n\r\n--q q\r\nContent-Location: x\r\n\r\n" +
                   binary + "\r\n--q q--\r\n");
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, bytes(binary + "\r\n"));
}

TEST(Multipart, LineRules) {
    // Headers in any case, values trimmed; a second Content-Location replaces the first; a
    // delimiter with trailing spaces is a body line; an unclosed last part is dropped.
    auto m = split("content-TYPE: multipart/related; boundary=b\n\n--b\nCONTENT-LOCATION :  one \n"
                   "Content-Location: two\n\nline\n--b  \n--b\nContent-Location: open\n\nbody\n");
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].headers.at("content-location"), "two");
    EXPECT_EQ(m.parts[0].body, bytes("line\n--b  \n"));
    // A header block not ended by a blank line: the first line without ":" ends it and is dropped.
    m = split("Content-Type: multipart/related; boundary=b\n\n--b\nContent-Location: a\nbody1\nbody2\n--b--\n");
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].body, bytes("body2\n"));
    // No boundary, or no header block of its own: no parts.
    EXPECT_TRUE(split("Content-Type: multipart/related\n\n--b\nContent-Location: a\n\nx\n--b--\n").parts.empty());
    EXPECT_TRUE(split("--b\nContent-Location: a\n\nx\n--b--\n").parts.empty());
}

TEST(Multipart, UnparsableContentTypeIsAnError) {
    auto r = parse_multipart(bytes("Content-Type: multipart\n\n"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Invalid content type: multipart");
}

TEST(MimeType, Reading) {
    auto m = parse_mime_type(" Multipart/Related ; Boundary=\"a\\\"b\" ;type=text/xml");
    EXPECT_FALSE(m.has_value());  // "/" is not a token character
    m = parse_mime_type("Multipart/Related ; Boundary=\"a\\\"b\"; type=\"text/xml\";");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->essence(), "multipart/related");
    EXPECT_EQ(m->param("boundary"), "a\"b");
    EXPECT_EQ(m->param("TYPE"), "text/xml");
    for (const char* bad : {"", "text", "text/", "/xml", "text/xml; a", "text/xml; a=\"x", "te xt/xml"}) {
        EXPECT_FALSE(parse_mime_type(bad)) << bad;
    }
}

struct Harness {
    std::shared_ptr<NIPObjectWriterBuilder> builder = NIPObjectWriterBuilder::create();
    std::shared_ptr<testing::RecordingListener> rec = std::make_shared<testing::RecordingListener>();
    Harness() { builder->add_listener(rec, 0); }
    void deliver(const std::vector<std::string>& pieces, SystemTime created = SystemTime(std::chrono::seconds(5))) {
        ::flute::UDPEndpoint ep{std::nullopt, "239.0.0.1", 4000};
        ObjectMetadata m;
        m.content_location = "bundle";
        m.content_type = "multipart/related; boundary=b";
        m.groups = std::vector<std::string>{"g"};
        auto w = builder->new_object_writer(ep, 2, 11, m, created).writer;
        for (const auto& p : pieces) (void)w->write(0, bytes(p), created);
        w->complete(created + std::chrono::seconds(1));
    }
};

TEST(MultipartWriter, PartsReachTheListenersBeforeTheBundle) {
    Harness h;
    h.deliver({kBundle.substr(0, 10), kBundle.substr(10, 30), kBundle.substr(40)});
    // Progress of the bundle: the text so far, in three steps.
    ASSERT_GE(h.rec->files.size(), 3u);
    EXPECT_EQ(h.rec->files[0].text->text, kBundle.substr(0, 10));
    EXPECT_EQ(h.rec->files[1].content_received, 40u);
    EXPECT_EQ(h.rec->files[2].text->text, kBundle);

    auto finals = h.rec->finals();
    ASSERT_EQ(finals.size(), 3u);
    const auto& a = finals[0];
    EXPECT_EQ(a.metadata.content_location, "a.xml");
    EXPECT_EQ(a.metadata.content_length, 5u);
    EXPECT_EQ(a.metadata.groups, (std::vector<std::string>{"g"}));
    EXPECT_EQ(a.content_location_parent, "bundle");
    EXPECT_EQ(a.toi, 11u);
    EXPECT_EQ(a.start_time, SystemTime(std::chrono::seconds(5)));
    EXPECT_EQ(a.status, FileStatus::TransferSuccess);
    EXPECT_EQ(a.text->kind, TextData::Kind::Text);  // no content type: the text-mode writer
    EXPECT_EQ(a.text->text, "<a/>\n");

    const auto& b = finals[1];
    EXPECT_EQ(b.metadata.content_location, "b.sdp");
    ASSERT_TRUE(b.content);
    ASSERT_NE(b.content->get<SDPInfo>(), nullptr);
    EXPECT_EQ(b.content->get<SDPInfo>()->media_descriptions.at(0).endpoints.at(0).media_transport_session_identifier,
              3u);

    const auto& bundle = finals[2];
    EXPECT_EQ(bundle.status, FileStatus::TransferSuccess);
    EXPECT_EQ(bundle.text->text, kBundle);
    EXPECT_EQ(bundle.content_received, kBundle.size());
    EXPECT_EQ(bundle.content->to_json(), R"({"Multipart":{"content_locations":["a.xml","b.sdp"]}})");
}

TEST(MultipartWriter, BadContentTypeIsAParsingErrorWithoutParts) {
    Harness h;
    h.deliver({"Content-Type: nope\n\n--b\nContent-Location: a\n\nx\n--b--\n"});
    auto finals = h.rec->finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].status, FileStatus::ParsingError);
    EXPECT_EQ(finals[0].content->to_json(), R"({"Multipart":{"content_locations":[]}})");
}

TEST(MultipartWriter, PartWithoutLocationIsSkippedAndPartDownloadsAreServed) {
    Harness h;
    auto [tx, rx] = common::make_queue<DownloadMessage>(kDownloadQueueSize);
    h.builder->add_progressive_download(
        ProgressiveDownloadSender(EndpointAddress{std::nullopt, "239.0.0.1", 4000, 2}, "a.xml", std::move(tx)));
    h.deliver({"Content-Type: multipart/related; boundary=b\n\n--b\n\nnothing\n--b\nContent-Location: a.xml\n"
               "ETag: e\nE-Tag: t\n\n<a/>\n--b--\n"});
    auto finals = h.rec->finals();
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].metadata.e_tag, "t");
    EXPECT_EQ(finals[1].content->to_json(), R"({"Multipart":{"content_locations":["a.xml"]}})");
    std::vector<DownloadMessage> msgs;
    while (auto m = rx.try_recv()) msgs.push_back(std::move(*m));
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(std::get<DownloadData>(msgs[1]).bytes, bytes("<a/>\n"));
}

}  // namespace
}  // namespace skerrow::flute
