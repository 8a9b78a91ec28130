// Carousel file records, reception histories and carousels: the description of an event, the
// good-copy rule, expiry, sample forgetting and the JSON forms.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "src/carousels/carousel.hpp"
#include "src/flute/naci.hpp"

namespace skerrow::carousels {
namespace {

using namespace std::chrono_literals;
using flute::FileContent;
using flute::FileContentKind;
using flute::TextData;

const SystemTime kRecordT0 = SystemTime(std::chrono::seconds(1767225600));  // 2026-01-01T00:00:00Z

SystemTime record_at(std::chrono::nanoseconds d) { return kRecordT0 + std::chrono::duration_cast<SystemTime::duration>(d); }

EndpointAddress endpoint() { return EndpointAddress{std::nullopt, "239.1.1.1", 5000, 10}; }

FileEvent event(std::string location, FileStatus status, SystemTime start, SystemTime end,
                std::optional<std::uint64_t> length = 1000) {
    FileEvent e;
    e.endpoint = endpoint();
    e.metadata.content_location = std::move(location);
    e.metadata.content_length = length;
    e.status = status;
    e.start_time = start;
    e.end_time = end;
    e.toi = 7;
    return e;
}

FileContent naci_content(std::uint16_t id) {
    flute::Naci n;
    n.nip_network_id = id;
    return FileContent::make(FileContentKind::Naci, n);
}

Duration secs(std::uint64_t s) { return Duration{s, 0}; }

std::vector<std::string> keys(const std::string& json) {
    std::vector<std::string> out;
    const boost::json::value doc = boost::json::parse(json);
    for (const auto& kv : doc.as_object()) out.emplace_back(kv.key());
    return out;
}

// ---------------------------------------------------------------------------------------------
// File record

TEST(CarouselFile, AnnouncedLengths) {
    struct Case {
        std::optional<std::uint64_t> content, transfer;
        std::uint64_t want_content, want_transfer;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, 0, 0},
                                           {1000, std::nullopt, 1000, 1000},
                                           {1000, 400, 1000, 400},
                                           {std::nullopt, 400, 0, 400}}) {
        FileEvent e = event("a", FileStatus::TransferSuccess, kRecordT0, kRecordT0, c.content);
        e.metadata.transfer_length = c.transfer;
        const FileDescription d = FileDescription::from_event(e);
        EXPECT_EQ(d.content_length, c.want_content);
        EXPECT_EQ(d.transfer_length, c.want_transfer);
    }
}

TEST(CarouselFile, ToiInDecimal) {
    FileEvent e = event("a", FileStatus::TransferSuccess, kRecordT0, kRecordT0);
    e.toi = 0;
    EXPECT_EQ(FileDescription::from_event(e).toi, "0");
    e.toi = ~common::u128(0);
    EXPECT_EQ(FileDescription::from_event(e).toi, "340282366920938463463374607431768211455");
}

TEST(CarouselFile, GoodCopyKeptAgainstLaterStatuses) {
    FileEvent good = event("a", FileStatus::TransferSuccess, record_at(0s), record_at(2s));
    good.toi = 1;
    good.text = TextData::xml("<a/>");
    good.content = naci_content(1);
    file::File f(good, endpoint(), secs(120), 3);
    const FileDescription before = f.description();
    const auto expiry = f.expiry();
    ASSERT_EQ(f.rate().samples().size(), 1u);

    // A repetition in progress: description untouched, one new sample that later steps update.
    FileEvent next = event("a", FileStatus::Transferring, record_at(10s), record_at(11s));
    next.toi = 2;
    f.refresh(next);
    next.end_time = record_at(12s);
    f.refresh(next);
    EXPECT_EQ(f.description().status, FileStatus::TransferSuccess);
    EXPECT_EQ(f.description().toi, "1");
    EXPECT_EQ(f.description().end_time, record_at(2s));
    EXPECT_EQ(f.expiry(), expiry);
    ASSERT_EQ(f.rate().samples().size(), 2u);
    EXPECT_EQ(f.rate().samples()[1].duration_ms, 2000u);

    // A repetition that does not parse keeps the parsed content of the good copy.
    FileEvent bad = event("a", FileStatus::ParsingError, record_at(10s), record_at(13s));
    bad.text = TextData::xml("<broken");
    f.refresh(bad);
    EXPECT_EQ(f.description().xml, before.xml);
    ASSERT_TRUE(f.description().content.has_value());
    EXPECT_EQ(f.description().content->get<flute::Naci>()->nip_network_id, 1);
    EXPECT_EQ(f.rate().samples().back().status, FileStatus::ParsingError);
    EXPECT_EQ(f.rate().samples().size(), 2u);  // settled the sample in transfer
}

TEST(CarouselFile, NextSuccessReplacesTextGroup) {
    FileEvent m3u8 = event("a", FileStatus::TransferSuccess, record_at(0s), record_at(1s));
    m3u8.text = TextData::m3u8("#EXTM3U");
    m3u8.content = naci_content(1);
    file::File f(m3u8, endpoint(), secs(120), 3);
    EXPECT_EQ(f.description().m3u8, "#EXTM3U");

    FileEvent xml = event("a", FileStatus::TransferSuccess, record_at(5s), record_at(6s));
    xml.text = TextData::xml("<x/>");
    f.refresh(xml);
    EXPECT_EQ(f.description().xml, "<x/>");
    EXPECT_FALSE(f.description().m3u8.has_value());
    EXPECT_FALSE(f.description().text.has_value());
    EXPECT_FALSE(f.description().content.has_value());
}

TEST(CarouselFile, EventWithoutPayloadKeepsStoredTextOfTransferringRecord) {
    FileEvent first = event("a", FileStatus::Transferring, record_at(0s), record_at(1s));
    first.text = TextData::other("partial");
    first.content = naci_content(3);
    file::File f(first, endpoint(), secs(120), 3);

    FileEvent later = event("a", FileStatus::TransferInterrupted, record_at(0s), record_at(4s), 2000);
    later.toi = 99;
    f.refresh(later);
    const FileDescription& d = f.description();
    EXPECT_EQ(d.status, FileStatus::TransferInterrupted);
    EXPECT_EQ(d.end_time, record_at(4s));
    EXPECT_EQ(d.content_length, 2000u);
    EXPECT_EQ(d.toi, "99");
    EXPECT_EQ(d.text, "partial");
    ASSERT_TRUE(d.content.has_value());

    // Content without text clears the three text fields.
    FileEvent parsed = event("a", FileStatus::TransferSuccess, record_at(5s), record_at(6s));
    parsed.content = naci_content(4);
    f.refresh(parsed);
    EXPECT_FALSE(f.description().text.has_value());
    EXPECT_EQ(f.description().content->get<flute::Naci>()->nip_network_id, 4);
}

// The reason a document did not read stays in the details until a reception reads.
TEST(CarouselFile, ParsingErrorKeepsItsReasonUntilAReceptionReads) {
    FileEvent broken = event("a", FileStatus::ParsingError, record_at(0s), record_at(1s));
    broken.text = TextData::xml("<ServiceList/>");
    broken.parse_error = "missing field `Name` (element `ServiceList`, line 1)";
    file::File f(broken, endpoint(), secs(120), 3);
    EXPECT_EQ(f.description().parse_error, broken.parse_error);
    EXPECT_NE(f.description().to_json().find(R"x("parse_error":"missing field `Name` (element `ServiceList`, line 1)")x"),
              std::string::npos);

    FileEvent good = event("a", FileStatus::TransferSuccess, record_at(5s), record_at(6s));
    good.text = TextData::xml("<ServiceList><Name>n</Name></ServiceList>");
    f.refresh(good);
    EXPECT_FALSE(f.description().parse_error);
    EXPECT_NE(f.description().to_json().find(R"("parse_error":null)"), std::string::npos);
}

TEST(CarouselFile, ExpiryFollowsLastSuccessOnly) {
    Carousel c(endpoint(), 3, secs(120));
    c.on_file_event(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(100s)));
    c.on_file_event(event("a", FileStatus::Transferring, record_at(150s), record_at(200s)));
    c.on_file_event(event("a", FileStatus::TransferError, record_at(150s), record_at(210s)));
    EXPECT_EQ(c.get_file("a")->expiry(), record_at(220s));
    EXPECT_EQ(c.get_file_rate("a")->samples().size(), 2u);
    EXPECT_EQ(c.remove_expired_files(record_at(221s)), 1u);
    EXPECT_EQ(c.get_file("a"), nullptr);
    c.on_file_event(event("a", FileStatus::Transferring, record_at(230s), record_at(231s)));
    ASSERT_NE(c.get_file("a"), nullptr);
    EXPECT_EQ(c.get_file_rate("a")->samples().size(), 1u);
}

TEST(CarouselFile, ExpiryAtTheEdgesOfTheTimeRange) {
    // A storage duration beyond the time type: the largest time.
    EXPECT_EQ(file::expiry_after(kRecordT0, Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999}),
              SystemTime::max());
    // A sum that leaves the range: never expires.
    const SystemTime late = SystemTime::max() - std::chrono::seconds(10);
    EXPECT_EQ(file::expiry_after(late, secs(20)), std::nullopt);
    EXPECT_EQ(file::expiry_after(late, secs(5)), late + std::chrono::seconds(5));
}

TEST(CarouselFile, JsonForm) {
    FileEvent e = event("http://h/a.mpd", FileStatus::TransferSuccess, record_at(0s), record_at(1500ms));
    e.metadata.cache_control = ::flute::ObjectCacheControl::expires_at(
        SystemTime(std::chrono::seconds(1714557600)) + std::chrono::milliseconds(500));
    const std::string json = FileDescription::from_event(e).to_json();
    EXPECT_EQ(keys(json), (std::vector<std::string>{
                              "content_location_parent", "content_location", "content_type", "cache_control", "oti",
                              "xml", "m3u8", "text", "content", "cenc", "status", "end_time", "end_nip_time",
                              "content_length", "transfer_length", "content_received", "start_time", "endpoint",
                              "toi", "md5", "e_tag", "parse_error"}));
    EXPECT_NE(json.find(R"("cache_control":{"ExpiresAt":"2024-05-01T10:00:00.500Z"})"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("end_nip_time":null)"), std::string::npos);
    EXPECT_NE(json.find(R"("end_time":"2026-01-01T00:00:01.500Z")"), std::string::npos);
    EXPECT_NE(json.find(R"("start_time":"2026-01-01T00:00:00Z")"), std::string::npos);
    EXPECT_NE(json.find(R"("status":"TransferSuccess")"), std::string::npos);
    EXPECT_NE(json.find(R"("toi":"7")"), std::string::npos);

    struct Case {
        ::flute::ObjectCacheControl cc;
        const char* json;
    };
    const SystemTime whole = SystemTime(std::chrono::seconds(1714557600));
    for (const Case& c : std::vector<Case>{
             {::flute::ObjectCacheControl::no_cache(), R"("NoCache")"},
             {::flute::ObjectCacheControl::max_stale(), R"("MaxStale")"},
             {::flute::ObjectCacheControl::expires_at(whole), R"({"ExpiresAt":"2024-05-01T10:00:00Z"})"},
             {::flute::ObjectCacheControl::expires_at_hint(whole), R"({"ExpiresAtHint":"2024-05-01T10:00:00Z"})"}}) {
        common::JsonWriter j;
        file::CacheControl::from(c.cc).write_json(j);
        EXPECT_EQ(j.str(), c.json);
    }
}

// ---------------------------------------------------------------------------------------------
// Reception history

TEST(CarouselFileRate, TransferStepsMakeOneSample) {
    FileRate r(endpoint(), "a", secs(120), 3);
    r.on_file_event(event("a", FileStatus::Transferring, record_at(0s), record_at(1s)));
    EXPECT_EQ(r.samples().size(), 1u);
    r.on_file_event(event("a", FileStatus::Transferring, record_at(0s), record_at(2s)));
    r.on_file_event(event("a", FileStatus::Transferring, record_at(0s), record_at(3s)));
    r.on_file_event(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(3500ms)));
    ASSERT_EQ(r.samples().size(), 1u);
    EXPECT_EQ(r.samples()[0].status, FileStatus::TransferSuccess);
    EXPECT_EQ(r.samples()[0].start_time, record_at(0s));
    EXPECT_EQ(r.samples()[0].duration_ms, 3500u);

    r.on_file_event(event("a", FileStatus::Transferring, record_at(10s), record_at(11s)));
    EXPECT_EQ(r.samples().size(), 2u);
    r.on_file_event(event("a", FileStatus::Transferring, record_at(10s), record_at(12s)));
    EXPECT_EQ(r.samples().size(), 2u);
    EXPECT_EQ(r.samples()[1].duration_ms, 2000u);
}

TEST(CarouselFileRate, ForgetsAgedSamplesDownToTheMinimum) {
    FileRate r(endpoint(), "a", secs(120), 3);
    for (int i = 0; i < 5; ++i) {
        r.on_file_event(event("a", FileStatus::TransferSuccess, record_at(std::chrono::seconds(i)), record_at(std::chrono::seconds(i))));
    }
    r.on_file_event(event("a", FileStatus::TransferSuccess, record_at(500s), record_at(500s)));
    ASSERT_EQ(r.samples().size(), 4u);
    EXPECT_EQ(r.samples()[0].start_time, record_at(2s));

    // A sample exactly max_duration old is forgotten.
    FileRate edge(endpoint(), "a", secs(120), 1);
    edge.on_file_event(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(0s)));
    edge.on_file_event(event("a", FileStatus::TransferSuccess, record_at(10s), record_at(10s)));
    edge.on_file_event(event("a", FileStatus::TransferSuccess, record_at(120s), record_at(120s)));
    ASSERT_EQ(edge.samples().size(), 2u);
    EXPECT_EQ(edge.samples()[0].start_time, record_at(10s));
}

TEST(CarouselFileRate, SampleFields) {
    // No announced length: filesize 0. Durations beyond 32-bit milliseconds do not wrap; an event
    // stamped before its start gives 0.
    const auto long_span = std::chrono::hours(24 * 60);  // 5'184'000'000 ms
    const FileRateSample s = FileRate::sample_of(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(long_span), std::nullopt));
    EXPECT_EQ(s.filesize, 0u);
    EXPECT_EQ(s.duration_ms, 5'184'000'000ULL);
    EXPECT_EQ(FileRate::sample_of(event("a", FileStatus::TransferSuccess, record_at(5s), record_at(1s))).duration_ms, 0u);
    EXPECT_EQ(FileRate::sample_of(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(1999999us))).duration_ms, 1999u);
}

TEST(CarouselFileRate, FindReceivedBefore) {
    FileRate r(endpoint(), "a", secs(120), 3);
    EXPECT_EQ(r.find_index_received_before_timestamp(record_at(100s)), std::nullopt);
    for (int end : {10, 20, 30}) {
        r.on_file_event(event("a", FileStatus::TransferSuccess, record_at(std::chrono::seconds(end - 2)),
                              record_at(std::chrono::seconds(end))));
    }
    EXPECT_EQ(r.find_index_received_before_timestamp(record_at(25s)), 1u);
    EXPECT_EQ(r.find_index_received_before_timestamp(record_at(30s)), 2u);
    EXPECT_EQ(r.find_index_received_before_timestamp(record_at(5s)), std::nullopt);
}

TEST(CarouselFileRate, JsonForm) {
    FileRate r(endpoint(), "a", Duration{120, 5}, 3);
    r.on_file_event(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(1250ms), 10));
    EXPECT_EQ(r.to_json(),
              R"({"samples":[{"start_time":"2026-01-01T00:00:00Z","duration_ms":1250,"filesize":10,"status":"TransferSuccess"}],)"
              R"("endpoint":{"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10},)"
              R"("content_location":"a","max_duration":{"secs":120,"nanos":5},"min_nb_samples":3})");
}

// ---------------------------------------------------------------------------------------------
// Carousel

TEST(Carousel, FirstTransferringEventMakesARecord) {
    Carousel c(endpoint(), 3, secs(120));
    c.on_file_event(event("a", FileStatus::Transferring, record_at(0s), record_at(1s)));
    ASSERT_NE(c.get_file("a"), nullptr);
    EXPECT_EQ(c.get_file("a")->description().status, FileStatus::Transferring);
    ASSERT_EQ(c.get_file_rate("a")->samples().size(), 1u);
    EXPECT_EQ(c.get_file_rate("a")->samples()[0].status, FileStatus::Transferring);
    EXPECT_EQ(c.get_file_rate("a")->endpoint(), endpoint());
}

TEST(Carousel, CacheControlChangeTouchesOnlyTheCacheControl) {
    Carousel c(endpoint(), 3, secs(120));
    flute::CacheControlEvent cc{endpoint(), "missing", ::flute::ObjectCacheControl::max_stale(), record_at(1s)};
    c.on_cache_control_changed(cc);
    EXPECT_TRUE(c.files().empty());

    c.on_file_event(event("a", FileStatus::TransferSuccess, record_at(0s), record_at(1s)));
    const auto expiry = c.get_file("a")->expiry();
    cc.content_location = "a";
    cc.time = record_at(50s);
    c.on_cache_control_changed(cc);
    const file::File* f = c.get_file("a");
    EXPECT_EQ(f->description().cache_control.kind, file::CacheControl::Kind::MaxStale);
    EXPECT_EQ(f->expiry(), expiry);
    EXPECT_EQ(f->description().status, FileStatus::TransferSuccess);
    EXPECT_EQ(f->rate().samples().size(), 1u);
}

TEST(Carousel, ExpiryBoundary) {
    Carousel c(endpoint(), 3, secs(120));
    c.on_file_event(event("a", FileStatus::TransferSuccess, record_at(90s), record_at(100s)));
    EXPECT_EQ(c.remove_expired_files(record_at(220s)), 0u);
    EXPECT_EQ(c.remove_expired_files(record_at(221s)), 1u);
    EXPECT_EQ(c.model().to_json(),
              R"({"files":{},"endpoint":{"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10}})");
}

TEST(Carousel, FdtEventRecordedLikeAFile) {
    Carousel c(endpoint(), 3, secs(120));
    FileEvent fdt = event("fdt://1", FileStatus::TransferSuccess, record_at(0s), record_at(0s), std::nullopt);
    fdt.text = TextData::xml("<FDT-Instance/>");
    fdt.content = FileContent::make(FileContentKind::FDTInfo, flute::FDTInfo{});
    c.on_fdt_event(fdt);
    c.on_fdt_event(fdt);
    const file::File* f = c.get_file("fdt://1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->description().xml, "<FDT-Instance/>");
    EXPECT_EQ(f->rate().samples().size(), 2u);
    const std::string model = c.model().to_json();
    EXPECT_NE(model.find(R"("content":{"FDTInfo":)"), std::string::npos) << model;
}

}  // namespace
}  // namespace skerrow::carousels
