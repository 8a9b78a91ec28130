// The TV-Anytime main document: the root, its reading rules and failures, and the written form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signalling/src/tva/tvamain.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::tva;
using signalling::DateTimeUtcWrap;

// The writer puts the root directly after this, with no line break even when indenting, so the
// expected texts join the two without a separator.
constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The order matters: the tests compare whole documents, and the writer declares the default
// namespace first, then mpeg7, then xsi.
constexpr std::string_view kNs =
    R"(xmlns="urn:tva:metadata:2024" xmlns:mpeg7="urn:tva:mpeg7:2008" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";

// The reader's reason, out of the "Fail to parse TVAMain error :" frame, or "OK".
std::string reason(std::string_view doc) {
    auto r = TVAMain::parse(doc);
    if (r.ok()) return "OK";
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and this
    // one returns the reason.
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    constexpr std::string_view prefix = "Fail to parse TVAMain error :";
    const auto& m = r.error().message;
    // A search from position 0 backwards can match just at the start, so this is a "begins with"
    // test. A message without the frame comes back marked, which makes the caller's comparison
    // fail and show the full text.
    if (m.rfind(prefix, 0) != 0) return "bad frame: " + m;
    // The reason follows the colon directly, so nothing is trimmed.
    return m.substr(prefix.size());
}

TVAMain read(std::string_view doc) {
    auto r = TVAMain::parse(doc);
    // The message is fetched only on failure, since a successful result has no error to show.
    EXPECT_TRUE(r.ok()) << doc << "\n" << (r.ok() ? "" : r.error().message);
    // After a failed read the test goes on with an empty record. Callers therefore check optional
    // parts and list sizes before they reach into them.
    return r.ok() ? *r : TVAMain{};
}

// Turns a failed write into text, so that documents and write errors are compared in the same way.
std::string xml(const TVAMain& m, unsigned indent = 0) {
    auto x = m.to_xml(indent);
    return x.ok() ? *x : "write error: " + x.error().message;
}

// Read, written at indent 0 and 2, and each written form read back to the same record.
void expect_round_trip(const TVAMain& m) {
    // Indent 2 adds line breaks and spaces between elements. Reading that form back shows that
    // they do not end up as content of the record.
    for (unsigned indent : {0u, 2u}) {
        auto x = m.to_xml(indent);
        // A fatal failure leaves this helper, not the test that called it, so lines after the call
        // still run.
        ASSERT_TRUE(x.ok()) << x.error().message;
        EXPECT_EQ(signalling::testing::namespace_errors(*x), "");
        auto back = TVAMain::parse(*x);
        ASSERT_TRUE(back.ok()) << *x << "\n" << back.error().message;
        // Namespace declarations are written from their defaults when absent.
        TVAMain want = m;
        // The written root carries the three declarations even where the record has none, so
        // reading back fills these fields. Without this step a record read from <TVAMain/> would
        // differ from its own copy. Values that are already set, such as "urn:x", must come back
        // unchanged.
        if (!want.xmlns) want.xmlns = std::string(tva_namespace);
        if (!want.xmlns_mpeg7) want.xmlns_mpeg7 = std::string(tva_mpeg7_namespace);
        if (!want.xmlns_xsi) want.xmlns_xsi = std::string(xsi_namespace);
        // Compares the whole record, so a field that is read but not written, or the other way
        // round, shows up here.
        EXPECT_EQ(*back, want) << *x;
    }
}

TEST(TvaMain, EmptyRootWritesTheThreeNamespaceDefaults) {
    TVAMain m;
    // A root without children is written as one self-closing tag.
    EXPECT_EQ(xml(m), std::string(kDecl) + "<TVAMain " + std::string(kNs) + "/>");
    // A root that declares nothing keeps nothing; writing it back supplies the defaults.
    auto r = read("<TVAMain/>");
    // Absent declarations stay absent in the record. The defaults belong to writing, not to
    // reading.
    EXPECT_EQ(r, TVAMain{});
    EXPECT_EQ(xml(r), xml(m));
}

TEST(TvaMain, RootAttributes) {
    // The document uses the xsi prefix without declaring it and also declares a tva prefix.
    // Neither stops the read, and neither xmlns:tva nor xsi:schemaLocation has a place in the
    // record.
    auto m = read(R"(<TVAMain xmlns="urn:x" xmlns:mpeg7="urn:m" xmlns:tva="urn:t" xml:lang="en" publisher="P"
        publicationTime="2024-05-01T12:00:00+02:00" rightsOwner="R" originID="o" version="+7" type="epg"
        xsi:schemaLocation="urn:tva:metadata:2024 tva.xsd"/>)");
    EXPECT_EQ(m.xmlns, "urn:x");
    EXPECT_EQ(m.xmlns_mpeg7, "urn:m");
    // Using the prefix in xsi:schemaLocation does not count as declaring it.
    EXPECT_FALSE(m.xmlns_xsi);
    EXPECT_EQ(m.lang, "en");
    // A leading plus sign is accepted and not kept: "+7" is written back as "7".
    EXPECT_EQ(m.version, 7u);
    EXPECT_EQ(m.type, TVAMainType::Epg);
    // The time is written in UTC, 12:00 at +02:00 becoming 10:00Z. The xsi declaration appears
    // from its default, and the two attributes that the record does not hold are gone.
    EXPECT_EQ(xml(m), std::string(kDecl) +
                          R"(<TVAMain xmlns="urn:x" xmlns:mpeg7="urn:m" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
                          R"( xml:lang="en" publisher="P" publicationTime="2024-05-01T10:00:00Z" rightsOwner="R" originID="o")"
                          R"( version="7" type="epg"/>)");
    expect_round_trip(m);
}

TEST(TvaMain, RootFailures) {
    struct Case {
        std::string doc, want;
    };
    // `lang` and `xml:lang` fill the same field, so giving both is a duplicate. The same goes for
    // ProgramDescription with and without the tva prefix. Enum values are case-sensitive, "EPG"
    // being refused. A version is unsigned, and a publication time needs a time of day, not just a
    // date.
    std::vector<Case> cases{
        {"", "Document is empty"},
        {"  <!-- only a comment -->  ", "Document has no root element, only comments or declarations"},
        {"abc<TVAMain/>", "Not an XML document: text where its root element should begin: \"abc\""},
        {R"(<TVAMain type="EPG"/>)", "Fail to parse the enum"},
        {R"(<TVAMain type="presentFollowing"/>)", "OK"},
        {R"(<TVAMain xml:lang="en" lang="de"/>)", "duplicate field `@xml:lang`"},
        {R"(<TVAMain version="seven"/>)", "invalid digit found in string"},
        {R"(<TVAMain version="-1"/>)", "invalid digit found in string"},
        {R"(<TVAMain publicationTime="2024-05-01"/>)", "Fail to parse date time in zulu format"},
        {R"(<TVAMain><ProgramDescription/><tva:ProgramDescription/></TVAMain>)", "duplicate field `ProgramDescription`"},
        {R"(<TVAMain><CopyrightNotice/></TVAMain>)", "missing field `$text`"},
        {R"(<TVAMain><ProgramDescription>)", "ill-formed document: start tag not closed: `</ProgramDescription>` not found before end of input"},
        // The root's name is not looked at, and nothing after its end tag is read.
        {R"(<ServiceList version="3"><Name>x</Name></ServiceList>trailing<TVAMain type="bad"/>)", "OK"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason(c.doc), c.want) << c.doc;

    // Another document's root: its matching attributes are taken, its children skipped.
    auto other = read(R"(<ServiceList xmlns="urn:dvb:metadata:servicediscovery:2024" version="3"><Name>x</Name></ServiceList>)");
    // Attributes are matched by name alone, whatever element they stand on, so a successful parse
    // does not prove that the document was a TVAMain.
    EXPECT_EQ(other.version, 3u);
    // The foreign namespace is stored as given and not compared with the TV-Anytime one.
    EXPECT_EQ(other.xmlns, "urn:dvb:metadata:servicediscovery:2024");
    EXPECT_FALSE(other.program_description);
}

TEST(TvaMain, ProgramDescriptionAndIndent) {
    TVAMain m;
    // Present but empty is different from absent: the emplaced description is written as an
    // element, an absent one would leave no trace.
    m.program_description.emplace();
    EXPECT_EQ(xml(m), std::string(kDecl) + "<TVAMain " + std::string(kNs) + "><ProgramDescription/></TVAMain>");
    m.program_description->program_location_table.emplace();
    // Each level adds two spaces. The root stays on the declaration's line and no line break
    // follows the end tag.
    EXPECT_EQ(xml(m, 2), std::string(kDecl) + "<TVAMain " + std::string(kNs) +
                             ">\n  <ProgramDescription>\n    <ProgramLocationTable/>\n  </ProgramDescription>\n</TVAMain>");
    expect_round_trip(m);
    // An unknown element is skipped with everything inside it, so the ProgramLocationTable within
    // it must not be taken for the description's own.
    auto r = read(R"(<TVAMain><tva:ProgramDescription><Unknown><ProgramLocationTable/></Unknown><ServiceInformationTable lang="en"/>)"
                  R"(</tva:ProgramDescription></TVAMain>)");
    ASSERT_TRUE(r.program_description);
    EXPECT_FALSE(r.program_description->program_location_table);
    ASSERT_TRUE(r.program_description->service_information_table);
    // The plain `lang` attribute is accepted in place of `xml:lang`.
    EXPECT_EQ(r.program_description->service_information_table->lang, "en");
}

TEST(TvaMain, CopyrightNoticesAndWriteFailures) {
    // The two notices form one list although an unknown element stands between them.
    auto m = read(R"(<TVAMain><CopyrightNotice xml:lang="en">(c) A</CopyrightNotice><X/><CopyrightNotice>B &amp; C</CopyrightNotice></TVAMain>)");
    ASSERT_EQ(m.copyright_notice.size(), 2u);
    // The entity is decoded on reading, so the round trip below also shows that a bare ampersand
    // is escaped again on writing.
    EXPECT_EQ(m.copyright_notice[1].text, "B & C");
    expect_round_trip(m);

    // What cannot stand in well-formed XML is a write error, never bad output.
    TVAMain bad;
    // XML 1.0 forbids this character even as a numeric reference, so escaping cannot help. The
    // letter z also ends the hex escape: a following hex digit would have become part of it.
    bad.publisher = std::string("a\x01z");
    EXPECT_EQ(xml(bad), "write error: cannot write the character U+0001, which XML does not allow");
    // The byte FF cannot occur in UTF-8. It gives another message than the control character,
    // because here there is no character to name.
    bad.publisher = std::string("a\xFFz");
    EXPECT_EQ(xml(bad), "write error: cannot write a text that is not UTF-8");
    // Without this the bad publisher would still be in the record and could hide the namespace
    // error that comes next.
    bad.publisher.reset();
    // An empty string is not the same as an absent value. Absent would be replaced by the default,
    // while this is a declaration with an empty name, which XML namespaces do not allow for a
    // prefix.
    bad.xmlns_mpeg7 = "";
    EXPECT_EQ(xml(bad), "write error: cannot declare the prefix `mpeg7` with an empty namespace name");
}

// A small EPG: programmes, a schedule with events, a broadcast event, an on-demand programme
// and a service, elements written with and without the "tva:" prefix.
constexpr std::string_view kEpg = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- an electronic programme guide -->
<tva:TVAMain xmlns:tva="urn:tva:metadata:2024" xmlns:mpeg7="urn:tva:mpeg7:2008" xml:lang="en" type="epg" version="3"
    publicationTime="2024-05-01T08:00:00Z">
  <tva:CopyrightNotice>(c) Broadcaster</tva:CopyrightNotice>
  <tva:ProgramDescription>
    <tva:ProgramInformationTable>
      <tva:ProgramInformation programId="crid://b.example/news" fragmentId="pi1">
        <tva:BasicDescription>
          <tva:Title type="main">News</tva:Title>
          <Synopsis length="short">Today&apos;s news</Synopsis>
          <tva:Genre href="urn:tva:metadata:cs:ContentCS:2011:3.1.1" type="main"/>
          <tva:Title xml:lang="de">Nachrichten</tva:Title>
          <Duration>PT30M</Duration>
        </tva:BasicDescription>
      </tva:ProgramInformation>
      <tva:ProgramInformation programId="crid://b.example/film">
        <BasicDescription><Title>Film</Title><ReleaseInformation><ReleaseDate><Year>1998</Year></ReleaseDate></ReleaseInformation></BasicDescription>
      </tva:ProgramInformation>
    </tva:ProgramInformationTable>
    <ProgramLocationTable>
      <Schedule serviceIDRef="svc1" start="2024-05-01T18:00:00Z" end="2024-05-01T21:00:00Z">
        <ScheduleEvent>
          <Program crid="crid://b.example/news"/>
          <PublishedStartTime>2024-05-01T18:00:00Z</PublishedStartTime>
          <PublishedDuration>PT30M</PublishedDuration>
          <Live value="true"/>
        </ScheduleEvent>
        <ScheduleEvent>
          <tva:Program crid="crid://b.example/film"/>
          <tva:PublishedStartTime>2024-05-01T20:30:00+02:00</tva:PublishedStartTime>
          <tva:PublishedDuration>PT2H</tva:PublishedDuration>
          <tva:ActualStartTime>2024-05-01T18:32:00Z</tva:ActualStartTime>
        </ScheduleEvent>
        <ScheduleEvent><Program crid="crid://b.example/unknown"/></ScheduleEvent>
      </Schedule>
      <BroadcastEvent serviceIDRef="svc2"><Program crid="crid://b.example/news"/><ActualDuration>PT31M</ActualDuration></BroadcastEvent>
      <OnDemandProgram serviceIDRef="vod"><Program crid="crid://b.example/film"/><DeliveryMode>streaming</DeliveryMode></OnDemandProgram>
    </ProgramLocationTable>
    <ServiceInformationTable>
      <ServiceInformation serviceId="svc1"><Name>One</Name><ServiceURL name="DTT">dvb://1.2.3</ServiceURL></ServiceInformation>
    </ServiceInformationTable>
  </tva:ProgramDescription>
</tva:TVAMain>
<!-- after the root: never read --> <TVAMain type="bad"/>)";

TEST(TvaDocument, ElectronicProgrammeGuide) {
    auto m = read(kEpg);
    EXPECT_EQ(m.type, TVAMainType::Epg);
    EXPECT_EQ(m.version, 3u);
    EXPECT_FALSE(m.xmlns);  // only the "tva" prefix was declared, which is not kept
    // Kept since mpeg7 has a field of its own, unlike the tva prefix that the root itself uses.
    EXPECT_EQ(m.xmlns_mpeg7, "urn:tva:mpeg7:2008");
    ASSERT_TRUE(m.program_description);
    const auto& pd = *m.program_description;
    // The references and pointers below reach into all three tables without further checks.
    ASSERT_TRUE(pd.program_information_table && pd.program_location_table && pd.service_information_table);
    const auto& pit = *pd.program_information_table;
    ASSERT_EQ(pit.program_information.size(), 2u);
    const auto& news = pit.program_information[0];
    // The fragment attributes sit in a nested `fragment` record, although in the XML they stand on
    // the element itself.
    EXPECT_EQ(news.fragment.fragment_id, "pi1");
    // The titles are separated by a synopsis and a genre and still form one list, in document
    // order.
    ASSERT_EQ(news.basic_description.title.size(), 2u);
    EXPECT_EQ(news.basic_description.title[1].textual.lang, "de");
    // The unprefixed Synopsis is found beside prefixed siblings, and its &apos; arrives as a plain
    // apostrophe.
    EXPECT_EQ(news.basic_description.synopsis.at(0).text.text, "Today's news");
    EXPECT_EQ(news.basic_description.genre.at(0).term.href, "urn:tva:metadata:cs:ContentCS:2011:3.1.1");

    const auto& plt = *pd.program_location_table;
    ASSERT_EQ(plt.schedule.size(), 1u);
    const auto& sched = plt.schedule[0];
    ASSERT_EQ(sched.schedule_event.size(), 3u);
    // Published start 18:00 plus 30 minutes, as seconds since 1970 in UTC. The second member holds
    // nanoseconds.
    EXPECT_EQ(sched.schedule_event[0].get_end_time(), (DateTimeUtcWrap{1714588200, 0}));  // 18:30
    // The actual start of 18:32 wins over the published one, 20:30 at +02:00, which is 18:30 UTC.
    // Using the published start would give 20:30 instead of 20:32.
    EXPECT_EQ(sched.schedule_event[1].get_end_time(), (DateTimeUtcWrap{1714595520, 0}));  // 18:32 + 2 h
    // This event has neither a start nor a duration, so no end can be worked out.
    EXPECT_FALSE(sched.schedule_event[2].get_end_time());
    auto programs = sched.get_programs(pit);
    // Three events but two entries: the crid of the third is not in the programme table and is
    // left out without an error.
    ASSERT_EQ(programs.size(), 2u);
    // The map holds pointers into the programme table, not copies, so the table has to outlive the
    // map.
    EXPECT_EQ(programs.at("crid://b.example/film"), &pit.program_information[1]);
    // 31 minutes are 1860 seconds.
    EXPECT_EQ(plt.broadcast_event.at(0).get_duration(), (TimeSpan{1860, 0}));
    EXPECT_EQ(plt.on_demand_program.at(0).delivery_mode, DeliveryMode::Streaming);
    EXPECT_EQ(pd.service_information_table->service_information.at(0).service_url.at(0).name, ServiceURLType::DTT);
    // The written form drops the tva prefix and the comments, yet must give an equal record.
    expect_round_trip(m);
}

TEST(TvaDocument, WrittenForms) {
    TVAMain m;
    m.lang = "en";
    // From here on the code works through references into the nested records. They stay valid only
    // as long as the vectors that hold them are not cleared or grown.
    auto& pd = m.program_description.emplace();
    auto& sched = pd.program_location_table.emplace().schedule.emplace_back();
    sched.service_id_ref = "s";
    // Zero is a set value and is written as fragmentVersion="0". It is not treated as absent.
    sched.fragment.fragment_version = 0;
    auto& ev = sched.schedule_event.emplace_back();
    ev.program.crid = "c";
    // A set but empty string gives an empty element, <InstanceMetadataId/>, so it can be told
    // apart from an absent one.
    ev.instance_metadata_id = "";
    ev.live = Flag{true};
    const std::string root = std::string(kDecl) + "<TVAMain " + std::string(kNs) + R"( xml:lang="en">)";
    // Attributes come in the record's order, here serviceIDRef before fragmentVersion, and not in
    // the order in which the fields were set above.
    EXPECT_EQ(xml(m, 0), root + R"(<ProgramDescription><ProgramLocationTable><Schedule serviceIDRef="s" fragmentVersion="0">)"
                               R"(<ScheduleEvent><Program crid="c"/><InstanceMetadataId/><Live value="true"/></ScheduleEvent>)"
                               R"(</Schedule></ProgramLocationTable></ProgramDescription></TVAMain>)");
    // The same record as above: indentation changes the space between elements and nothing else.
    EXPECT_EQ(xml(m, 2), root + "\n  <ProgramDescription>\n    <ProgramLocationTable>\n"
                               R"(      <Schedule serviceIDRef="s" fragmentVersion="0">)"
                               "\n        <ScheduleEvent>\n          <Program crid=\"c\"/>\n          <InstanceMetadataId/>\n"
                               "          <Live value=\"true\"/>\n        </ScheduleEvent>\n      </Schedule>\n"
                               "    </ProgramLocationTable>\n  </ProgramDescription>\n</TVAMain>");
    expect_round_trip(m);

    // A schedule without events, or an on-demand service without programmes, would not read back.
    sched.schedule_event.clear();
    // The writer reads its own output again before returning it. A schedule needs at least one
    // event to be read, so an empty list is reported here rather than by whoever receives the
    // document.
    EXPECT_EQ(xml(m), "write error: the written document does not read back: missing field `ScheduleEvent`");
    // Removes the faulty schedule, so that the next write can fail only over the on-demand
    // service. It also ends the life of `sched`, which must not be used after this.
    pd.program_location_table->schedule.clear();
    pd.program_location_table->on_demand_service.emplace_back().service_id_ref = "s";
    // The service reference is set, which leaves the empty programme list as the missing part.
    EXPECT_EQ(xml(m), "write error: the written document does not read back: missing field `OnDemandProgram`");
}

}  // namespace
