// TV-Anytime programme records: the programme location table with the schedule queries, the
// programme information table with its content description, and the service information
// table. Each case reads one small element and shows the record as JSON (keys are the XML
// names) or the reader's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/programinformation.hpp"
#include "signalling/src/tva/programlocation.hpp"
#include "signalling/src/tva/serviceinformation.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

using namespace signalling::tva;
using signalling::DateTimeUtcWrap;
using signalling::Duration;
using signalling::DurationISO8601;

// Read, then written back under the name "E" (without the declaration).
template <class R>
std::string programmes_rewritten(std::string_view xml) {
    // The element name in the input is not compared with anything, which is why the result can
    // carry the name E.
    auto r = common::record::read_xml<R>(xml);
    // Returns the bare reason after the same "error: " prefix that the case tables use.
    if (!r.ok()) return "error: " + r.error().message;
    auto w = common::record::write_xml(*r, "E", 0);
    if (!w.ok()) return "write error: " + w.error().message;
    // Cuts after the first "?>", which closes the XML declaration, so the expected texts can begin
    // at <E.
    return w->substr(w->find("?>") + 2);
}

TEST(TvaProgramLocation, ScheduleAndEvents) {
    // An empty Schedule lacks both its events and its service reference, and the missing child is
    // the one named. Between events an unknown element is skipped, but loose text such as "abc" is
    // taken for a list item and refused.
    expect_cases<Schedule>({
        {R"(<Schedule/>)", "error: missing field `ScheduleEvent`"},
        {R"(<Schedule start="2024-01-01T00:00:00Z"><ScheduleEvent><Program crid="c"/></ScheduleEvent></Schedule>)",
         "error: missing field `@serviceIDRef`"},
        // Fragment attributes are kept, unknown ones dropped; events gathered across other children.
        {R"(<Schedule serviceIDRef="s" fragmentId="f" fragmentVersion="+7" foo="x" lang="en">)"
         R"(<ScheduleEvent><Program crid="a"/></ScheduleEvent><Other/><ScheduleEvent><tva:Program crid="b"/></ScheduleEvent>)"
         R"(<ScheduleEvent><Program crid="c"/></ScheduleEvent></Schedule>)",
         R"({"ScheduleEvent":[{"Program":{"@crid":"a"}},{"Program":{"@crid":"b"}},{"Program":{"@crid":"c"}}],)"
         R"("@serviceIDRef":"s","@fragmentId":"f","@fragmentVersion":7,"@xml:lang":"en"})"},
        // Items of one list are gathered by their qualified name: another prefix starts a second list.
        {R"(<Schedule serviceIDRef="s"><ScheduleEvent><Program crid="a"/></ScheduleEvent><tva:ScheduleEvent><Program crid="b"/></tva:ScheduleEvent></Schedule>)",
         "error: duplicate field `ScheduleEvent`"},
        {R"(<Schedule serviceIDRef="s" fragmentVersion="seven"><ScheduleEvent><Program crid="a"/></ScheduleEvent></Schedule>)",
         "error: invalid digit found in string"},
        {R"(<Schedule serviceIDRef="s"><ScheduleEvent><Program crid="a"/></ScheduleEvent>abc<ScheduleEvent/></Schedule>)",
         "error: invalid type: string \"abc\", expected struct ScheduleEvent"},
    });
    // Empty elements are treated by field: InstanceMetadataId becomes an empty string,
    // PublishedDuration lacks its `$text`, and ActualStartTime fails as a date. An element inside
    // a plain text field is an error, not something to skip. Flags accept "1" as well as "true",
    // but not "yes". The two links form one list although another element stands between them,
    // since both carry the same prefix.
    expect_cases<ScheduleEvent>({
        // A service reference and unknown children are skipped.
        {R"(<ScheduleEvent serviceIDRef="s"><Program crid="c"/><Unknown><Deep/></Unknown></ScheduleEvent>)",
         R"({"Program":{"@crid":"c"}})"},
        {R"(<ScheduleEvent><ProgramURL/></ScheduleEvent>)", "error: missing field `Program`"},
        {R"(<ScheduleEvent><Program/></ScheduleEvent>)", "error: missing field `@crid`"},
        {R"(<ScheduleEvent xml:lang="en" lang="de"><Program crid="c"/></ScheduleEvent>)", "error: duplicate field `@xml:lang`"},
        {R"(<ScheduleEvent><Program crid="c"/><Program crid="d"/></ScheduleEvent>)", "error: duplicate field `Program`"},
        {R"(<ScheduleEvent><Program crid="c"/><tva:ProgramURL contentType="t">u1</tva:ProgramURL><InstanceMetadataId/>)"
         R"(<tva:ProgramURL>u2</tva:ProgramURL><PublishedStartTime>2024-05-01T12:00:00+02:00</PublishedStartTime>)"
         R"(<PublishedDuration>PT1H30M</PublishedDuration><Live value="1"/><Free value="false"/></ScheduleEvent>)",
         R"({"Program":{"@crid":"c"},"ProgramURL":[{"@contentType":"t","$text":"u1"},{"$text":"u2"}],"InstanceMetadataId":"",)"
         R"("PublishedStartTime":"2024-05-01T10:00:00Z","PublishedDuration":{"$text":"PT1H30M"},"Live":{"@value":true},)"
         R"("Free":{"@value":false}})"},
        {R"(<ScheduleEvent><Program crid="c"/><PublishedDuration/></ScheduleEvent>)", "error: missing field `$text`"},
        {R"(<ScheduleEvent><Program crid="c"/><ActualDuration>90 minutes</ActualDuration></ScheduleEvent>)",
         "error: Fail to parse duration"},
        {R"(<ScheduleEvent><Program crid="c"/><ActualStartTime/></ScheduleEvent>)",
         "error: Fail to parse date time in zulu format"},
        {R"(<ScheduleEvent><Program crid="c"/><InstanceMetadataId>a<b/></InstanceMetadataId></ScheduleEvent>)",
         "error: unexpected `Event::Start(\"b\")`"},
        {R"(<ScheduleEvent><Program crid="c"/><Live/></ScheduleEvent>)", "error: missing field `@value`"},
        {R"(<ScheduleEvent><Program crid="c"/><Live value="yes"/></ScheduleEvent>)", "error: \"yes\" is not a valid bool"},
    });
    // The expiration date is brought to UTC, 01:00 at +01:00 becoming midnight. The same attribute
    // given twice is refused as a "duplicated attribute". That message differs from "duplicate
    // field", which is reported when two different spellings meet in one field, such as `lang` and
    // `xml:lang`.
    expect_cases<BroadcastEvent>({
        {R"(<BroadcastEvent/>)", "error: missing field `Program`"},
        {R"(<BroadcastEvent><Program crid="c"/></BroadcastEvent>)", "error: missing field `@serviceIDRef`"},
        // The actual duration is a duration, as in a schedule event.
        {R"(<BroadcastEvent serviceIDRef="s" fragmentId="f" fragmentExpirationDate="2024-01-01T01:00:00+01:00" x="y">)"
         R"(<Program crid="c"/><ActualDuration>PT1H30M</ActualDuration><Unknown/></BroadcastEvent>)",
         R"({"Program":{"@crid":"c"},"ActualDuration":{"$text":"PT1H30M"},"@serviceIDRef":"s","@fragmentId":"f",)"
         R"("@fragmentExpirationDate":"2024-01-01T00:00:00Z"})"},
        {R"(<BroadcastEvent serviceIDRef="s"><Program crid="c"/><ActualDuration>2024-01-01T00:00:00Z</ActualDuration></BroadcastEvent>)",
         "error: Fail to parse duration"},
        {R"(<BroadcastEvent serviceIDRef="s" fragmentId="a" fragmentId="b"><Program crid="c"/></BroadcastEvent>)",
         "error: duplicated attribute `fragmentId`"},
    });
}

TEST(TvaProgramLocation, OnDemandAndPushDownload) {
    // ContentVersion has to fit a u8, so 256 is refused. MaxNumberOfDownloads is signed, and -1 is
    // kept as it stands. A bad number in an element is reported as a wrong type together with its
    // text, unlike a bad number in an attribute, which gives "invalid digit found in string". In
    // this record the fragment attributes come before serviceIDRef, while in a broadcast event
    // they follow it.
    expect_cases<OnDemandProgram>({
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/></OnDemandProgram>)",
         R"({"Program":{"@crid":"c"},"@serviceIDRef":"s"})"},
        {R"(<OnDemandProgram/>)", "error: missing field `Program`"},
        {R"(<OnDemandProgram><Program crid="c"/></OnDemandProgram>)", "error: missing field `@serviceIDRef`"},
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/><DeliveryMode>Streaming</DeliveryMode></OnDemandProgram>)",
         "error: Fail to parse the enum"},
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/><DeliveryMode/></OnDemandProgram>)", "error: Fail to parse the enum"},
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/><ContentVersion>256</ContentVersion></OnDemandProgram>)",
         "error: invalid type: string \"256\", expected u8"},
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/><MaxNumberOfDownloads>many</MaxNumberOfDownloads></OnDemandProgram>)",
         "error: invalid type: string \"many\", expected i64"},
        {R"(<OnDemandProgram serviceIDRef="s"><Program crid="c"/><ExpiryTimeAfterDownload/></OnDemandProgram>)",
         "error: Fail to parse duration"},
        // "First" spelt in full is no field: set aside and dropped.
        {R"(<OnDemandProgram serviceIDRef="s" fragmentVersion="3"><Program crid="c"/><DeliveryMode>download</DeliveryMode>)"
         R"(<ContentVersion>+7</ContentVersion><MaxNumberOfDownloads>-1</MaxNumberOfDownloads>)"
         R"(<ExpiryTimeAfterFirstStart>PT1H</ExpiryTimeAfterFirstStart><ExpiryTimeAfterFirsStart>PT2H</ExpiryTimeAfterFirsStart>)"
         R"(<ExpiryTimeAfterDownload>P2D</ExpiryTimeAfterDownload><ImmediateViewing value="true"/></OnDemandProgram>)",
         R"({"Program":{"@crid":"c"},"ImmediateViewing":{"@value":true},"DeliveryMode":"download","ContentVersion":7,)"
         R"("ExpiryTimeAfterFirsStart":"PT2H","MaxNumberOfDownloads":-1,"ExpiryTimeAfterDownload":"P2D","@fragmentVersion":3,)"
         R"("@serviceIDRef":"s"})"},
    });
    // The reference on an inner programme does not stand in for the one on the service: the second
    // row has the former and still fails. Programmes are gathered across the unknown element
    // between them.
    expect_cases<OnDemandService>({
        {R"(<OnDemandService/>)", "error: missing field `OnDemandProgram`"},
        {R"(<OnDemandService><OnDemandProgram serviceIDRef="s"><Program crid="c"/></OnDemandProgram></OnDemandService>)",
         "error: missing field `@serviceIDRef`"},
        {R"(<OnDemandService serviceIDRef="s" fragmentVersion="3" odd="1"><OnDemandProgram serviceIDRef="s"><Program crid="a"/></OnDemandProgram>)"
         R"(<X/><OnDemandProgram serviceIDRef="s"><Program crid="b"/></OnDemandProgram></OnDemandService>)",
         R"({"OnDemandProgram":[{"Program":{"@crid":"a"},"@serviceIDRef":"s"},{"Program":{"@crid":"b"},"@serviceIDRef":"s"}],)"
         R"("@serviceIDRef":"s","@fragmentVersion":3})"},
    });
    // Covers the record on its own, with the content version at 255, the largest value a u8 holds.
    expect_cases<PushDownload>({
        {R"(<PushDownloadProgram/>)", "error: missing field `Program`"},
        {R"(<PushDownloadProgram serviceIDRef="s"><Program crid="c"/><ActivationTime>2024-01-01T00:00:00Z</ActivationTime>)"
         R"(<ContentVersion>255</ContentVersion></PushDownloadProgram>)",
         R"({"Program":{"@crid":"c"},"ContentVersion":255,"ActivationTime":"2024-01-01T00:00:00Z","@serviceIDRef":"s"})"},
    });
    // Lists of the table gathered across one another; push downloads only under their element name.
    expect_cases<ProgramLocationTable>({
        {R"(<ProgramLocationTable lang="en"><Schedule serviceIDRef="a"><ScheduleEvent><Program crid="1"/></ScheduleEvent></Schedule>)"
         R"(<BroadcastEvent serviceIDRef="b"><Program crid="2"/></BroadcastEvent><Schedule serviceIDRef="c"><ScheduleEvent><Program crid="3"/></ScheduleEvent></Schedule>)"
         R"(<PushDownload serviceIDRef="d"><Program crid="4"/></PushDownload></ProgramLocationTable>)",
         R"({"Schedule":[{"ScheduleEvent":[{"Program":{"@crid":"1"}}],"@serviceIDRef":"a"},{"ScheduleEvent":[{"Program":{"@crid":"3"}}],"@serviceIDRef":"c"}],)"
         R"("BroadcastEvent":[{"Program":{"@crid":"2"},"@serviceIDRef":"b"}],"@xml:lang":"en"})"},
    });
    // Under this element name the entry is kept, whereas the <PushDownload> in the table above was
    // dropped. The output also shows fragmentId written before serviceIDRef, whatever order the
    // input had.
    EXPECT_EQ(programmes_rewritten<ProgramLocationTable>(
                  R"(<ProgramLocationTable><PushDownloadProgram serviceIDRef="d" fragmentId="f"><Program crid="4"/></PushDownloadProgram></ProgramLocationTable>)"),
              R"(<E><PushDownloadProgram fragmentId="f" serviceIDRef="d"><Program crid="4"/></PushDownloadProgram></E>)");
}

// Whole seconds since 1970 in UTC, with no nanoseconds.
DateTimeUtcWrap at(std::int64_t s) { return DateTimeUtcWrap{s, 0}; }
// Events store a duration in a wrapper type, so the plain values of the table are wrapped before
// they are assigned.
DurationISO8601 dur(Duration d) { return DurationISO8601{d}; }

TEST(TvaProgramLocation, ScheduleQueries) {
    // In these initialisers the third value is days, the fourth hours, the fifth minutes and the
    // sixth seconds. The second is months, which one case needs.
    const auto hour = Duration{0, 0, 0, 1, 0, 0};
    const auto half_hour = Duration{0, 0, 0, 0, 30, 0};
    // One event and the answers expected from it. An empty input leaves that field of the event
    // unset, and an empty expected value means that the query must give no answer.
    struct Q {
        std::string what;
        std::optional<DateTimeUtcWrap> published_start, actual_start, published_end;
        std::optional<Duration> published, actual;
        // Kept apart from the expected end, since a duration can be known where an end is not:
        // with no start, or with an end past the last date.
        std::optional<TimeSpan> want_duration;
        std::optional<DateTimeUtcWrap> want_end;
    };
    // Actual values win over published ones: start 2000 plus 3600 gives 5600, and 1800 is used
    // instead of 3600 to give 2800. A duration that cannot be turned into a fixed number of
    // seconds gives no answer: months, negative parts, not-a-number, or a size beyond the span.
    // Second 253402300799 is the last of the year 9999, and an end may fall on it but not after
    // it. A published end time is never used in place of a missing duration.
    std::vector<Q> cases{
        {"actual start, published duration", at(1000), at(2000), {}, hour, {}, TimeSpan{3600, 0}, at(5600)},
        {"actual duration before published", at(1000), {}, {}, hour, half_hour, TimeSpan{1800, 0}, at(2800)},
        {"a month has no fixed length", at(1000), {}, {}, Duration{0, 1, 0, 0, 0, 0}, {}, {}, {}},
        {"no duration, end time not consulted", at(1000), {}, at(9000), {}, {}, {}, {}},
        {"no start", {}, {}, {}, hour, {}, TimeSpan{3600, 0}, {}},
        {"fraction of a second", at(0), {}, {}, Duration{0, 0, 0, 0, 0, 0.5f}, {}, TimeSpan{0, 500'000'000}, DateTimeUtcWrap{0, 500'000'000}},
        {"zero", at(7), {}, {}, Duration{}, {}, TimeSpan{0, 0}, at(7)},
        {"negative part", at(7), {}, {}, Duration{0, 0, 0, 0, 0, -1}, {}, {}, {}},
        {"not a number", at(7), {}, {}, Duration{0, 0, 0, 0, 0, std::nanf("")}, {}, {}, {}},
        {"beyond a span", at(7), {}, {}, Duration{0, 0, 1e30f, 0, 0, 0}, {}, {}, {}},
        {"beyond year 9999", at(253'402'300'000), {}, {}, Duration{0, 0, 1, 0, 0, 0}, {}, TimeSpan{86400, 0}, {}},
        {"to the last second", at(253'402'300'798), {}, {}, Duration{0, 0, 0, 0, 0, 1}, {}, TimeSpan{1, 0}, at(253'402'300'799)},
        // 2^37 days: exact in single precision, and longer than 2^63 ms.
        {"span over 2^63 ms", at(0), {}, {}, Duration{0, 0, 137438953472.0f, 0, 0, 0}, {}, TimeSpan{11'874'725'579'980'800ull, 0}, {}},
    };
    for (const auto& c : cases) {
        // A new event for each row, so no field set by an earlier row can leak into the next one.
        ScheduleEvent ev;
        ev.published_start_time = c.published_start;
        ev.actual_start_time = c.actual_start;
        ev.published_end_time = c.published_end;
        // Set only when given, because an absent duration and a duration of zero must give
        // different answers: none for the first, and an end equal to the start for the second.
        if (c.published) ev.published_duration = dur(*c.published);
        if (c.actual) ev.actual_duration = dur(*c.actual);
        // Both queries are checked for each row, so a case in which just one of them has an answer
        // is covered as well.
        EXPECT_EQ(ev.get_duration(), c.want_duration) << c.what;
        EXPECT_EQ(ev.get_end_time(), c.want_end) << c.what;
    }
    // A leap-second start keeps its extra second.
    ScheduleEvent leap;
    // Nanoseconds of a billion or more mark a moment inside a leap second: second 59 with 1.5
    // billion is half a second into the extra one.
    leap.published_start_time = DateTimeUtcWrap{59, 1'500'000'000};
    leap.published_duration = dur(Duration{0, 0, 0, 0, 0, 1});
    // 59 plus 1.5 plus 1 is 61.5, that is second 61 and half a billion nanoseconds. Dropping the
    // extra second would give 60.5.
    EXPECT_EQ(leap.get_end_time(), (DateTimeUtcWrap{61, 500'000'000}));
}

TEST(TvaProgramLocation, ProgramsOfASchedule) {
    // Two programmes share the id "a", with titles A1 and A2 to tell them apart, and "b" has an
    // empty description, which is enough for a valid entry.
    auto table = common::record::read_xml<ProgramInformationTable>(
        R"(<ProgramInformationTable><ProgramInformation programId="a"><BasicDescription><Title>A1</Title></BasicDescription></ProgramInformation>)"
        R"(<ProgramInformation programId="b"><BasicDescription/></ProgramInformation>)"
        R"(<ProgramInformation programId="a"><BasicDescription><Title>A2</Title></BasicDescription></ProgramInformation></ProgramInformationTable>)");
    ASSERT_TRUE(table.ok()) << table.error().message;
    // Exact, case-sensitive, first in table order.
    ASSERT_NE(table->find_program("a"), nullptr);
    // A1 comes from the first of the two entries. The later duplicate can be reached through the
    // list, but not by its id.
    EXPECT_EQ(table->find_program("a")->basic_description.title.at(0).textual.text, "A1");
    EXPECT_EQ(table->find_program("A"), nullptr);
    // The id is not trimmed, so a trailing space makes it another id.
    EXPECT_EQ(table->find_program("a "), nullptr);
    // An empty id is looked up like any other and matches none of the entries here.
    EXPECT_EQ(table->find_program(""), nullptr);
    // A null pointer is the normal answer for "not found", so callers have to test for it before
    // use.
    EXPECT_EQ(ProgramInformationTable{}.find_program("a"), nullptr);

    // The events refer to a, x, a and b: one id is unknown and one is used twice.
    auto sched = common::record::read_xml<Schedule>(
        R"(<Schedule serviceIDRef="s"><ScheduleEvent><Program crid="a"/></ScheduleEvent><ScheduleEvent><Program crid="x"/></ScheduleEvent>)"
        R"(<ScheduleEvent><Program crid="a"/></ScheduleEvent><ScheduleEvent><Program crid="b"/></ScheduleEvent></Schedule>)");
    ASSERT_TRUE(sched.ok()) << sched.error().message;
    auto programs = sched->get_programs(*table);
    // Four events give two entries. The unknown x is left out, and the repeated a appears once.
    ASSERT_EQ(programs.size(), 2u);
    // Comparing addresses shows that the map points at the table's own entries. It also points at
    // the first "a", in line with find_program. Growing or destroying the table's list would leave
    // the map with dangling pointers.
    EXPECT_EQ(programs.at("a"), &table->program_information[0]);
    EXPECT_EQ(programs.at("b"), &table->program_information[1]);
    // The table is a temporary, which does no harm here because an empty map holds no pointers
    // into it.
    EXPECT_TRUE(sched->get_programs(ProgramInformationTable{}).empty());
}

TEST(TvaProgramInformation, ProgrammesAndContentDescriptions) {
    // When both are missing, BasicDescription is named before the programId attribute. A programme
    // has exactly one description, so a second is an error and not a list item. An empty
    // PartOfAggregatedProgram is kept as an empty string, while an unknown attribute is dropped.
    expect_cases<ProgramInformation>({
        {R"(<ProgramInformation/>)", "error: missing field `BasicDescription`"},
        {R"(<ProgramInformation><BasicDescription/></ProgramInformation>)", "error: missing field `@programId`"},
        {R"(<ProgramInformation programId="p"><BasicDescription/><BasicDescription/></ProgramInformation>)",
         "error: duplicate field `BasicDescription`"},
        {R"(<ProgramInformation programId="p" xml:lang="en" lang="de"><BasicDescription/></ProgramInformation>)",
         "error: duplicate field `@xml:lang`"},
        {R"(<ProgramInformation programId="p" fragmentId="f" fragmentVersion="2" unknown="u"><BasicDescription/>)"
         R"(<PartOfAggregatedProgram/></ProgramInformation>)",
         R"({"BasicDescription":{},"PartOfAggregatedProgram":"","@programId":"p","@fragmentId":"f","@fragmentVersion":2})"},
    });
    // The input gives the attributes in nearly reverse order. The output shows the fixed order of
    // writing: the id, the fragment attributes, the metadata origin and then the language.
    EXPECT_EQ(programmes_rewritten<ProgramInformation>(
                  R"(<ProgramInformation xml:lang="en" metadataOriginIDRef="m" fragmentVersion="2" fragmentId="f" programId="p" odd="1"><BasicDescription/></ProgramInformation>)"),
              R"(<E programId="p" fragmentId="f" fragmentVersion="2" metadataOriginIDRef="m" xml:lang="en"><BasicDescription/></E>)");

    // A start tag and end tag with nothing between them read the same as a self-closing tag, and
    // are written as the latter.
    EXPECT_EQ(programmes_rewritten<ProgramInformation>(R"(<ProgramInformation programId="p"><BasicDescription></BasicDescription></ProgramInformation>)"),
              R"(<E programId="p"><BasicDescription/></E>)");
    // The unknown child is dropped, which leaves a table without entries that is still valid.
    EXPECT_EQ(programmes_rewritten<ProgramInformationTable>(R"(<ProgramInformationTable><Other/></ProgramInformationTable>)"), "<E/>");

    // A Title without a type gets "main", while a Keyword without one stays without. Empty items
    // differ as well: an empty ProductionLocation keeps its place in the list as "", but an empty
    // Title or Keyword is an error. Lists may be interleaved with other elements, whereas a second
    // Duration or AwardsList is refused even when something stands between the two. The minimum
    // age is found under its mpeg7 prefix and read as a number.
    expect_cases<BasicContentDescription>({
        {R"(<BasicDescription/>)", "{}"},
        {R"(<BasicDescription><Title>One</Title><Synopsis length="short">S</Synopsis><Title type="secondary">Two</Title></BasicDescription>)",
         R"({"Title":[{"$text":"One","@type":"main"},{"$text":"Two","@type":"secondary"}],"Synopsis":[{"$text":"S","@length":"short"}]})"},
        {R"(<BasicDescription><Title>One</Title><Title/></BasicDescription>)", "error: missing field `$text`"},
        {R"(<BasicDescription><ProductionLocation>a</ProductionLocation><ProductionLocation/><ProductionLocation>c</ProductionLocation></BasicDescription>)",
         R"({"ProductionLocation":["a","","c"]})"},
        {R"(<BasicDescription><Duration>PT1H30M</Duration></BasicDescription>)", R"({"Duration":"PT1H30M"})"},
        {R"(<BasicDescription><Duration>90 minutes</Duration></BasicDescription>)", "error: Fail to parse duration"},
        {R"(<BasicDescription><Duration>PT1H</Duration><Duration>PT2H</Duration></BasicDescription>)", "error: duplicate field `Duration`"},
        {R"(<BasicDescription><AwardsList/><CreditsList/><AwardsList/></BasicDescription>)", "error: duplicate field `AwardsList`"},
        {R"(<BasicDescription><Keyword type="secondary">k</Keyword><Keyword>l</Keyword></BasicDescription>)",
         R"({"Keyword":[{"$text":"k","@type":"secondary"},{"$text":"l"}]})"},
        {R"(<BasicDescription><Keyword type="secondary"/></BasicDescription>)", "error: missing field `$text`"},
        {R"(<BasicDescription><CreationCoordinates><CreationLocation>Here</CreationLocation></CreationCoordinates></BasicDescription>)",
         R"({"CreationCoordinates":[{"CreationLocation":"Here"}]})"},
        {R"(<BasicDescription><ParentalGuidance><ExplanatoryText length="long">a</ExplanatoryText><mpeg7:MinimumAge>12</mpeg7:MinimumAge>)"
         R"(<ExplanatoryText>b</ExplanatoryText></ParentalGuidance></BasicDescription>)",
         R"({"ParentalGuidance":[{"mpeg7:MinimumAge":{"$text":12},"ExplanatoryText":[{"$text":"a","@length":"long"},{"$text":"b"}]}]})"},
    });
    // An element with neither length nor text is reported for its length, so here the attribute is
    // checked first. The length is unsigned: "+5" reads as 5, "-5" is refused.
    expect_cases<ShortTitle>({
        {R"(<ShortTitle length="+5">Short</ShortTitle>)", R"({"$text":"Short","@type":"main","@length":5})"},
        {R"(<ShortTitle/>)", "error: missing field `@length`"},
        {R"(<ShortTitle length="5"/>)", "error: missing field `$text`"},
        {R"(<ShortTitle length="-5">S</ShortTitle>)", "error: invalid digit found in string"},
        {R"(<ShortTitle length="5" length="6">S</ShortTitle>)", "error: duplicated attribute `length`"},
    });
    // The type was not in the input but is written, because reading had already filled in the
    // default "main".
    EXPECT_EQ(programmes_rewritten<ShortTitle>(R"(<ShortTitle length="5" xml:lang="en">Short</ShortTitle>)"),
              R"(<E xml:lang="en" type="main" length="5">Short</E>)");
    // There is a single ReleaseLocation, unlike the list of production locations above.
    // DayAndYear, despite its name, needs a full date-time and is brought to UTC: 10:00 at +01:00
    // becomes 09:00Z, and a bare date is refused. Year has to be a plain number.
    expect_cases<ReleaseInformation>({
        {R"(<ReleaseInformation/>)", "{}"},
        {R"(<ReleaseInformation><ReleaseLocation>a</ReleaseLocation><ReleaseLocation>b</ReleaseLocation></ReleaseInformation>)",
         "error: duplicate field `ReleaseLocation`"},
        {R"(<ReleaseInformation><ReleaseDate><Year>1998</Year><Other/></ReleaseDate></ReleaseInformation>)", R"({"ReleaseDate":{"Year":1998}})"},
        {R"(<ReleaseInformation><ReleaseDate><Year>98 AD</Year></ReleaseDate></ReleaseInformation>)", "error: invalid digit found in string"},
        {R"(<ReleaseInformation><ReleaseDate><DayAndYear>2021-03-04T10:00:00+01:00</DayAndYear></ReleaseDate></ReleaseInformation>)",
         R"({"ReleaseDate":{"DayAndYear":"2021-03-04T09:00:00Z"}})"},
        {R"(<ReleaseInformation><ReleaseDate><DayAndYear>2021-03-04</DayAndYear></ReleaseDate></ReleaseInformation>)",
         "error: Fail to parse date time in zulu format"},
    });
}

TEST(TvaServiceInformation, ServicesNamesAddressesAndParents) {
    // A table without services is valid, and the empty list is left out of the JSON instead of
    // being shown as [].
    expect_cases<ServiceInformationTable>({
        {R"(<ServiceInformationTable/>)", "{}"},
        // The table holds a list of services.
        {R"(<ServiceInformationTable lang="en"><ServiceInformation serviceId="a"/><ServiceInformation serviceId="b"/></ServiceInformationTable>)",
         R"({"ServiceInformation":[{"@serviceId":"a"},{"@serviceId":"b"}],"@xml:lang":"en"})"},
        {R"(<ServiceInformationTable xml:lang="en" lang="de"/>)", "error: duplicate field `@xml:lang`"},
    });
    // The id is the one thing a service must have. Its owners are gathered around the name between
    // them. A service URL needs both a name from the fixed set, where "IPTV" is known and "iptv"
    // is not, and some text. An empty ValidPeriod stays in the list as {}, and the lower-case
    // spelling ends up under the same key as the other one.
    expect_cases<ServiceInformation>({
        {R"(<ServiceInformation/>)", "error: missing field `@serviceId`"},
        {R"(<ServiceInformation serviceId="s1" fragmentId="f1" fragmentVersion="3" odd="x"><Odd/></ServiceInformation>)",
         R"({"@serviceId":"s1","@fragmentId":"f1","@fragmentVersion":3})"},
        {R"(<ServiceInformation serviceId="s"><Owner>o1</Owner><Name length="short">One</Name><Owner>o2</Owner></ServiceInformation>)",
         R"({"Name":[{"$text":"One","@length":"short"}],"Owner":["o1","o2"],"@serviceId":"s"})"},
        {R"(<ServiceInformation serviceId="s"><Name length="short"/></ServiceInformation>)", "error: missing field `$text`"},
        {R"(<ServiceInformation serviceId="s"><ServiceURL name="IPTV">http://x</ServiceURL></ServiceInformation>)",
         R"({"ServiceURL":[{"$text":"http://x","@name":"IPTV"}],"@serviceId":"s"})"},
        {R"(<ServiceInformation serviceId="s"><ServiceURL name="iptv">http://x</ServiceURL></ServiceInformation>)", "error: Fail to parse the enum"},
        {R"(<ServiceInformation serviceId="s"><ServiceURL>http://x</ServiceURL></ServiceInformation>)", "error: missing field `@name`"},
        {R"(<ServiceInformation serviceId="s"><ServiceURL name="WWW"/></ServiceInformation>)", "error: missing field `$text`"},
        {R"(<ServiceInformation serviceId="s"><ParentService/></ServiceInformation>)", "error: missing field `@serviceIDRef`"},
        // The schema's ValidPeriod, and the lower-case spelling beside it.
        {R"(<ServiceInformation serviceId="s"><ParentService serviceIDRef="p"><ValidPeriod><ValidFrom>2024-01-01T00:00:00Z</ValidFrom></ValidPeriod>)"
         R"(<ValidPeriod/></ParentService><ParentService serviceIDRef="q"><valid_period><ValidTo>2025-01-01T00:00:00Z</ValidTo></valid_period>)"
         R"(</ParentService></ServiceInformation>)",
         R"({"ParentService":[{"ValidPeriod":[{"ValidFrom":"2024-01-01T00:00:00Z"},{}],"@serviceIDRef":"p"},)"
         R"({"ValidPeriod":[{"ValidTo":"2025-01-01T00:00:00Z"}],"@serviceIDRef":"q"}],"@serviceId":"s"})"},
    });
    // The plain `lang` of the input is written as xml:lang. On the service it follows the id and
    // the fragment attributes, while on the Name inside it comes before the length.
    EXPECT_EQ(programmes_rewritten<ServiceInformation>(
                  R"(<ServiceInformation lang="en" fragmentId="f" serviceId="s"><Name length="long" xml:lang="de">Eins</Name></ServiceInformation>)"),
              R"(<E serviceId="s" fragmentId="f" xml:lang="en"><Name xml:lang="de" length="long">Eins</Name></E>)");
}

}  // namespace
