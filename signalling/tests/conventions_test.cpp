#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/iso8601.hpp"

namespace conv {

using namespace common::record;
using signalling::Duration;
using signalling::DurationISO8601;

enum class SISOMISO { SISO, MISO };
constexpr std::array<std::string_view, 2> enum_texts(SISOMISO) { return {"SISO", "MISO"}; }
enum class Polarization { Horizontal, Vertical, LeftCircular, RightCircular };
constexpr std::array<std::string_view, 4> enum_texts(Polarization) {
    return {"horizontal", "vertical", "left circular", "right circular"};
}
enum class ProtocolIdentifier { Flute, Route };
constexpr std::array<std::string_view, 2> enum_texts(ProtocolIdentifier) {
    return {"urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE", "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:ROUTE"};
}

// A NIP-like root with every value helper of the conventions.
struct Doc {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    SISOMISO siso = SISOMISO::SISO;
    std::optional<Polarization> polarization;
    std::optional<ProtocolIdentifier> protocol;
    std::optional<Duration> period;
    std::optional<DurationISO8601> published;
    std::optional<signalling::DateTimeUtcWrap> version_update;
    std::optional<signalling::DateTimeUtcWrap> at;
    std::optional<signalling::Flatten<std::uint32_t>> stream_id;
    std::optional<signalling::FlattenString> region;
    std::optional<std::string> delimiter;
    std::vector<Polarization> more;

    static constexpr std::string_view record_name = "Doc";
    static constexpr auto fields() {
        return std::tuple{
            field("@xmlns", &Doc::xmlns).or_default(signalling::nip_xmlns_2024),
            field("@xmlns:xsi", &Doc::xmlns_xsi).or_default(signalling::nip_xsi),
            field("@xmlns:ext", &Doc::xmlns_ext).or_default(signalling::nip_ext),
            field("SISO_MISO", &Doc::siso),
            field("Polarization", &Doc::polarization),
            field("@protocolIdentifier", &Doc::protocol),
            field("@period", &Doc::period),
            field("PublishedDuration", &Doc::published),
            field("VersionUpdate", &Doc::version_update),
            field("@at", &Doc::at),
            field("mpeg7:StreamID", &Doc::stream_id).alias("StreamID"),
            field("mpeg7:Region", &Doc::region).alias("Region"),
            field("ext:NamespaceDelimiter", &Doc::delimiter).alias("NamespaceDelimiter").or_default(""),
            field("More", &Doc::more),
        };
    }
};

// A base whose values arrive set aside: text for attributes, structures for child elements.
struct VideoBase {
    std::optional<Polarization> pol;
    std::optional<signalling::DateTimeUtcWrap> when;
    std::optional<Duration> dur;
    static constexpr std::string_view record_name = "VideoBase";
    static constexpr auto fields() {
        return std::tuple{field("@pol", &VideoBase::pol).alias("Pol"), field("@when", &VideoBase::when).alias("When"),
                          field("@dur", &VideoBase::dur)};
    }
};
struct Video {
    VideoBase base_;
    std::optional<Duration> period;  // a plain duration named by a child element
    static constexpr std::string_view record_name = "Video";
    static constexpr auto fields() { return std::tuple{base(&Video::base_), field("Period", &Video::period)}; }
};

struct Bad {
    std::optional<signalling::Flatten<std::uint32_t>> a;
    std::optional<signalling::FlattenString> t;
    std::optional<DurationISO8601> v;
    static constexpr std::string_view record_name = "Bad";
    static constexpr auto fields() { return std::tuple{field("@a", &Bad::a), field("$text", &Bad::t), field("$value", &Bad::v)}; }
};

}  // namespace conv

namespace {

using namespace common::record;
using conv::Doc;

std::string json_of(std::string_view xml) {
    auto r = read_xml<Doc>(xml);
    if (!r.ok()) return "ERR:" + r.error().message;
    return to_json(*r);
}

const std::string kHead =
    R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
    R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","SISO_MISO":"SISO")";
const std::string kTail = R"(,"ext:NamespaceDelimiter":""})";

TEST(Enums, ReadTextsExactly) {
    EXPECT_EQ(json_of("<D><SISO_MISO>MISO</SISO_MISO><Polarization>left circular</Polarization></D>"),
              R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
              R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","SISO_MISO":"MISO","Polarization":"left circular")" +
                  kTail);
    EXPECT_EQ(json_of(R"(<D protocolIdentifier="urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE"><SISO_MISO>SISO</SISO_MISO></D>)"),
              kHead + R"(,"@protocolIdentifier":"urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE")" + kTail);
    // A JSON escape in the text spells the name.
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>\u0053ISO</SISO_MISO></D>)"), kHead + kTail);
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><More>vertical</More><More>horizontal</More></D>)"),
              kHead + R"(,"ext:NamespaceDelimiter":"","More":["vertical","horizontal"]})");
}

TEST(Enums, EveryFailureLogsOnceAndFails) {
    const char* bad[] = {" SISO", "SISO ", "siso", "", "null", "SI\\SO", "SISO\"", "SISO\\", "SI\tSO", "&quot;SISO&quot;"};
    for (const char* t : bad) {
        common::log::Capture cap;
        std::string xml = std::string("<D><SISO_MISO>") + t + "</SISO_MISO></D>";
        if (std::string_view(t).starts_with(' ') || std::string_view(t).ends_with(' ')) {
            xml = std::string(R"(<D protocolIdentifier=")") + t + R"("><SISO_MISO>SISO</SISO_MISO></D>)";
        }
        EXPECT_EQ(json_of(xml), "ERR:Fail to parse the enum") << t;
        auto recs = cap.records();
        ASSERT_EQ(recs.size(), 1u) << t;
        EXPECT_EQ(recs[0].level, common::log::Level::Error);
        EXPECT_EQ(recs[0].target, "signalling::customserde");
        std::string_view raw = t;
        if (raw == "&quot;SISO&quot;") raw = "\"SISO\"";
        EXPECT_TRUE(std::string_view(recs[0].message).ends_with(std::string(" v=") + std::string(raw))) << recs[0].message;
    }
    common::log::Capture cap;
    EXPECT_EQ(json_of("<D><SISO_MISO>SISOX</SISO_MISO></D>"), "ERR:Fail to parse the enum");
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].message, "unknown variant `SISOX`, expected `SISO` or `MISO` at line 1 column 7 v=SISOX");
    cap.clear();
    EXPECT_EQ(json_of("<D><SISO_MISO>SISO</SISO_MISO></D>"), kHead + kTail);
    EXPECT_TRUE(cap.records().empty());
}

TEST(Enums, WriteTextInEveryPosition) {
    Doc d;
    d.siso = conv::SISOMISO::MISO;
    d.polarization = conv::Polarization::LeftCircular;
    d.protocol = conv::ProtocolIdentifier::Flute;
    auto x = write_xml(d, "Doc");
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(*x,
              R"(<?xml version="1.0" encoding="UTF-8"?><Doc xmlns="urn:dvb:metadata:nativeip:2024" )"
              R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:ext="urn:dvb:metadata:Extensibility:2024" )"
              R"(protocolIdentifier="urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE"><SISO_MISO>MISO</SISO_MISO>)"
              R"(<Polarization>left circular</Polarization><ext:NamespaceDelimiter/></Doc>)");
}

struct DurCase {
    const char* text;
    const char* written;  // nullptr: refused
};

TEST(Durations, ReadAndWrite) {
    const DurCase cases[] = {
        {"P1D", "P1D"},          {"PT24H", "PT24H"},     {"P2W", "P14D"},         {"PT1.0S", "PT1S"},
        {"PT0.5S", "PT0.5S"},    {"PT90S", "PT90S"},     {"P0D", "PT0S"},         {"PT0S", "PT0S"},
        {"P1DT", "P1D"},         {"PT5M", "PT5M"},       {"P1DT2H", "P1DT2H"},    {"P1Y2M", "P1Y2M"},
        {"P1MT1M", "P1MT1M"},    {"PT16777217S", "PT16777216S"}, {"P1Y2M3DT4H5M6.5S", "P1Y2M3DT4H5M6.5S"},
        {"PT.5S", "PT0.5S"},     {"PT10000000000S", "PT10000000000S"},
        {"P", nullptr},          {"PT", nullptr},        {"", nullptr},           {"1D", nullptr},
        {"p1d", nullptr},        {"P1d", nullptr},       {"P1,5D", nullptr},      {"PT1H1D", nullptr},
        {"P1W2D", nullptr},      {" PT1S", nullptr},     {"PT1S ", nullptr},      {"P-1D", nullptr},
        {"PT1e3S", nullptr},     {"PT1000000000000000000000000000000000000000S", nullptr},     {"PT0,5S", nullptr},    {"P1.D", "P1D"},         {"PT.S", nullptr},
        {"P337333337333333333333333333333333333333W", nullptr},
    };
    for (const auto& c : cases) {
        auto d = signalling::parse_duration(c.text);
        if (!c.written) {
            EXPECT_FALSE(d.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(signalling::duration_text(*d), c.written) << c.text;
    }
    EXPECT_EQ(signalling::duration_text(signalling::Duration{0, 0, 0, 0, 0, 1.5f}), "PT1.5S");
    EXPECT_EQ(signalling::duration_text(signalling::Duration{0, 0, -1, 0, 0, 0}), "PT0S");
    EXPECT_EQ(*signalling::duration_span_seconds(signalling::Duration{0, 0, 1, 1, 1, 1}), 90061.0f);
    EXPECT_FALSE(signalling::duration_span_seconds(signalling::Duration{0, 1, 0, 0, 0, 0}).has_value());
}

TEST(Durations, InRecords) {
    EXPECT_EQ(json_of(R"(<D period="PT10S"><SISO_MISO>SISO</SISO_MISO><PublishedDuration lang="en">PT1H</PublishedDuration></D>)"),
              kHead + R"(,"@period":"PT10S","PublishedDuration":{"$text":"PT1H"})" + kTail);
    EXPECT_EQ(json_of(R"(<D period=""><SISO_MISO>SISO</SISO_MISO></D>)"), "ERR:Fail to parse duration");
    EXPECT_EQ(json_of(R"(<D period=" PT1S"><SISO_MISO>SISO</SISO_MISO></D>)"), "ERR:Fail to parse duration");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><PublishedDuration/></D>)"), "ERR:missing field `$text`");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><PublishedDuration>PT1S<x/>PT2S</PublishedDuration></D>)"),
              "ERR:duplicate field `$text`");
    EXPECT_EQ(json_of(R"(<D period="PT5M"><SISO_MISO>SISO</SISO_MISO><PublishedDuration>x</PublishedDuration></D>)"),
              "ERR:Fail to parse duration");
}

struct TimeCase {
    const char* text;
    const char* written;  // nullptr: refused
};

TEST(DateTimes, ReadAndWrite) {
    const TimeCase cases[] = {
        {"2025-01-15T10:00:00Z", "2025-01-15T10:00:00Z"},
        {"2025-01-15T10:00:00.123456789+01:00", "2025-01-15T09:00:00Z"},
        {"2025-03-01T00:30:00+01:00", "2025-02-28T23:30:00Z"},
        {"2025-01-15t10:00:00z", "2025-01-15T10:00:00Z"},
        {"2025-01-15 10:00:00Z", "2025-01-15T10:00:00Z"},
        {"2025-01-15T10:00:00.5Z", "2025-01-15T10:00:00Z"},
        {"2025-01-15T10:00:00.123456789012Z", "2025-01-15T10:00:00Z"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
        {"2024-02-29T00:00:00-00:00", "2024-02-29T00:00:00Z"},
        {"2025-01-15T10:00:00+23:59", "2025-01-14T10:01:00Z"},
        {"2025-01-15T10:00:00-23:59", "2025-01-16T09:59:00Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"2025-01-15", nullptr},
        {"2025-01-15T10:00Z", nullptr},
        {"2025-01-15T10:00:00", nullptr},
        {"2025-01-15T10:00:00+0100", nullptr},
        {"2025-01-15T10:00:00+01", nullptr},
        {"2025-01-15T24:00:00Z", nullptr},
        {"2025-02-30T00:00:00Z", nullptr},
        {"2025-04-31T00:00:00Z", nullptr},
        {"2023-02-29T00:00:00Z", nullptr},
        {"25-01-15T10:00:00Z", nullptr},
        {" 2025-01-15T10:00:00Z", nullptr},
        {"2025-01-15T10:00:00Z ", nullptr},
        {"2025-01-15T10:00:00+24:00", nullptr},
        {"2025-01-15T10:00:00.Z", nullptr},
        {"2025-01-15T10:00:00,5Z", nullptr},
        {"2025-01-15T10:00:00\xE2\x88\x92" "01:00", "2025-01-15T11:00:00Z"},  // U+2212 minus sign
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto t = signalling::parse_rfc3339(c.text);
        if (!c.written) {
            EXPECT_FALSE(t.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(signalling::format_zulu(*t), c.written) << c.text;
    }
    EXPECT_EQ(signalling::parse_rfc3339("2025-01-15T10:00:00.5Z")->nanos, 500'000'000u);
}

TEST(DateTimes, InRecords) {
    EXPECT_EQ(json_of(R"(<D at="2024-05-01T12:00:00+02:00"><SISO_MISO>SISO</SISO_MISO><VersionUpdate> 2024-05-01T10:00:00Z </VersionUpdate></D>)"),
              kHead + R"(,"VersionUpdate":"2024-05-01T10:00:00Z","@at":"2024-05-01T10:00:00Z")" + kTail);
    EXPECT_EQ(json_of(R"(<D at=""><SISO_MISO>SISO</SISO_MISO></D>)"), "ERR:Fail to parse date time in zulu format");
    EXPECT_EQ(json_of(R"(<D at="2024-05-01T10:00:00Z "><SISO_MISO>SISO</SISO_MISO></D>)"), "ERR:Fail to parse date time in zulu format");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><VersionUpdate/></D>)"), "ERR:Fail to parse date time in zulu format");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><VersionUpdate><x/></VersionUpdate></D>)"), R"(ERR:unexpected `Event::Start("x")`)");
}

TEST(Wrappers, ReadDirectlyAndWrite) {
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><mpeg7:StreamID foo="1"> +7 </mpeg7:StreamID><Region>fr</Region></D>)"),
              kHead + R"(,"mpeg7:StreamID":{"$text":7},"mpeg7:Region":{"$text":"fr"})" + kTail);
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><StreamID>-7</StreamID></D>)"), "ERR:invalid digit found in string");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><StreamID>7.0</StreamID></D>)"), "ERR:invalid digit found in string");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><StreamID>4294967296</StreamID></D>)"),
              "ERR:number too large to fit in target type");
    EXPECT_EQ(json_of(R"(<D><SISO_MISO>SISO</SISO_MISO><StreamID></StreamID></D>)"), "ERR:missing field `$text`");

    conv::Bad b;
    b.a = signalling::Flatten<std::uint32_t>{5};
    EXPECT_EQ(write_xml(b, "B").error().message, "cannot serialize struct `Flatten` as an attribute or text content value");
    b.a.reset();
    b.t = signalling::FlattenString{"x"};
    EXPECT_EQ(write_xml(b, "B").error().message, "cannot serialize struct `FlattenString` as text content value");
    b.t.reset();
    b.v = signalling::DurationISO8601{};
    EXPECT_EQ(write_xml(b, "B").error().message, "serialization of struct `DurationISO8601` is not supported in `$value` field");
    // Offered a text where the wrapper's element should stand.
    EXPECT_EQ(read_xml<conv::Bad>(R"(<B a="5"/>)").error().message, R"(invalid type: string "5", expected struct Flatten)");
}

TEST(Namespaces, DefaultsOnlyWhenAbsent) {
    EXPECT_EQ(json_of(R"(<D xmlns="urn:other" xmlns:xsi=""><SISO_MISO>SISO</SISO_MISO><ext:NamespaceDelimiter>d</ext:NamespaceDelimiter></D>)"),
              R"({"@xmlns":"urn:other","@xmlns:xsi":"","@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","SISO_MISO":"SISO",)"
              R"("ext:NamespaceDelimiter":"d"})");
}

TEST(RoundTrip, ReadWriteRead) {
    const char* xml =
        R"(<D xmlns:ext="e" period="P1DT2H" at="2024-05-01T12:00:00+02:00"><SISO_MISO>MISO</SISO_MISO>)"
        R"(<Polarization>right circular</Polarization><PublishedDuration>PT1.5S</PublishedDuration>)"
        R"(<VersionUpdate>2016-12-31T23:59:60Z</VersionUpdate><StreamID>5</StreamID><Region>r &amp; s</Region>)"
        R"(<More>vertical</More><More>horizontal</More></D>)";
    auto a = read_xml<Doc>(xml);
    ASSERT_TRUE(a.ok()) << a.error().message;
    for (int indent : {0, 2}) {
        auto x = write_xml(*a, "Doc", indent);
        ASSERT_TRUE(x.ok());
        auto b = read_xml<Doc>(*x);
        ASSERT_TRUE(b.ok()) << b.error().message << "\n" << *x;
        // Absent namespaces come back with their defaults, so compare after a second cycle.
        auto x2 = write_xml(*b, "Doc", indent);
        EXPECT_EQ(*x, *x2);
        EXPECT_EQ(to_json(*b), to_json(*read_xml<Doc>(*x2)));
        EXPECT_EQ(b->published->text, a->published->text);
        EXPECT_EQ(b->version_update, a->version_update);
    }
}

}  // namespace

namespace {

std::string video(std::string_view xml) {
    auto r = read_xml<conv::Video>(xml);
    if (!r.ok()) return "ERR:" + r.error().message;
    return to_json(*r);
}

TEST(SetAside, ValueHelpersInBases) {
    common::log::Capture cap;
    EXPECT_EQ(video(R"(<V pol="vertical" when="2024-05-01T10:00:00Z" dur="PT1M"/>)"),
              R"({"@pol":"vertical","@when":"2024-05-01T10:00:00Z","@dur":"PT1M"})");
    EXPECT_EQ(video(R"(<V><Pol>vertical</Pol></V>)"), "ERR:invalid type: map, expected Expect a valid enum or null.");
    EXPECT_EQ(video(R"(<V><When>2024-05-01T10:00:00Z</When></V>)"),
              "ERR:invalid type: map, expected UTC datetime formatted in Zulu Time Format %Y-%m-%dT%H:%M:%SZ");
    EXPECT_TRUE(cap.records().empty());  // no enum event for a value that is no text
    EXPECT_EQ(video(R"(<V pol="sideways"/>)"), "ERR:Fail to parse the enum");
    EXPECT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(video(R"(<V><Period>PT5M</Period></V>)"), "ERR:invalid type: map, expected a string duration in ISO 8601 format");
}

TEST(JsonRead, ValueHelpers) {
    auto d = common::record::read_json<Doc>(R"({"SISO_MISO":"MISO","@period":"PT5M","VersionUpdate":"2024-05-01T12:00:00+02:00",)"
                                            R"("mpeg7:StreamID":{"$text":"+7"},"Polarization":null})");
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->siso, conv::SISOMISO::MISO);
    EXPECT_FALSE(d->polarization.has_value());
    EXPECT_EQ(signalling::duration_text(*d->period), "PT5M");
    EXPECT_EQ(signalling::format_zulu(*d->version_update), "2024-05-01T10:00:00Z");
    EXPECT_EQ(d->stream_id->text, 7u);
    EXPECT_EQ(common::record::read_json<Doc>(R"({"SISO_MISO":"siso"})").error().message,
              "Fail to parse the enum at line 1 column 19");
    EXPECT_EQ(common::record::read_json<Doc>(R"({"SISO_MISO":0.35})").error().message,
              "invalid type: floating point `0.35`, expected Expect a valid enum at line 1 column 17");
    EXPECT_EQ(common::record::read_json<Doc>(R"({"SISO_MISO":"SISO","@period":"P"})").error().message,
              "Fail to parse duration at line 1 column 33");
}

}  // namespace
