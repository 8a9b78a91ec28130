// The NIP manifests and the time offset file: reading with its exact failure texts, JSON views
// with their defaults, and the XML writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"
#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"
#include "signalling/src/dvbnip/timeoffsetfile.hpp"
#include "signalling/tests/document_testkit.hpp"

namespace {

using namespace signalling::dvbnip;
using signalling::testing::json_or_reason;
using signalling::testing::read;
using CGM = NIPContentGuideManifest;
using SGM = NIPServiceGuideManifest;
using PDS = PrivateDataSignallingManifest;
using TOF = TimeOffsetFile;
using CPASM = ContentProtectionAssetsSignallingManifest;

// One row of a reader table: a whole document and the exact string the reader must give for it.
// Both are compared as text, so member order, number form and default values in the JSON view all
// count, not just its meaning.
struct NmCase {
    std::string doc;
    std::string want;  // JSON view, or "ERR:" and the reason
};

// Reused both as the required element of a sound document and, when added a second time, to
// provoke the duplicate field error.
const std::string kVersion = "<VersionUpdate>2025-02-11T11:37:03Z</VersionUpdate>";
// The namespace members as they appear when a document declares none: the test documents mostly
// omit them, so these are the reader's defaults. The text has no opening brace, so its first
// member, with its comma, is 42 characters long. Cases with xmlns='' use substr(42) to cut that
// member off and put an empty one in its place. Changing the first URI means changing that number.
const std::string kNs3 = R"("@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
                         R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024",)";
const std::string kVersionJson = R"("VersionUpdate":"2025-02-11T11:37:03Z",)";

// Builds an element by plain joining, with no escaping, which lets cases pass in markup, stray
// text or broken values. The attrs text goes straight after the root name, so it must begin with a
// space: wrap("S", "", " a='1'") gives <S a='1'></S>.
std::string wrap(const std::string& root, const std::string& body, const std::string& attrs = "") {
    return "<" + root + attrs + ">" + body + "</" + root + ">";
}

// ---------------------------------------------------------------------------------------------
// Content guide manifest.

const std::string kSession = "<GuideSession><TagRef>t</TagRef><CarouselMaxDataSize>5</CarouselMaxDataSize></GuideSession>";
// The argument replaces the sessions rather than adding to them, so schedule("") yields a schedule
// with none and leads to the missing GuideSession error.
std::string schedule(const std::string& sessions = kSession) {
    return "<GuideSchedule><PublishedStartTime>2025-02-11T11:37:03Z</PublishedStartTime><PublishedDuration>P5D</PublishedDuration>" +
           sessions + "</GuideSchedule>";
}
// Already puts kVersion before the body. A body that starts with kVersion again therefore holds it
// twice, which is how the duplicate VersionUpdate case is made. Cases that need it absent call
// wrap directly.
std::string cgm(const std::string& body, const std::string& attrs = "") { return wrap("NIPContentGuideManifest", kVersion + body, attrs); }
// The prefix must include its colon, as in "ecg2025:", and may be empty. It applies to the outer
// element alone; the inner text keeps whatever prefixes it came with.
std::string group(const std::string& prefix, const std::string& inner) {
    return "<" + prefix + "GroupInfo>" + inner + "</" + prefix + "GroupInfo>";
}
// The x prefix is never declared in these documents, yet the content is read and shown under
// ecg2025 names. The reader thus matches these elements by local name and does not resolve the
// prefix.
const std::string kGroupInner = "<x:GroupInfoEndpoint>e</x:GroupInfoEndpoint><x:GroupInfoSession><x:TagRef>g</x:TagRef>"
                                "<x:CarouselMaxDataSize>7</x:CarouselMaxDataSize></x:GroupInfoSession>";
// Opens the JSON object, so unlike kNs3 its first member ends at character 43, brace included. The
// xmlns='' case cuts there with substr(43). It must stay below kVersionJson, because constants in
// one source file are initialised in order and this one copies that string.
const std::string kCgmHead = R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
                             R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024",)"
                             R"("@xmlns:ecg2025":"urn:dvb:metadata:nativeip:extensions:contentguide:2025",)" + kVersionJson;
// The view of schedule() with its default session. The document has no NamespaceDelimiter, but the
// session still shows it as an empty string, and the duration is an object with a $text member
// instead of a bare string.
const std::string kScheduleJson = R"({"PublishedStartTime":"2025-02-11T11:37:03Z","PublishedDuration":{"$text":"P5D"},)"
                                  R"("GuideSession":[{"TagRef":[{"$value":"t"}],"CarouselMaxDataSize":5,"ext:NamespaceDelimiter":""}]})";

// Accepted documents come first, then failures with their reasons. Names match without their
// prefix, so ext:schemaVersion and schemaVersion together are a duplicate. A repeated element
// forms a list when each copy is written the same way, even with other elements between them, but
// TagRef followed by x:TagRef is a duplicate field.
TEST(CgmReader, Cases) {
    // On failure this gives "ERR:" and the reason alone. The lead-in with the type name and the
    // quoted document is left out here and is checked on its own at the end of the test.
    auto j = [](const std::string& d) { return json_or_reason<CGM>(d, "NIPContentGuideManifest"); };
    // Limits are tested on both sides: 4294967295 is accepted as a schema version and 4294967296
    // is refused, and likewise 18446744073709551615 and 18446744073709551616 for the u64 data
    // size. With several fields missing, one is reported: an empty root names VersionUpdate, not
    // GuideSchedule. The empty GuideSchedule inside Unknown would fail if it were read, so that
    // case shows unknown elements are skipped whole. For TagRef, a child element counts as a
    // value: after text it is a duplicate, alone it is unexpected.
    for (const NmCase& c : std::vector<NmCase>{
             {cgm(schedule()), kCgmHead + R"("GuideSchedule":[)" + kScheduleJson + R"(],"ext:NamespaceDelimiter":"","@ext:schemaVersion":0})"},
             // Any root name; unknown names anywhere and other namespace declarations ignored.
             {wrap("Other", kVersion + "<Unknown><GuideSchedule/></Unknown>" + schedule(), " xmlns='' xmlns:tva='t' a='b'"),
              R"({"@xmlns":"",)" + kCgmHead.substr(43) + R"("GuideSchedule":[)" + kScheduleJson +
                  R"(],"ext:NamespaceDelimiter":"","@ext:schemaVersion":0})"},
             {cgm(schedule() + group("ecg2025:", kGroupInner) + schedule() + "<ext:NamespaceDelimiter>/</ext:NamespaceDelimiter>",
                  " schemaVersion='4294967295'"),
              kCgmHead + R"("GuideSchedule":[)" + kScheduleJson + "," + kScheduleJson +
                  R"(],"ecg2025:GroupInfo":[{"ecg2025:GroupInfoEndpoint":"e","ecg2025:GroupInfoSession":[{"ecg2025:TagRef":[{"$value":"g"}],)"
                  R"("ecg2025:CarouselMaxDataSize":7}]}],"ext:NamespaceDelimiter":"/","@ext:schemaVersion":4294967295})"},
             {cgm(schedule("<GuideSession><TagRef dataSegmentation='coreset' other='x'>t</TagRef><CarouselMaxDataSize>"
                           "18446744073709551615</CarouselMaxDataSize></GuideSession>")),
              kCgmHead + R"("GuideSchedule":[{"PublishedStartTime":"2025-02-11T11:37:03Z","PublishedDuration":{"$text":"P5D"},)"
                         R"("GuideSession":[{"TagRef":[{"$value":"t","@dataSegmentation":"coreset"}],"CarouselMaxDataSize":)"
                         R"(18446744073709551615,"ext:NamespaceDelimiter":""}]}],"ext:NamespaceDelimiter":"","@ext:schemaVersion":0})"},
             {"", "ERR:Document is empty"},
             {"text", "ERR:Not an XML document: text where its root element should begin: \"text\""},
             {wrap("M", kVersion), "ERR:missing field `GuideSchedule`"},
             {wrap("M", ""), "ERR:missing field `VersionUpdate`"},
             {cgm(kVersion + schedule()), "ERR:duplicate field `VersionUpdate`"},
             {cgm(schedule(), " ext:schemaVersion='1' schemaVersion='1'"), "ERR:duplicate field `@ext:schemaVersion`"},
             {cgm(schedule(), " schemaVersion='4294967296'"), "ERR:invalid type: string \"4294967296\", expected u32"},
             {cgm(schedule("")), "ERR:missing field `GuideSession`"},
             {cgm(schedule("<GuideSession><TagRef>t</TagRef></GuideSession>")), "ERR:missing field `CarouselMaxDataSize`"},
             {cgm(schedule("<GuideSession><CarouselMaxDataSize>1</CarouselMaxDataSize></GuideSession>")), "ERR:missing field `TagRef`"},
             {cgm(schedule("<GuideSession><TagRef>t</TagRef><CarouselMaxDataSize>18446744073709551616</CarouselMaxDataSize></GuideSession>")),
              "ERR:invalid type: string \"18446744073709551616\", expected u64"},
             {cgm(schedule("<GuideSession><TagRef>t</TagRef><CarouselMaxDataSize>-1</CarouselMaxDataSize></GuideSession>")),
              "ERR:invalid type: string \"-1\", expected u64"},
             {cgm(schedule("<GuideSession><TagRef/><CarouselMaxDataSize>1</CarouselMaxDataSize></GuideSession>")),
              "ERR:missing field `$value`"},
             {cgm(schedule("<GuideSession><TagRef>t<b/></TagRef><CarouselMaxDataSize>1</CarouselMaxDataSize></GuideSession>")),
              "ERR:duplicate field `$value`"},
             {cgm(schedule("<GuideSession><TagRef><b/></TagRef><CarouselMaxDataSize>1</CarouselMaxDataSize></GuideSession>")),
              "ERR:unexpected `Event::Start(\"b\")`"},
             {cgm(schedule() + group("", "<GroupInfoSession><TagRef>g</TagRef><CarouselMaxDataSize>1</CarouselMaxDataSize></GroupInfoSession>")),
              "ERR:missing field `ecg2025:GroupInfoEndpoint`"},
             {cgm(schedule() + group("ecg2025:", kGroupInner) + group("", kGroupInner)), "ERR:duplicate field `ecg2025:GroupInfo`"},
             {cgm(schedule() + "text" + schedule()), "ERR:invalid type: string \"text\", expected struct GuideSchedule"},
             {cgm(schedule("<GuideSession><TagRef>t</TagRef><x:TagRef>u</x:TagRef><CarouselMaxDataSize>1</CarouselMaxDataSize></GuideSession>")),
              "ERR:duplicate field `TagRef`"},
             {cgm("<GuideSchedule><PublishedStartTime>2025-02-11T11:37:03Z</PublishedStartTime><PublishedDuration>5D</PublishedDuration>" +
                  kSession + "</GuideSchedule>"),
              "ERR:Fail to parse duration"},
         })
        EXPECT_EQ(j(c.doc), c.want) << c.doc;

    // Group info under any prefix or none.
    for (const char* prefix : {"ecg2025:", "g:", ""}) {
        // The outer prefix varies while the inner elements keep their x prefix, so the outer and
        // inner names need not agree.
        auto m = read<CGM>(cgm(schedule() + group(prefix, kGroupInner)));
        // Must stop the test on failure, since the next line indexes the first entry.
        ASSERT_EQ(m.group_info.size(), 1u) << prefix;
        EXPECT_EQ(m.group_info[0].group_info_session.at(0).tag_ref.at(0).value, "g");
    }

    // A failing document with bytes that are not UTF-8.
    auto bad = CGM::parse(std::string_view("<M>\xff\n</M>"));
    // Stops here if the parse succeeded, as the next line reads the error.
    ASSERT_FALSE(bad.ok());
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // check. The byte 0xFF cannot occur in UTF-8 and shows up in the message as U+FFFD, written
    // here as EF BF BD, while the line break is kept. The reason after "error :" is left open.
    EXPECT_EQ(bad.error().message.rfind("Fail to parse NIPContentGuideManifest <M>\xEF\xBF\xBD\n</M> error :", 0), 0u);
    auto empty = CGM::parse(std::string_view());
    // The two spaces before "error" are right: the document is quoted between them and here it is
    // empty.
    EXPECT_EQ(empty.error().message, "Fail to parse NIPContentGuideManifest  error :Document is empty");
}

// Conversion between the enumeration and its text is strict and separate from reading a manifest.
// The reader table above accepts dataSegmentation='coreset' and keeps it as plain text, while the
// conversion here refuses the same word.
TEST(CgmReader, DataSegmentation) {
    EXPECT_EQ(*data_segmentation_from_str("CoreSetRelatedMaterials"), DataSegmentation::CoreSetRelatedMaterials);
    EXPECT_EQ(data_segmentation_text(DataSegmentation::RecurringRelatedMaterials), "RecurringRelatedMaterials");
    // Created after the successful conversions and before the failing one, so the single record
    // counted below comes from the refused value.
    common::log::Capture cap;
    auto bad = data_segmentation_from_str("coreset");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "Invalid SessionType coreset");
    // The refusal is logged as well as returned. A second log line on this path, or none, would
    // fail the test.
    EXPECT_EQ(cap.records().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Service guide manifest.

const std::string kSgSession = "<ServiceGuideSession><TagRef>t</TagRef><CarouselMaxDataSize>5000000000</CarouselMaxDataSize></ServiceGuideSession>";
// The start time carries a +01:00 offset on purpose: 12:00 there is 11:00 in UTC, and the expected
// view and XML both show 11:00:00Z. Passing an empty string leaves the schedule without a session.
std::string sg_schedule(const std::string& sessions = kSgSession) {
    return "<ServiceGuideSchedule><ActualStartTime>2025-03-01T12:00:00+01:00</ActualStartTime><ActualDuration>PT1H</ActualDuration>" +
           sessions + "</ServiceGuideSchedule>";
}
// Differs in shape from the content guide's schedule: the session has no ext:NamespaceDelimiter
// member, so the two expected strings cannot share one constant.
const std::string kSgScheduleJson = R"({"ActualStartTime":"2025-03-01T11:00:00Z","ActualDuration":{"$text":"PT1H"},)"
                                    R"("ServiceGuideSession":[{"TagRef":[{"$value":"t"}],"CarouselMaxDataSize":5000000000}]})";

// The first case puts VersionUpdate between two schedules and still gets both in one list, with
// the view in its own fixed order. The second adds broken markup after the root's end tag and
// succeeds, so reading stops once the root is closed. As with elements, ext:schemaVersion and
// x:schemaVersion are one field and collide, but a single one is accepted with or without a
// prefix.
TEST(SgmReader, Cases) {
    auto j = [](const std::string& d) { return json_or_reason<SGM>(d, "NIPServiceGuideManifest"); };
    for (const NmCase& c : std::vector<NmCase>{
             {wrap("S", sg_schedule() + kVersion + sg_schedule(), " ext:schemaVersion='2'"),
              "{" + kNs3 + kVersionJson + R"("ServiceGuideSchedule":[)" + kSgScheduleJson + "," + kSgScheduleJson +
                  R"(],"@ext:schemaVersion":2})"},
             {wrap("S", kVersion + "<U><V/></U>" + sg_schedule(), " xmlns='' schemaVersion='3'") + "<not xml",
              R"({"@xmlns":"",)" + kNs3.substr(42) + kVersionJson + R"("ServiceGuideSchedule":[)" + kSgScheduleJson +
                  R"(],"@ext:schemaVersion":3})"},
             {wrap("S", kVersion + sg_schedule(), " ext:schemaVersion='1' x:schemaVersion='1'"), "ERR:duplicate field `@ext:schemaVersion`"},
             {wrap("S", kVersion), "ERR:missing field `ServiceGuideSchedule`"},
             {wrap("S", kVersion + sg_schedule("")), "ERR:missing field `ServiceGuideSession`"},
             {wrap("S", kVersion + sg_schedule("<ServiceGuideSession><CarouselMaxDataSize>1</CarouselMaxDataSize></ServiceGuideSession>")),
              "ERR:missing field `TagRef`"},
             {wrap("S", kVersion + sg_schedule("<ServiceGuideSession><TagRef>t</TagRef><CarouselMaxDataSize>-5</CarouselMaxDataSize>"
                                              "</ServiceGuideSession>")),
              "ERR:invalid type: string \"-5\", expected u64"},
             {wrap("S", kVersion + sg_schedule() + "<x:ServiceGuideSchedule/>"), "ERR:duplicate field `ServiceGuideSchedule`"},
             {wrap("S", kVersion + "<ServiceGuideSchedule><ActualDuration>PT1H</ActualDuration>" + kSgSession + "</ServiceGuideSchedule>"),
              "ERR:missing field `ActualStartTime`"},
         })
        EXPECT_EQ(j(c.doc), c.want) << c.doc;
}

// ---------------------------------------------------------------------------------------------
// Private data signalling manifest and its twin, the content protection assets manifest.

TEST(PdsReader, Cases) {
    auto j = [](const std::string& d) { return json_or_reason<PDS>(d, "PrivateDataSignallingManifest"); };
    // A provider needs no session, only its ID, so this short form is valid. The cases that append
    // text or repeat the schema version use it to make sure nothing else is missing.
    const std::string provider = "<PrivateDataProvider privateDataProviderID='p1'/>";
    for (const NmCase& c : std::vector<NmCase>{
             {wrap("P", provider + kVersion +
                            "<PrivateDataProvider x:privateDataProviderID='p2'><PrivateDataSession><TagRef a='b'>A</TagRef>"
                            "<VersionUpdate>2025-01-01T00:00:00Z</VersionUpdate><TagRef/></PrivateDataSession>"
                            "<PrivateDataSession><TagRef>B</TagRef></PrivateDataSession></PrivateDataProvider>"),
              "{" + kNs3 + kVersionJson +
                  R"("PrivateDataProvider":[{"@privateDataProviderID":"p1"},{"PrivateDataSession":[{"VersionUpdate":"2025-01-01T00:00:00Z",)"
                  R"("TagRef":["A",""]},{"TagRef":["B"]}],"@privateDataProviderID":"p2"}],"@ext:schemaVersion":0})"},
             {wrap("P", kVersion + "<PrivateDataProvider/>"), "ERR:missing field `@privateDataProviderID`"},
             {wrap("P", kVersion), "ERR:missing field `PrivateDataProvider`"},
             {wrap("P", kVersion + "<PrivateDataProvider privateDataProviderID='p'><PrivateDataSession/></PrivateDataProvider>"),
              "ERR:missing field `TagRef`"},
             {wrap("P", kVersion + "<PrivateDataProvider privateDataProviderID='p'><PrivateDataSession><TagRef>A</TagRef>"
                                   "<VersionUpdate/></PrivateDataSession></PrivateDataProvider>"),
              "ERR:Fail to parse date time in zulu format"},
             {wrap("P", kVersion + "<PrivateDataProvider privateDataProviderID='p'><PrivateDataSession><TagRef><i/></TagRef>"
                                   "</PrivateDataSession></PrivateDataProvider>"),
              "ERR:unexpected `Event::Start(\"i\")`"},
             {wrap("P", kVersion + provider, " ext:schemaVersion='1' schemaVersion='1'"), "ERR:duplicate field `@ext:schemaVersion`"},
             {wrap("P", kVersion + provider + "text"), "ERR:invalid type: string \"text\", expected struct PrivateDataProvider"},
         })
        EXPECT_EQ(j(c.doc), c.want) << c.doc;

    // The twin reads the same shape under its own names.
    auto cp = read<CPASM>(wrap("C", kVersion + "<ContentProtectionProvider contentProtectionProviderID='c'>"
                                               "<ContentProtectionAssetsSession><TagRef>1</TagRef><VersionUpdate>2025-01-01T00:00:00Z"
                                               "</VersionUpdate><TagRef>2</TagRef></ContentProtectionAssetsSession></ContentProtectionProvider>",
                               " schemaVersion='5'"));
    // The attribute is written without a prefix and still fills the schema version.
    EXPECT_EQ(cp.schema_version, 5u);
    ASSERT_EQ(cp.items.size(), 1u);
    // The two tags stand on either side of a VersionUpdate in the document; both must be kept, in
    // document order.
    EXPECT_EQ(cp.items[0].session.at(0).tag_ref, (std::vector<std::string>{"1", "2"}));
    // An empty provider is reported by its missing ID, as sessions are optional here too. The
    // expected name includes the @ that marks attributes in the view.
    EXPECT_EQ(signalling::testing::reason<CPASM>(wrap("C", kVersion + "<ContentProtectionProvider/>"),
                                                 "ContentProtectionAssetsSignallingManifest"),
              "missing field `@contentProtectionProviderID`");
    EXPECT_EQ(signalling::testing::reason<CPASM>(wrap("C", kVersion), "ContentProtectionAssetsSignallingManifest"),
              "missing field `ContentProtectionProvider`");
}

// ---------------------------------------------------------------------------------------------
// Time offset file.

std::string offset(const std::string& inner) { return "<TimeOffset>" + inner + "</TimeOffset>"; }
const std::string kCountry = "<Country><country_code>FRA</country_code></Country>";
// Polarity is given as 0 and must come out as the JSON value false. Cases append a second
// local_time_offset_value to this text to get a duplicate.
const std::string kOffsetValues = "<local_time_offset_polarity>0</local_time_offset_polarity><local_time_offset_value>60</local_time_offset_value>";

// The optional fields are left out of the view when absent, but once present they must hold a
// valid value: an empty time_of_change fails as a date and an empty next_time_offset_value as a
// u32. The region is read from country_region_Id as well as country_region_id, with 255 accepted
// and 256 too large for a u8. Polarity takes 0 and 1, while "True" is refused. That last case has
// no offset value either, yet the bad value is reported, since it is met before missing fields are
// checked.
TEST(TofReader, Cases) {
    auto j = [](const std::string& d) { return json_or_reason<TOF>(d, "TimeOffsetFile"); };
    // The root is x:T with an undeclared prefix, and it is accepted because the root's name is not
    // checked. kVersion is included, so the case without a VersionUpdate calls wrap itself.
    auto tof = [](const std::string& body, const std::string& attrs = "") { return wrap("x:T", kVersion + body, attrs); };
    for (const NmCase& c : std::vector<NmCase>{
             {tof(offset(kCountry + kOffsetValues), " xsi:schemaLocation='s' ext:schemaVersion='3'"),
              "{" + kNs3 + kVersionJson +
                  R"("TimeOffset":[{"Country":[{"country_code":"FRA"}],"local_time_offset_polarity":false,"local_time_offset_value":60}],)"
                  R"("@ext:schemaVersion":3})"},
             {tof(offset(kCountry + "<local_time_offset_value>4294967295</local_time_offset_value><Country><country_code>BEL"
                                    "</country_code><country_region_Id>255</country_region_Id></Country>"
                                    "<local_time_offset_polarity>1</local_time_offset_polarity><time_of_change>2025-03-30T03:00:00+02:00"
                                    "</time_of_change><next_time_offset_value>120</next_time_offset_value><u a='1'/>"),
                  " xmlns=''"),
              R"({"@xmlns":"",)" + kNs3.substr(42) + kVersionJson +
                  R"("TimeOffset":[{"Country":[{"country_code":"FRA"},{"country_code":"BEL","country_region_id":255}],)"
                  R"("local_time_offset_polarity":true,"local_time_offset_value":4294967295,"time_of_change":"2025-03-30T01:00:00Z",)"
                  R"("next_time_offset_value":120}],"@ext:schemaVersion":0})"},
             {tof(offset(kCountry + kOffsetValues), " schemaVersion='1' ext:schemaVersion='1'"), "ERR:duplicate field `@ext:schemaVersion`"},
             {tof(offset(kOffsetValues)), "ERR:missing field `Country`"},
             {tof(offset("<Country/>" + kOffsetValues)), "ERR:missing field `country_code`"},
             {wrap("T", offset(kCountry + kOffsetValues)), "ERR:missing field `VersionUpdate`"},
             {tof(""), "ERR:missing field `TimeOffset`"},
             {tof(offset(kCountry + kOffsetValues + "<local_time_offset_value>1</local_time_offset_value>")),
              "ERR:duplicate field `local_time_offset_value`"},
             {tof(offset(kCountry + "<local_time_offset_polarity>True</local_time_offset_polarity>")),
              "ERR:invalid type: string \"True\", expected a boolean"},
             {tof(offset("<Country><country_code>F</country_code><country_region_id>256</country_region_id></Country>" + kOffsetValues)),
              "ERR:invalid type: string \"256\", expected u8"},
             {tof(offset(kCountry + kOffsetValues + "<time_of_change/>")), "ERR:Fail to parse date time in zulu format"},
             {tof(offset(kCountry + kOffsetValues + "<next_time_offset_value/>")), "ERR:invalid type: string \"\", expected u32"},
             {tof(offset(kCountry + "<local_time_offset_polarity>1</local_time_offset_polarity><local_time_offset_value>4294967296"
                                    "</local_time_offset_value>")),
              "ERR:invalid type: string \"4294967296\", expected u32"},
             {tof(offset(kCountry + "x" + kCountry + kOffsetValues)), "ERR:invalid type: string \"x\", expected struct Country"},
             {"", "ERR:Document is empty"},
         })
        EXPECT_EQ(j(c.doc), c.want) << c.doc;
}

// ---------------------------------------------------------------------------------------------
// XML writers.

TEST(ManifestXml, WritersByteForByte) {
    auto m = read<CGM>(cgm(schedule()));
    // Each entry is a value and an optional dataSegmentation. The first covers escaping: & < > are
    // escaped in text and the apostrophes are not, while the attribute escapes its double quote.
    // The second has an empty value and no attribute and must become <TagRef/>. The reader refuses
    // an empty TagRef, so it has to be assigned here.
    m.guide_schedule[0].guide_session[0].tag_ref = {{"x & 'y' <z>", "a\"<"}, {"", std::nullopt}};
    // An indent of 0 means no line breaks at all, not even after the XML declaration.
    auto x0 = m.to_xml(0);
    ASSERT_TRUE(x0.ok());
    EXPECT_EQ(*x0,
              R"(<?xml version="1.0" encoding="UTF-8"?><NIPContentGuideManifest xmlns="urn:dvb:metadata:nativeip:2024" )"
              R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:ext="urn:dvb:metadata:Extensibility:2024" )"
              R"(xmlns:ecg2025="urn:dvb:metadata:nativeip:extensions:contentguide:2025" ext:schemaVersion="0">)"
              R"(<VersionUpdate>2025-02-11T11:37:03Z</VersionUpdate><GuideSchedule><PublishedStartTime>2025-02-11T11:37:03Z)"
              R"(</PublishedStartTime><PublishedDuration>P5D</PublishedDuration><GuideSession><TagRef dataSegmentation="a&quot;&lt;">)"
              R"(x &amp; 'y' &lt;z&gt;</TagRef><TagRef/><CarouselMaxDataSize>5</CarouselMaxDataSize><ext:NamespaceDelimiter/>)"
              R"(</GuideSession></GuideSchedule><ext:NamespaceDelimiter/></NIPContentGuideManifest>)");
    // With an indent of 2, each level adds two spaces: TagRef, three levels below the root, starts
    // after six. The root stays on the line of the XML declaration, text elements keep their
    // content on one line so no blanks enter the value, and nothing follows the last tag.
    auto x2 = m.to_xml(2);
    ASSERT_TRUE(x2.ok());
    EXPECT_EQ(*x2,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NIPContentGuideManifest xmlns=\"urn:dvb:metadata:nativeip:2024\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ext=\"urn:dvb:metadata:Extensibility:2024\" "
              "xmlns:ecg2025=\"urn:dvb:metadata:nativeip:extensions:contentguide:2025\" ext:schemaVersion=\"0\">\n"
              "  <VersionUpdate>2025-02-11T11:37:03Z</VersionUpdate>\n"
              "  <GuideSchedule>\n"
              "    <PublishedStartTime>2025-02-11T11:37:03Z</PublishedStartTime>\n"
              "    <PublishedDuration>P5D</PublishedDuration>\n"
              "    <GuideSession>\n"
              "      <TagRef dataSegmentation=\"a&quot;&lt;\">x &amp; 'y' &lt;z&gt;</TagRef>\n"
              "      <TagRef/>\n"
              "      <CarouselMaxDataSize>5</CarouselMaxDataSize>\n"
              "      <ext:NamespaceDelimiter/>\n"
              "    </GuideSession>\n"
              "  </GuideSchedule>\n"
              "  <ext:NamespaceDelimiter/>\n"
              "</NIPContentGuideManifest>");

    // Group info written under its prefixed names.
    auto g = read<CGM>(cgm(schedule() + group("", kGroupInner)));
    // The outer element was read without a prefix and the inner ones with x, yet all are written
    // with ecg2025, the prefix declared on the root. The closing delimiter in the searched text
    // also fixes the group's place just before it.
    EXPECT_NE(g.to_xml(0)->find("<ecg2025:GroupInfo><ecg2025:GroupInfoEndpoint>e</ecg2025:GroupInfoEndpoint><ecg2025:GroupInfoSession>"
                                "<ecg2025:TagRef>g</ecg2025:TagRef><ecg2025:CarouselMaxDataSize>7</ecg2025:CarouselMaxDataSize>"
                                "</ecg2025:GroupInfoSession></ecg2025:GroupInfo><ext:NamespaceDelimiter/>"),
              std::string::npos);

    PDS p;
    // Clearing this does not remove the declaration: the expected output still has xmlns:ext with
    // its usual URI. The root carries ext:schemaVersion, which would have an undeclared prefix
    // without it.
    p.xmlns_ext = "";
    // The first provider has no sessions and closes itself, with the & in its ID escaped. The
    // second has one session without a VersionUpdate, so only its TagRef is written.
    p.items = {{{}, "p&1"}, {{{std::nullopt, {"t"}}}, "p2"}};
    EXPECT_EQ(*p.to_xml(0),
              R"(<?xml version="1.0" encoding="UTF-8"?><PrivateDataSignallingManifest xmlns="urn:dvb:metadata:nativeip:2024" )"
              R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:ext="urn:dvb:metadata:Extensibility:2024" )"
              R"(ext:schemaVersion="0"><VersionUpdate>)"
              R"(1970-01-01T00:00:00Z</VersionUpdate><PrivateDataProvider privateDataProviderID="p&amp;1"/><PrivateDataProvider )"
              R"(privateDataProviderID="p2"><PrivateDataSession><TagRef>t</TagRef></PrivateDataSession></PrivateDataProvider>)"
              R"(</PrivateDataSignallingManifest>)");

    // Never passed through the reader, so the output shows the defaults: the root's VersionUpdate
    // is always written, here as 1970-01-01T00:00:00Z. This writer puts xmlns:ext before
    // xmlns:xsi, the reverse of the private data manifest, and the exact comparison holds it to
    // that.
    CPASM cp;
    cp.items = {{{}, "c"}};
    EXPECT_EQ(*cp.to_xml(0),
              R"(<?xml version="1.0" encoding="UTF-8"?><ContentProtectionAssetsSignallingManifest xmlns="urn:dvb:metadata:nativeip:2024" )"
              R"(xmlns:ext="urn:dvb:metadata:Extensibility:2024" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
              R"(ext:schemaVersion="0"><VersionUpdate>1970-01-01T00:00:00Z</VersionUpdate><ContentProtectionProvider )"
              R"(contentProtectionProviderID="c"/></ContentProtectionAssetsSignallingManifest>)");

    TOF t;
    // Separate from the indent of 2 passed to to_xml below; this one appears as
    // ext:schemaVersion="2".
    t.schema_version = 2;
    // One country with an empty code and no region, then polarity, offset value and two unset
    // optionals. Empty and unset differ in the output: the empty code gives <country_code/>, the
    // unset fields give nothing. False and 0 are written out in full.
    t.items = {{{{"", std::nullopt}}, false, 0, std::nullopt, std::nullopt}};
    EXPECT_EQ(*t.to_xml(2),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TimeOffsetFile xmlns=\"urn:dvb:metadata:nativeip:2024\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ext=\"urn:dvb:metadata:Extensibility:2024\" "
              "ext:schemaVersion=\"2\">\n"
              "  <VersionUpdate>1970-01-01T00:00:00Z</VersionUpdate>\n"
              "  <TimeOffset>\n"
              "    <Country>\n"
              "      <country_code/>\n"
              "    </Country>\n"
              "    <local_time_offset_polarity>false</local_time_offset_polarity>\n"
              "    <local_time_offset_value>0</local_time_offset_value>\n"
              "  </TimeOffset>\n"
              "</TimeOffsetFile>");

    SGM s = read<SGM>(wrap("S", kVersion + sg_schedule()));
    auto sx = s.to_xml(0);
    ASSERT_TRUE(sx.ok());
    // The time was read with a +01:00 offset and is written in UTC, so the source text is not
    // preserved even though the moment is the same.
    EXPECT_NE(sx->find("<ServiceGuideSchedule><ActualStartTime>2025-03-01T11:00:00Z</ActualStartTime><ActualDuration>PT1H"
                       "</ActualDuration><ServiceGuideSession><TagRef>t</TagRef><CarouselMaxDataSize>5000000000"),
              std::string::npos);
    // Round trip: parsing the written XML must give the same JSON view as the manifest it came
    // from, which covers the parts of the output the search above leaves out.
    EXPECT_EQ(SGM::parse(*sx)->to_json(), s.to_json());
}

// XML namespaces allow xmlns='' but not an empty declaration for a prefix such as xmlns:ext=''.
// The reader takes both, so each writer has to put the real namespace back for its prefixes.
TEST(ManifestXml, EmptyPrefixDeclarationsAreWrittenWithTheirNamespaces) {
    using signalling::testing::expect_empty_prefixes_written_declared;
    // Starts with a space because it is pasted after the root name. One string serves all five
    // types, although xmlns:ecg2025 appears only in the content guide's expected views.
    const std::string empty = " xmlns='' xmlns:xsi='' xmlns:ext='' xmlns:ecg2025=''";
    // The key is spelled as in the JSON view and differs by type. In each call it is the last
    // namespace declaration in that type's expected order, which is ecg2025 for the content guide.
    expect_empty_prefixes_written_declared<CGM>(cgm(schedule(), empty), "@xmlns:ecg2025");
    expect_empty_prefixes_written_declared<SGM>(wrap("S", kVersion + sg_schedule(), empty), "@xmlns:ext");
    expect_empty_prefixes_written_declared<PDS>(wrap("P", kVersion + "<PrivateDataProvider privateDataProviderID='p'/>", empty),
                                                "@xmlns:ext");
    // Uses xsi where the neighbouring calls use ext, matching this type's order, in which xsi
    // comes last.
    expect_empty_prefixes_written_declared<CPASM>(
        wrap("C", kVersion + "<ContentProtectionProvider contentProtectionProviderID='c'/>", empty), "@xmlns:xsi");
    expect_empty_prefixes_written_declared<TOF>(wrap("T", kVersion + offset(kCountry + kOffsetValues), empty), "@xmlns:ext");
}

}  // namespace
