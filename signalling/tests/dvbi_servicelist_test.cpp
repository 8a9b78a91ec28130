// The DVB-I service list: the document's reading rules and failure report, each record's edge
// cases as tables, the XML writer's frame, and the published service lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/dvbi/servicelist.hpp"
#include "signalling/tests/document_testkit.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::dvbi;
using signalling::testing::json_or_reason;
using signalling::testing::reason;

// Reads `xml` as one record of type R and returns either its JSON or `error: ` plus the reader's
// message, so one string comparison checks success and failure alike. The root element's name
// plays no part here, which is why the tables can use short tags such as `<I>` or `<T>`.
template <class R>
std::string sl_json_of(std::string_view xml) {
    auto r = common::record::read_xml<R>(xml);
    if (!r.ok()) return "error: " + r.error().message;
    return common::record::to_json(*r);
}
// One table row: the XML to read and the exact text expected back. The JSON is compared as a
// string, so member order and written defaults count as well as the values.
struct SlCase {
    std::string xml;
    std::string want;  // JSON, or "error: <reason>"
};
// Runs each row through `sl_json_of` for the one record type R. EXPECT rather than ASSERT lets the
// rows after a mismatch still run, and the XML is printed with the failure because rows have no
// names.
template <class R>
void expect_json(const std::vector<SlCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(sl_json_of<R>(c.xml), c.want) << c.xml;
}

// The two children a service list cannot do without. ProviderName comes last here, so a body added
// after it that holds another Name is no longer next to the first one.
const std::string kNames = "<Name>L</Name><ProviderName>P</ProviderName>";
// Builds a minimal valid list around the part under test. `attrs` is pasted straight after the
// version attribute and so must start with a space, as in ` lang='de'`. `body` follows the
// required names.
std::string doc(const std::string& attrs, const std::string& body) { return "<ServiceList version=\"1\"" + attrs + ">" + kNames + body + "</ServiceList>"; }
// The namespace members the JSON shows even when the XML declares none of them, since the record
// starts out with these values. The text ends in a comma, so another member has to follow it. A
// document that declares one of these prefixes itself replaces that value, and such a row must
// spell the members out.
const std::string kDefaults =
    R"("@xmlns":"urn:dvb:metadata:servicediscovery:2025","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
    R"("@xmlns:tva":"urn:tva:metadata:2024","@xmlns:dvbi-types":"urn:dvb:metadata:servicediscovery-types:2025",)";
// The JSON for `kNames`, as bare members without braces or an outer comma, so rows can add commas
// and further members around it.
const std::string kNamesJson = R"("Name":[{"$text":"L"}],"ProviderName":[{"$text":"P"}])";
const std::string kDash = "<DASHDeliveryParameters><UriBasedLocation><URI>http://m</URI></UriBasedLocation></DASHDeliveryParameters>";
const std::string kDashJson = R"({"DASHDeliveryParameters":{"UriBasedLocation":{"dvbi-types:URI":"http://m"}}})";

// Reads through ServiceList's own document path instead of the bare record reader. Failures here
// begin with `ERR:`, not with the `error: ` of `sl_json_of`, so expectations cannot be moved
// between the two kinds of table unchanged.
std::string sl(const std::string& d) { return json_or_reason<ServiceList>(d, "ServiceList"); }

// The reading rules at the root. The root's name is not checked, and unknown attributes, children
// and text are dropped. `lang` and `xml:lang` fill the same field, so giving both is a duplicate.
// A list field gathers elements of the same tag even with others in between, but `<x:Name>` after
// `<Name>` is a duplicate: the prefix is ignored when choosing the field, yet a second spelling
// does not continue the list.
TEST(ServiceListDocument, RootFieldsAndReadingRules) {
    // The version is an unsigned 64-bit number. 20241216073134, too big for 32 bits, is kept, and
    // `+7` reads as 7. 18446744073709551616 is one above the largest value and is refused, as are
    // `-1` and a leading space. With nothing present at all, `@version` is the first field
    // reported missing. An empty TargetRegion stays in its list as an empty string.
    const std::vector<SlCase> cases = {
        {"<ServiceList version='1'>" + kNames + "</ServiceList>", "{" + kDefaults + R"("@version":1,)" + kNamesJson + "}"},
        {"<Other version='1'>" + kNames + "</Other>", "{" + kDefaults + R"("@version":1,)" + kNamesJson + "}"},
        // The schema location and the namespace declarations the record knows are kept.
        {doc(" xmlns:xsi='x' xsi:schemaLocation='urn:a a.xsd' xmlns:hls='h' xmlns:other='o'", ""),
         R"({"@xmlns":"urn:dvb:metadata:servicediscovery:2025","@xmlns:xsi":"x","@xmlns:tva":"urn:tva:metadata:2024",)"
         R"("@xmlns:dvbi-types":"urn:dvb:metadata:servicediscovery-types:2025","@xmlns:hls":"h","@xsi:schemaLocation":"urn:a a.xsd",)"
         R"("@version":1,)" + kNamesJson + "}"},
        {doc(" xml:lang='en'", ""), R"({"@xml:lang":"en",)" + kDefaults + R"("@version":1,)" + kNamesJson + "}"},
        {doc(" lang='de'", ""), R"({"@xml:lang":"de",)" + kDefaults + R"("@version":1,)" + kNamesJson + "}"},
        {doc(" xml:lang='en' lang='de'", ""), "ERR:duplicate field `@xml:lang`"},
        {"<ServiceList version='1'><Name>a</Name><ProviderName>P</ProviderName><Name>b</Name></ServiceList>",
         "{" + kDefaults + R"("@version":1,"Name":[{"$text":"a"},{"$text":"b"}],"ProviderName":[{"$text":"P"}]})"},
        {doc("", "<x:Name>c</x:Name>"), "ERR:duplicate field `Name`"},
        {doc("", "<TargetRegion>a</TargetRegion><X/><TargetRegion/>"),
         "{" + kDefaults + R"("@version":1,)" + kNamesJson + R"(,"TargetRegion":["a",""]})"},
        {doc("", "<RegionList version='1'><Region regionID='r'/></RegionList><RegionList version='2'><Region regionID='r'/></RegionList>"),
         "ERR:duplicate field `RegionList`"},
        {doc(" responseStatus='ok'", ""), "ERR:Fail to parse the enum"},
        {doc(" responseStatus='ERROR_BUSY'", ""), "{" + kDefaults + R"("@version":1,"@responseStatus":"ERROR_BUSY",)" + kNamesJson + "}"},
        {"<ServiceList version='20241216073134'>" + kNames + "</ServiceList>", "{" + kDefaults + R"("@version":20241216073134,)" + kNamesJson + "}"},
        {"<ServiceList version='+7'>" + kNames + "</ServiceList>", "{" + kDefaults + R"("@version":7,)" + kNamesJson + "}"},
        {"<ServiceList version='18446744073709551616'>" + kNames + "</ServiceList>", "ERR:invalid type: string \"18446744073709551616\", expected u64"},
        {"<ServiceList version='-1'>" + kNames + "</ServiceList>", "ERR:invalid type: string \"-1\", expected u64"},
        {"<ServiceList version=' 1'>" + kNames + "</ServiceList>", "ERR:invalid type: string \" 1\", expected u64"},
        {"<ServiceList>" + kNames + "</ServiceList>", "ERR:missing field `@version`"},
        {"<ServiceList version='1'><ProviderName>P</ProviderName></ServiceList>", "ERR:missing field `Name`"},
        {"<ServiceList version='1'><Name>L</Name></ServiceList>", "ERR:missing field `ProviderName`"},
        {"<ServiceList/>", "ERR:missing field `@version`"},
        // Unknown content of any depth, text inside the root and what follows the root are ignored.
        {"<ServiceList version='1' a:b='c' extra='1'>text" + kNames + "<Unknown><Deep><Deeper x='1'>t</Deeper></Deep></Unknown></ServiceList><After/>trailing",
         "{" + kDefaults + R"("@version":1,)" + kNamesJson + "}"},
        {"", "ERR:Document is empty"},
        {"<?xml version='1.0'?><!-- only a comment -->", "ERR:Document has no root element, only comments or declarations"},
        {"text<ServiceList/>", "ERR:Not an XML document: text where its root element should begin: \"text\""},
    };
    // Rows are independent, so a mismatch is recorded and the loop carries on.
    for (const auto& c : cases) EXPECT_EQ(sl(c.xml), c.want) << c.xml;
}

// A parse failure's message has the form `Fail to parse ServiceList `, the document's text, `
// error :`, then the reason. Both the wording and the document's place in it are fixed here.
TEST(ServiceListDocument, FailureReportCarriesTheDocument) {
    // A default string_view has a null data pointer as well as zero length, so this also checks
    // that nothing tries to read through it.
    auto r = ServiceList::parse(std::string_view{});
    ASSERT_FALSE(r.ok());
    // The two spaces before `error` are the ones that stand on either side of the document, which
    // is empty here.
    EXPECT_EQ(r.error().message, "Fail to parse ServiceList  error :Document is empty");
    // The byte FF can never occur in UTF-8. The hex escape ends at `<`, which is not a hex digit,
    // so exactly one bad byte is embedded.
    const std::string bad = "<ServiceList>\xff</ServiceList>";
    auto b = ServiceList::parse(bad);
    ASSERT_FALSE(b.ok());
    // `rfind(prefix, 0) == 0` is a starts-with test. The bad byte must come back as EF BF BD, the
    // UTF-8 form of the replacement character U+FFFD, which keeps the message itself valid UTF-8.
    // The reason after `error :` is left open.
    EXPECT_EQ(b.error().message.rfind("Fail to parse ServiceList <ServiceList>\xEF\xBF\xBD</ServiceList> error :", 0), 0u) << b.error().message;
}

// Prefixes declared empty: those with a namespace of their own are written with it (the JSON
// view keeps what was read); the others cannot be written.
TEST(ServiceListDocument, EmptyPrefixDeclarations) {
    // These three prefixes are among those in `kDefaults`, so the writer has a namespace to fall
    // back on when the document declares them empty.
    signalling::testing::expect_empty_prefixes_written_declared<ServiceList>(
        doc(" xmlns:xsi='' xmlns:tva='' xmlns:dvbi-types=''", ""), "@xmlns:tva");
    // None of these three has a default in `kDefaults`. Reading accepts the empty declaration and
    // only `to_xml` refuses it, because XML namespaces 1.0 does not allow a prefix to be bound to
    // an empty name. One document per prefix makes sure the error names the right one.
    for (std::string prefix : {"dvbisd", "hls", "tarvo"}) {
        auto s = ServiceList::parse(doc(" xmlns:" + prefix + "=''", ""));
        ASSERT_TRUE(s.ok());
        auto x = s->to_xml(0);
        ASSERT_FALSE(x.ok());
        EXPECT_EQ(x.error().message, "cannot declare the prefix `" + prefix + "` with an empty namespace name");
    }
}

// A service needs a version, a UniqueIdentifier, a ServiceName and a ProviderName, and reports the
// first one missing in that order. Booleans are read as `1`, `0`, `true` or `false`, while `yes`,
// `True` and an empty value are refused. The JSON follows the record's field order, not the
// document's: `dynamic` comes out before `version` though it was written after it.
TEST(ServiceListService, Fields) {
    // The three required children, shared by the rows so that each row shows only what it adds.
    // The version attribute is left to the rows because several of them test it.
    const std::string req = "<UniqueIdentifier>u</UniqueIdentifier><ServiceName>S</ServiceName><ProviderName>P</ProviderName>";
    const std::string req_json = R"("UniqueIdentifier":"u","ServiceName":[{"$text":"S"}],"ProviderName":[{"$text":"P"}])";
    // ServiceName repeated around a ServiceGenre still gives one list of a, b and c, since it is a
    // list field. ServiceType and ContentGuideSourceRef hold a single value, so a second one is an
    // error, not an overwrite.
    expect_json<Service>({
        {"<Service version='1'>" + req + "</Service>", R"({"@version":1,)" + req_json + "}"},
        {"<Service version='+2' dynamic='1' replayAvailable='false'>" + req + "</Service>",
         R"({"@dynamic":true,"@version":2,"@replayAvailable":false,)" + req_json + "}"},
        {"<Service version='1' dynamic='yes'>" + req + "</Service>", "error: invalid type: string \"yes\", expected a boolean"},
        {"<Service version='1' dynamic='True'>" + req + "</Service>", "error: invalid type: string \"True\", expected a boolean"},
        {"<Service version='1' dynamic=''>" + req + "</Service>", "error: invalid type: string \"\", expected a boolean"},
        {"<Service version='-1'>" + req + "</Service>", "error: invalid type: string \"-1\", expected u64"},
        {"<Service version='1 '>" + req + "</Service>", "error: invalid type: string \"1 \", expected u64"},
        {"<Service version='1' xml:lang='en' lang='de'>" + req + "</Service>", "error: duplicate field `@xml:lang`"},
        {"<Service><ServiceName>S</ServiceName><ProviderName>P</ProviderName></Service>", "error: missing field `@version`"},
        {"<Service version='1'><ServiceName>S</ServiceName><ProviderName>P</ProviderName></Service>", "error: missing field `UniqueIdentifier`"},
        {"<Service version='1'><UniqueIdentifier>u</UniqueIdentifier><ProviderName>P</ProviderName></Service>", "error: missing field `ServiceName`"},
        {"<Service version='1'><UniqueIdentifier>u</UniqueIdentifier><ServiceName>S</ServiceName></Service>", "error: missing field `ProviderName`"},
        {"<Service version='1'>text<UniqueIdentifier>u</UniqueIdentifier><ServiceName>a</ServiceName><ServiceName>b</ServiceName>"
         "<ServiceGenre href='g'/><ServiceName>c</ServiceName><ProviderName>P</ProviderName><Unknown><x/></Unknown></Service>",
         R"({"@version":1,"UniqueIdentifier":"u","ServiceName":[{"$text":"a"},{"$text":"b"},{"$text":"c"}],"ProviderName":[{"$text":"P"}],)"
         R"("ServiceGenre":[{"@href":"g"}]})"},
        {"<Service version='1'>" + req + "<ServiceType href='a'/><ServiceType href='b'/></Service>", "error: duplicate field `ServiceType`"},
        {"<Service version='1'>" + req + "<ContentGuideSourceRef>a</ContentGuideSourceRef><ContentGuideSourceRef>b</ContentGuideSourceRef></Service>",
         "error: duplicate field `ContentGuideSourceRef`"},
        {"<Service version='1'>" + req + "<ContentGuideSource CGSID='c'><ProviderName>P</ProviderName><ScheduleInfoEndpoint><URI>s</URI>"
         "</ScheduleInfoEndpoint></ContentGuideSource><ContentGuideSourceRef>c</ContentGuideSourceRef><AdditionalServiceParameters extensionName='e'/>"
         "<NVOD mode='timeshifted'/><ProminenceList><Prominence>p</Prominence></ProminenceList><ParentalRating><MinimumAge>12</MinimumAge></ParentalRating></Service>",
         R"({"@version":1,)" + req_json +
             R"(,"ContentGuideSource":{"@CGSID":"c","ProviderName":[{"$text":"P"}],"ScheduleInfoEndpoint":{"dvbi-types:URI":"s"}},)"
             R"("ContentGuideSourceRef":"c","AdditionalServiceParameters":[{"@extensionName":"e"}],"NVOD":{"@mode":"timeshifted"},)"
             R"("ProminenceList":{"Prominence":[{"$value":"p"}]},"ParentalRating":{"MinimumAge":[{"$value":12}]}})"},
    });
    // A test service is the same record under another name.
    auto a = ServiceList::parse(doc("", "<Service version='1'>" + req + "</Service>"));
    // Only the element's name differs from the document above, so any difference between the two
    // records would come from how that name is handled.
    auto b = ServiceList::parse(doc("", "<TestService version='1'>" + req + "</TestService>"));
    ASSERT_TRUE(a.ok() && b.ok());
    // The sizes are asserted before the `[0]` accesses below, which do not check their bounds.
    ASSERT_EQ(a->service.size(), 1u);
    ASSERT_EQ(b->test_service.size(), 1u);
    // A test service must not also show up among the ordinary ones, or code walking `service`
    // would offer it as a normal service.
    EXPECT_TRUE(b->service.empty());
    EXPECT_EQ(a->service[0], b->test_service[0]);
}

// An instance keeps one delivery out of a choice, shown as `$value`. SAT>IP and multicast TS
// parameters are fields of their own, so they may stand beside that choice or without it. Two
// elements from the choice, such as DVB-T with DVB-C, fail as a duplicate `$value` and the second
// does not replace the first.
TEST(ServiceListInstance, DeliveryAndFields) {
    // The smallest DVB-S delivery the rows need. Its JSON is a complete object, since it becomes
    // the value of `$value`.
    const std::string dvbs = "<DVBSDeliveryParameters><DVBTriplet serviceId='1'/></DVBSDeliveryParameters>";
    const std::string dvbs_json = R"({"DVBSDeliveryParameters":{"DVBTriplet":{"@serviceId":1}}})";
    const std::string mcast = "<MulticastTSDeliveryParameters><IPMulticastAddress Address='239.1.1.1' Port='5000'/></MulticastTSDeliveryParameters>";
    // Unlike `dvbs_json`, this is a bare member without outer braces, because it sits next to
    // `$value` in the instance and not inside it.
    const std::string mcast_json = R"("MulticastTSDeliveryParameters":{"IPMulticastAddress":{"@Address":"239.1.1.1","@Port":5000}})";
    const std::string satip = "<SATIPDeliveryParameters><QueryParameters>q</QueryParameters></SATIPDeliveryParameters>";
    const std::string rtsp = "<RTSPDeliveryParameters><DVBTriplet serviceId='1'/><RTSPURL>rtsp://a</RTSPURL></RTSPDeliveryParameters>";
    // An absent priority reads as 0, but an empty one is an error. 18446744073709551615 is the
    // largest value that fits, and one more is refused. AltServiceName keeps its text alone, so
    // its language does not reach the JSON. ChannelBonding collects its frequencies, skips unknown
    // children and needs at least one frequency.
    expect_json<ServiceInstance>({
        {"<I priority='1'>" + dvbs + "</I>", R"({"@priority":1,"$value":)" + dvbs_json + "}"},
        {"<I>" + dvbs + "</I>", R"({"@priority":0,"$value":)" + dvbs_json + "}"},
        {"<I priority='1'>" + dvbs + satip + "</I>", R"({"@priority":1,"$value":)" + dvbs_json + R"(,"SATIPDeliveryParameters":{"QueryParameters":"q"}})"},
        {"<I priority='1'>" + rtsp + mcast + "</I>",
         R"({"@priority":1,"$value":{"RTSPDeliveryParameters":{"DVBTriplet":{"@serviceId":1},"RTSPURL":{"$value":"rtsp://a"}}},)" + mcast_json + "}"},
        // Multicast TS parameters alone are a delivery.
        {"<I priority='1'>" + mcast + "</I>", R"({"@priority":1,)" + mcast_json + "}"},
        {"<I priority='1'><DVBTDeliveryParameters><DVBTriplet serviceId='1'/></DVBTDeliveryParameters><DVBCDeliveryParameters/></I>",
         "error: duplicate field `$value`"},
        // Unknown children and text are skipped, before or after the delivery element.
        {"<I priority='1' unknown='x'><Extension a='1'/>text" + dvbs + "<More/></I>", R"({"@priority":1,"$value":)" + dvbs_json + "}"},
        {"<I lang='en'>" + dvbs + "</I>", R"({"@xml:lang":"en","@priority":0,"$value":)" + dvbs_json + "}"},
        {"<I xml:lang='en' lang='de'>" + dvbs + "</I>", "error: duplicate field `@xml:lang`"},
        {"<I priority='1'><x:DVBSDeliveryParameters><DVBTriplet serviceId='1'/></x:DVBSDeliveryParameters><x:DisplayName>a</x:DisplayName>"
         "<RelatedMaterial/><x:DisplayName>b</x:DisplayName></I>",
         R"({"@priority":1,"DisplayName":[{"$text":"a"},{"$text":"b"}],"RelatedMaterial":[{}],"$value":)" + dvbs_json + "}"},
        {"<I priority='1'>" + dvbs + "<DisplayName>a</DisplayName><x:DisplayName>b</x:DisplayName></I>", "error: duplicate field `DisplayName`"},
        {"<I priority='1'>" + dvbs + "<AltServiceName xml:lang='en'>Alt</AltServiceName><SourceType/></I>",
         R"({"@priority":1,"SourceType":"","AltServiceName":["Alt"],"$value":)" + dvbs_json + "}"},
        {"<I priority='+7'>" + dvbs + "</I>", R"({"@priority":7,"$value":)" + dvbs_json + "}"},
        {"<I priority='18446744073709551615'>" + dvbs + "</I>", R"({"@priority":18446744073709551615,"$value":)" + dvbs_json + "}"},
        {"<I priority='18446744073709551616'>" + dvbs + "</I>", "error: invalid type: string \"18446744073709551616\", expected u64"},
        {"<I priority='-1'>" + dvbs + "</I>", "error: invalid type: string \"-1\", expected u64"},
        {"<I priority=''>" + dvbs + "</I>", "error: invalid type: string \"\", expected u64"},
        {"<I priority='1'>" + dvbs + "<SourceType>a</SourceType><SourceType>b</SourceType></I>", "error: duplicate field `SourceType`"},
        {"<I priority='1'><OtherDeliveryParameters extensionName='vnd.apple.mpegurl'/></I>",
         R"({"@priority":1,"$value":{"OtherDeliveryParameters":{"@extensionName":"vnd.apple.mpegurl"}}})"},
        {"<I priority='1'>" + dvbs + "<ContentAttributes/><Availability><Period/></Availability><SubscriptionPackage>s</SubscriptionPackage>"
         "<FTAContentManagement userDefined='1' doNotScramble='0' doNotApplyRevocation='true'/><ContentProtection/></I>",
         R"({"@priority":1,"ContentProtection":[{}],"ContentAttributes":{},"Availability":{"Period":[{}]},"SubscriptionPackage":[{"$text":"s"}],)"
         R"("FTAContentManagement":{"@userDefined":true,"@doNotScramble":false,"@doNotApplyRevocation":true},"$value":)" + dvbs_json + "}"},
        {"<I priority='1'><DVBSDeliveryParameters><DVBTriplet serviceId='1'/><ChannelBonding a='1'><X/><Frequency>1</Frequency>"
         "<Frequency>2</Frequency></ChannelBonding></DVBSDeliveryParameters></I>",
         R"({"@priority":1,"$value":{"DVBSDeliveryParameters":{"DVBTriplet":{"@serviceId":1},"ChannelBonding":{"Frequency":[{"$value":1},{"$value":2}]}}}})"},
        {"<I priority='1'><DVBSDeliveryParameters><DVBTriplet serviceId='1'/><ChannelBonding/></DVBSDeliveryParameters></I>",
         "error: missing field `Frequency`"},
    });
    // An instance may have no delivery element (a linked application's).
    expect_json<ServiceInstance>({
        {"<I priority='1'><SourceType>urn:dvb:metadata:source:application</SourceType></I>",
         R"({"@priority":1,"SourceType":"urn:dvb:metadata:source:application"})"},
        {"<I>" + satip + "</I>", R"({"@priority":0,"SATIPDeliveryParameters":{"QueryParameters":"q"}})"},
    });
}

// Channel number tables. An LCN entry needs `channelNumber` and `serviceRef`, checked in that
// order, while `selectable` and `visible` default to true and appear in the JSON even when the
// document leaves them out.
TEST(ServiceListLcn, Tables) {
    // Both levels may be empty: a list without tables reads, and so does a table without entries.
    expect_json<LCNTableList>({
        {"<LCNTableList/>", "{}"},
        {"<LCNTableList><LCNTable/></LCNTableList>", R"({"LCNTable":[{}]})"},
    });
    // A channel number is 32 bits wide, so 4294967295 reads and 4294967296 does not, while a
    // range's `start` accepts the latter. The reader does not compare a range's ends: a start of
    // 4294967296 with an end of 1 is kept as given. Attribute prefixes are ignored, so `a:visible`
    // and `b:visible` are the same field given twice.
    expect_json<LCNTable>({
        {"<T><LCN channelNumber='1' serviceRef='a'/><LCNRange start='5'/><LCN channelNumber='2' serviceRef='b' selectable='0' visible='false'/></T>",
         R"({"LCN":[{"@channelNumber":1,"@serviceRef":"a","@selectable":true,"@visible":true},)"
         R"({"@channelNumber":2,"@serviceRef":"b","@selectable":false,"@visible":false}],"LCNRange":[{"@start":5}]})"},
        {"<T preserveBroadcastLCN='false'><TargetRegion>r</TargetRegion><SubscriptionPackage xml:lang='en'>s</SubscriptionPackage><Unknown/></T>",
         R"({"TargetRegion":["r"],"SubscriptionPackage":[{"$text":"s","@xml:lang":"en"}],"@preserveBroadcastLCN":false})"},
        {"<T><LCN/></T>", "error: missing field `@channelNumber`"},
        {"<T><LCN serviceRef='a'/></T>", "error: missing field `@channelNumber`"},
        {"<T><LCN channelNumber='1'/></T>", "error: missing field `@serviceRef`"},
        {"<T><LCN channelNumber='1' serviceRef='a' selectable='yes'/></T>", "error: invalid type: string \"yes\", expected a boolean"},
        {"<T><LCN channelNumber='4294967295' serviceRef='a'/></T>",
         R"({"LCN":[{"@channelNumber":4294967295,"@serviceRef":"a","@selectable":true,"@visible":true}]})"},
        {"<T><LCN x:channelNumber='+3' serviceRef='a'/></T>", R"({"LCN":[{"@channelNumber":3,"@serviceRef":"a","@selectable":true,"@visible":true}]})"},
        {"<T><LCN channelNumber='4294967296' serviceRef='a'/></T>", "error: invalid type: string \"4294967296\", expected u32"},
        {"<T><LCN channelNumber=' 1' serviceRef='a'/></T>", "error: invalid type: string \" 1\", expected u32"},
        {"<T><LCN channelNumber='' serviceRef='a'/></T>", "error: invalid type: string \"\", expected u32"},
        {"<T><LCN channelNumber='1' serviceRef='a' a:visible='true' b:visible='false'/></T>", "error: duplicate field `@visible`"},
        {"<T><LCNRange start='4294967296' end='1' priority='2' fillMethod='' serviceOrigin='o' serviceType='t' serviceGenre='g'/></T>",
         R"({"LCNRange":[{"@start":4294967296,"@end":1,"@priority":2,"@fillMethod":"","@serviceOrigin":"o","@serviceType":"t","@serviceGenre":"g"}]})"},
        {"<T><LCNRange/></T>", "error: missing field `@start`"},
        {"<T><LCN channelNumber='1' serviceRef='a'/><x:LCN channelNumber='2' serviceRef='b'/></T>", "error: duplicate field `LCN`"},
    });
    // Entries and ranges that alternate are written each list together.
    auto t = common::record::read_xml<LCNTable>("<T><LCN channelNumber='1' serviceRef='a'/><LCNRange start='5'/><LCN channelNumber='2' serviceRef='b'/></T>");
    // A failed read has no value, so the test must stop here before `*t` is used.
    ASSERT_TRUE(t.ok());
    auto x = common::record::write_xml(*t, "LCNTable", 0);
    ASSERT_TRUE(x.ok());
    // Looks for one unbroken run of text: channels 1 and 2, then the range that stood between them
    // in the input. The `selectable` and `visible` attributes were not in that input, so this also
    // shows that the writer spells out defaults.
    EXPECT_NE(x->find(R"(<LCN channelNumber="1" serviceRef="a" selectable="true" visible="true"/><LCN channelNumber="2" serviceRef="b" )"
                      R"(selectable="true" visible="true"/><LCNRange start="5"/>)"),
              std::string::npos)
        << *x;
}

// Region lists, and the regions inside them with their names, postcodes, coordinates and
// subregions. A region's area is an ordered mix of kinds kept under `$value`, unlike the list
// fields elsewhere that gather one kind each.
TEST(ServiceListRegions, RegionsAndPostcodes) {
    // The list needs a version and at least one region. `selectable` defaults to true on a region,
    // as the JSON shows.
    expect_json<RegionList>({
        {"<RegionList version='1'/>", "error: missing field `Region`"},
        {"<RegionList version='1' xml:lang='en'><Region regionID='r'/></RegionList>",
         R"({"@version":1,"@xml:lang":"en","Region":[{"@regionID":"r","@selectable":true}]})"},
        {"<RegionList><Region regionID='r'/></RegionList>", "error: missing field `@version`"},
        {"<RegionList version='x'><Region regionID='r'/></RegionList>", "error: invalid type: string \"x\", expected u64"},
    });
    // A bad `selectable` here is reported as `"yes" is not a valid bool`, not in the `expected a
    // boolean` wording of the other records. Latitude and longitude are floating point, but the
    // radius is a whole unsigned number, so `1.5` and `-1` fail. A second Latitude is reported
    // before the missing Longitude, because duplicates are found while reading and gaps at the
    // end. Nesting stops at four levels: of c, p, s, t and x, the innermost x is dropped as
    // unknown content.
    expect_json<CountryRegion>({
        {"<Region regionID='r' selectable='0'/>", R"({"@regionID":"r","@selectable":false})"},
        {"<Region regionID='r' selectable='true'/>", R"({"@regionID":"r","@selectable":true})"},
        {"<Region regionID='r' selectable='yes'/>", "error: \"yes\" is not a valid bool"},
        {"<Region/>", "error: missing field `@regionID`"},
        {"<Region regionID='r' countryCodes='DEU,AUT'><RegionName xml:lang='en'>A</RegionName><RegionName xml:lang='de'>B</RegionName></Region>",
         R"({"@regionID":"r","@selectable":true,"RegionName":[{"$text":"A","@xml:lang":"en"},{"$text":"B","@xml:lang":"de"}],"@countryCodes":"DEU,AUT"})"},
        // The area keeps its kinds interleaved in document order; text and unknown children are skipped.
        {"<Region regionID='r'><Postcode>A1</Postcode>text<PostcodeRange from='A' to='B'/><Unknown/><Postcode>A2</Postcode>"
         "<Coordinates><Latitude>51.5</Latitude><Longitude>-0.25</Longitude><Radius>100</Radius></Coordinates><WildcardPostcode>A*</WildcardPostcode></Region>",
         R"({"@regionID":"r","@selectable":true,"$value":[{"Postcode":"A1"},{"PostcodeRange":{"@from":"A","@to":"B"}},{"Postcode":"A2"},)"
         R"({"Coordinates":{"Latitude":51.5,"Longitude":-0.25,"Radius":100}},{"WildcardPostcode":"A*"}]})"},
        {"<Region regionID='r'><PostcodeRange to='B'/></Region>", "error: missing field `@from`"},
        {"<Region regionID='r'><PostcodeRange from='A'/></Region>", "error: missing field `@to`"},
        {"<Region regionID='r'><Coordinates><Longitude>1</Longitude><Radius>1</Radius></Coordinates></Region>", "error: missing field `Latitude`"},
        {"<Region regionID='r'><Coordinates><Latitude>1</Latitude><Radius>1</Radius></Coordinates></Region>", "error: missing field `Longitude`"},
        {"<Region regionID='r'><Coordinates><Latitude>1</Latitude><Longitude>1</Longitude></Coordinates></Region>", "error: missing field `Radius`"},
        {"<Region regionID='r'><Coordinates><Latitude>1</Latitude><Latitude>2</Latitude></Coordinates></Region>", "error: duplicate field `Latitude`"},
        {"<Region regionID='r'><Coordinates><Latitude>1</Latitude><Longitude>1</Longitude><Radius>-1</Radius></Coordinates></Region>",
         "error: invalid type: string \"-1\", expected u32"},
        {"<Region regionID='r'><Coordinates><Latitude>1</Latitude><Longitude>1</Longitude><Radius>1.5</Radius></Coordinates></Region>",
         "error: invalid type: string \"1.5\", expected u32"},
        {"<Region regionID='r'><Coordinates><Latitude>north</Latitude><Longitude>1</Longitude><Radius>1</Radius></Coordinates></Region>",
         "error: invalid type: string \"north\", expected f64"},
        // Nested regions, as the schema nests them.
        {"<Region regionID='c' countryCodes='DEU'><Region regionID='p'><Region regionID='s'><Region regionID='t'><Region regionID='x'/></Region></Region></Region></Region>",
         R"({"@regionID":"c","@selectable":true,"@countryCodes":"DEU","Region":[{"@regionID":"p","@selectable":true,"Region":[)"
         R"({"@regionID":"s","@selectable":true,"Region":[{"@regionID":"t","@selectable":true}]}]}]})"},
    });
}

// Content guide sources, read in the three places they occur: in a source list, directly under the
// root and under a service.
TEST(ServiceListContentGuide, Sources) {
    // A complete schedule endpoint, the one endpoint a source must have. Writing it twice in a row
    // gives the duplicate case.
    const std::string sched = "<ScheduleInfoEndpoint><URI>s</URI></ScheduleInfoEndpoint>";
    expect_json<ContentGuideSourceList>({
        {"<ContentGuideSourceList/>", "{}"},
        {"<ContentGuideSourceList lang='en'><ContentGuideSource CGSID='c'><ProviderName>P</ProviderName>" + sched + "</ContentGuideSource></ContentGuideSourceList>",
         R"({"@xml:lang":"en","ContentGuideSource":[{"@CGSID":"c","ProviderName":[{"$text":"P"}],"ScheduleInfoEndpoint":{"dvbi-types:URI":"s"}}]})"},
    });
    // The URI child is matched without its prefix but named `dvbi-types:URI` in the JSON and in
    // error messages. The update period must be an ISO 8601 duration: `PT1H` is kept as written,
    // `1h` is refused. The program, group and more-episodes endpoints may be left out.
    expect_json<ContentGuideSource>({
        {"<S CGSID='c' minimumMetadataUpdatePeriod='PT1H'><Name>N</Name><ProviderName xml:lang='en'>A</ProviderName><ProviderName xml:lang='de'>B</ProviderName>"
         "<ScheduleInfoEndpoint contentType='application/xml'><URI>s</URI></ScheduleInfoEndpoint><ProgramInfoEndpoint><URI>p</URI></ProgramInfoEndpoint>"
         "<GroupInfoEndpoint><URI>g/</URI></GroupInfoEndpoint><MoreEpisodesEndpoint><URI>m</URI></MoreEpisodesEndpoint></S>",
         R"({"@CGSID":"c","@minimumMetadataUpdatePeriod":"PT1H","Name":[{"$text":"N"}],"ProviderName":[{"$text":"A","@xml:lang":"en"},)"
         R"({"$text":"B","@xml:lang":"de"}],"ScheduleInfoEndpoint":{"@contentType":"application/xml","dvbi-types:URI":"s"},)"
         R"("ProgramInfoEndpoint":{"dvbi-types:URI":"p"},"GroupInfoEndpoint":{"dvbi-types:URI":"g/"},"MoreEpisodesEndpoint":{"dvbi-types:URI":"m"}})"},
        {"<S><ProviderName>P</ProviderName>" + sched + "</S>", "error: missing field `@CGSID`"},
        {"<S CGSID='c'>" + sched + "</S>", "error: missing field `ProviderName`"},
        {"<S CGSID='c'><ProviderName>P</ProviderName></S>", "error: missing field `ScheduleInfoEndpoint`"},
        {"<S CGSID='c'><ProviderName>P</ProviderName>" + sched + sched + "</S>", "error: duplicate field `ScheduleInfoEndpoint`"},
        {"<S CGSID='c' minimumMetadataUpdatePeriod='1h'><ProviderName>P</ProviderName>" + sched + "</S>", "error: Fail to parse duration"},
        {"<S CGSID='c'><ProviderName>P</ProviderName><ScheduleInfoEndpoint/></S>", "error: missing field `dvbi-types:URI`"},
    });
    // The same source under the root and under a service.
    const std::string src = "<ContentGuideSource CGSID='c'><ProviderName>P</ProviderName>" + sched + "</ContentGuideSource>";
    // Puts the identical source text at both levels of one document, so the two parsed records can
    // be compared directly.
    auto a = ServiceList::parse(doc("", src + "<Service version='1'><UniqueIdentifier>u</UniqueIdentifier><ServiceName>S</ServiceName>"
                                             "<ProviderName>P</ProviderName>" + src + "</Service>"));
    ASSERT_TRUE(a.ok());
    // Both optionals must hold a value before they are dereferenced below. `at(0)` checks that the
    // service exists, which makes the plain `[0]` on the next line valid.
    ASSERT_TRUE(a->content_guide_source && a->service.at(0).content_guide_source);
    EXPECT_EQ(*a->content_guide_source, *a->service[0].content_guide_source);
}

// Availability periods and their daily intervals. Only the presence of a Period is required. Each
// attribute of an interval has a default that applies when it is absent, not when it is empty.
TEST(ServiceListAvailability, PeriodsAndIntervals) {
    // What `<Interval/>` reads as with no attributes: all seven days, every recurrence, the whole
    // day in UTC.
    const std::string def = R"({"@days":[1,2,3,4,5,6,7],"@recurrence":1,"@startTime":"00:00:00Z","@endTime":"23:59:59.999Z"})";
    // `days` is split at whitespace, so ` 6  7 ` gives 6 and 7, and an empty value gives an empty
    // list instead of the default seven. Neither day numbers nor times are checked for sense: days
    // 0 and 9 and a start of `8am` are kept. A day that is not a number fails and the error quotes
    // that item alone, `x` from `1 x`.
    expect_json<ServiceAvailability>({
        {"<A><Period><Interval/><X/><Interval days=' 6  7 ' recurrence='+2' startTime='8am' endTime=''/></Period><Y/><Period validTo='t'/></A>",
         R"({"Period":[{"Interval":[)" + def + R"(,{"@days":[6,7],"@recurrence":2,"@startTime":"8am","@endTime":""}]},{"@validTo":"t"}]})"},
        {"<A><Period validFrom=''><Interval days='' /><Interval days='0 9'/></Period></A>",
         R"({"Period":[{"Interval":[{"@days":[],"@recurrence":1,"@startTime":"00:00:00Z","@endTime":"23:59:59.999Z"},)"
         R"({"@days":[0,9],"@recurrence":1,"@startTime":"00:00:00Z","@endTime":"23:59:59.999Z"}],"@validFrom":""}]})"},
        {"<A><Period><Interval endTime='e' startTime='s' recurrence='3' days='1'/></Period></A>",
         R"({"Period":[{"Interval":[{"@days":[1],"@recurrence":3,"@startTime":"s","@endTime":"e"}]}]})"},
        {"<A>text<X/></A>", "error: missing field `Period`"},
        {"<A><Period><Interval recurrence='-1'/></Period></A>", "error: invalid type: string \"-1\", expected u32"},
        {"<A><Period><Interval recurrence=''/></Period></A>", "error: invalid type: string \"\", expected u32"},
        {"<A><Period><Interval days='1 x'/></Period></A>", "error: invalid type: string \"x\", expected u32"},
        {"<A><Period><Interval a:days='1' b:days='2'/></Period></A>", "error: duplicate field `@days`"},
        {"<A><Period/><x:Period/></A>", "error: duplicate field `Period`"},
    });
}

// Content attributes, where no child is required and audio, video and accessibility entries each
// form a list. Video entries separated by an audio entry still end up together in document order.
TEST(ServiceListContentAttributes, AttributesAndVideo) {
    expect_json<ContentAttributes>({
        {"<C/>", "{}"},
        {"<C><VideoAttributes><tva:HorizontalSize>1920</tva:HorizontalSize><tva:VerticalSize>1080</tva:VerticalSize></VideoAttributes>"
         "<AudioAttributes/><VideoAttributes><Colorimetry href='c'/></VideoAttributes><Unknown/><AccessibilityAttributes/><AccessibilityAttributes/></C>",
         R"({"AudioAttributes":[{}],"VideoAttributes":[{"HorizontalSize":1920,"VerticalSize":1080},{"Colorimetry":{"@href":"c"}}],)"
         R"("AccessibilityAttributes":[{},{}]})"},
        {"<C><AudioConformancePoint href='a'/><VideoConformancePoint href='v'/></C>",
         R"({"AudioConformancePoint":[{"@href":"a"}],"VideoConformancePoint":[{"@href":"v"}]})"},
        {"<C><VideoConformancePoint/></C>", "error: missing field `@href`"},
    });
    // Sizes are 16-bit, at most 65535, so 70000 fails. AspectRatio may repeat, while Colorimetry
    // and Scan may not. Enum values are case-sensitive: `progressive` reads and `Progressive` does
    // not.
    expect_json<ServiceListVideoAttributes>({
        {"<V><HorizontalSize>70000</HorizontalSize></V>", "error: invalid type: string \"70000\", expected u16"},
        {"<V><AspectRatio>16:9</AspectRatio><AspectRatio>4:3</AspectRatio><Other/></V>",
         R"({"AspectRatio":[{"$value":"16:9"},{"$value":"4:3"}]})"},
        {"<V><Colorimetry href='a'/><Colorimetry href='b'/></V>", "error: duplicate field `Colorimetry`"},
        {"<V><Scan>progressive</Scan><Scan>interlaced</Scan></V>", "error: duplicate field `Scan`"},
        {"<V><Scan>Progressive</Scan></V>", "error: Fail to parse the enum"},
        {"<V><Colorimetry href='a'/></V>", R"({"Colorimetry":{"@href":"a"}})"},
    });
}

// Content protection systems and the free-to-air management flags.
TEST(ServiceListProtection, SystemsAndFreeToAir) {
    // A DRM system needs both its text and a known `encryptionScheme`. A CA system has no such
    // field, so the attribute is ignored there and missing from the JSON. Child elements around a
    // CA system's text are skipped, but `a<x/>b` splits the text in two and the second piece is a
    // duplicate `$value`. An AltServiceName inside this element is read as a CA system.
    expect_json<ContentProtection>({
        {"<P/>", "{}"},
        {"<P><DRMSystemId cpsIndex='1' encryptionScheme='cbcs'>drm-a</DRMSystemId></P>",
         R"({"DRMSystemId":[{"$value":"drm-a","@cpsIndex":"1","@encryptionScheme":"cbcs"}]})"},
        {"<P><DRMSystemId cpsIndex='1'>drm-a</DRMSystemId></P>", "error: missing field `@encryptionScheme`"},
        {"<P><DRMSystemId cpsIndex='1' encryptionScheme='cbcs'/></P>", "error: missing field `$value`"},
        {"<P><DRMSystemId encryptionScheme='cenc'>d</DRMSystemId><DRMSystemId encryptionScheme='cbcs-10'>e</DRMSystemId></P>",
         R"({"DRMSystemId":[{"$value":"d","@encryptionScheme":"cenc"},{"$value":"e","@encryptionScheme":"cbcs-10"}]})"},
        {"<P><DRMSystemId encryptionScheme='CBCS'>d</DRMSystemId></P>", "error: Fail to parse the enum"},
        {"<P><DRMSystemId encryptionScheme=''>d</DRMSystemId></P>", "error: Fail to parse the enum"},
        // CA systems by the schema's name, and by the other spelling.
        {"<P><CASystemId cpsIndex='2' encryptionScheme='cenc' x='y'><Child/>ca<Other/></CASystemId><DRMSystemId encryptionScheme='cenc'>d</DRMSystemId>"
         "<CASystemId>cb</CASystemId><Unknown>z</Unknown></P>",
         R"({"CASystemId":[{"$value":"ca","@cpsIndex":"2"},{"$value":"cb"}],"DRMSystemId":[{"$value":"d","@encryptionScheme":"cenc"}]})"},
        {"<P><AltServiceName cpsIndex='1'>ca</AltServiceName></P>", R"({"CASystemId":[{"$value":"ca","@cpsIndex":"1"}]})"},
        {"<P><CASystemId>a<x/>b</CASystemId></P>", "error: duplicate field `$value`"},
        {"<P><CASystemId a:cpsIndex='1' b:cpsIndex='2'>a</CASystemId></P>", "error: duplicate field `@cpsIndex`"},
        {"<P><DRMSystemId encryptionScheme='cenc'>d</DRMSystemId><x:DRMSystemId encryptionScheme='cenc'>e</x:DRMSystemId></P>", "error: duplicate field `DRMSystemId`"},
    });
    // The remote access control is 8 bits wide: 255 reads and 256 does not. It may be absent, as
    // in the instance table above, but not empty. The three boolean flags have no default, so
    // leaving one out is an error.
    expect_json<FTAContentManagement>({
        {"<F userDefined='1' doNotScramble='false' controlRemoteAccessOverInternet='+3' doNotApplyRevocation='0'/>",
         R"({"@userDefined":true,"@doNotScramble":false,"@controlRemoteAccessOverInternet":3,"@doNotApplyRevocation":false})"},
        {"<F userDefined='1' doNotScramble='1' controlRemoteAccessOverInternet='255' doNotApplyRevocation='1'/>",
         R"({"@userDefined":true,"@doNotScramble":true,"@controlRemoteAccessOverInternet":255,"@doNotApplyRevocation":true})"},
        {"<F userDefined='1' doNotScramble='1' controlRemoteAccessOverInternet='256' doNotApplyRevocation='1'/>",
         "error: invalid type: string \"256\", expected u8"},
        {"<F userDefined='1' doNotScramble='1' controlRemoteAccessOverInternet='' doNotApplyRevocation='1'/>",
         "error: invalid type: string \"\", expected u8"},
        {"<F userDefined='True' doNotScramble='1' doNotApplyRevocation='1'/>", "error: invalid type: string \"True\", expected a boolean"},
        {"<F/>", "error: missing field `@userDefined`"},
        {"<F userDefined='1' doNotScramble='1' controlRemoteAccessOverInternet='1'/>", "error: missing field `@doNotApplyRevocation`"},
    });
}

// Prominence entries and subscription packages, two lists whose entries treat empty text
// differently.
TEST(ServiceListProminence, ProminenceAndPackages) {
    // An empty Prominence reads as an empty `$value`, where an empty DRM system is an error. The
    // ranking is signed 32-bit: -5 reads, and 2147483648 is one above the maximum. Child elements
    // are not skipped here: one after the text counts as a second value, and one before it is
    // reported as unexpected.
    expect_json<ServiceProminenceList>({
        {"<L/>", "error: missing field `Prominence`"},
        {"<L><Prominence country='DEU' ranking='1'/></L>", R"({"Prominence":[{"$value":"","@country":"DEU","@ranking":1}]})"},
        {"<L><Prominence>p</Prominence></L>", R"({"Prominence":[{"$value":"p"}]})"},
        {"<L><Prominence ranking='-5' region='r'>p</Prominence><Prominence ranking='+3'>q</Prominence></L>",
         R"({"Prominence":[{"$value":"p","@region":"r","@ranking":-5},{"$value":"q","@ranking":3}]})"},
        {"<L><Prominence ranking='2147483648'>p</Prominence></L>", "error: invalid type: string \"2147483648\", expected i32"},
        {"<L><Prominence>p<x/></Prominence></L>", "error: duplicate field `$value`"},
        {"<L><Prominence><x/>p</Prominence></L>", "error: unexpected `Event::Start(\"x\")`"},
    });
    // `allowNoPackage` is true when absent, and the JSON shows it either way. An empty
    // SubscriptionPackage lacks its `$text` and fails, while an empty TargetRegion is accepted.
    expect_json<SubscriptionPackageList>({
        {"<S/>", R"({"@allowNoPackage":true})"},
        {"<S allowNoPackage='0'/>", R"({"@allowNoPackage":false})"},
        {"<S allowNoPackage='no'/>", "error: invalid type: string \"no\", expected a boolean"},
        {"<S><SubscriptionPackage>a</SubscriptionPackage><X/><SubscriptionPackage>b</SubscriptionPackage><SubscriptionPackage>c</SubscriptionPackage></S>",
         R"({"@allowNoPackage":true,"SubscriptionPackage":[{"$text":"a"},{"$text":"b"},{"$text":"c"}]})"},
        {"<S><SubscriptionPackage/></S>", "error: missing field `$text`"},
    });
}

// Minimum ages and near-video-on-demand references.
TEST(ServiceListParental, RatingAndNvod) {
    // Spaces around an age are trimmed, so ` 16 ` reads as 16, although the same spaces make a
    // numeric attribute such as a version fail. Children inside an age are refused in the same way
    // as in Prominence. At least one age is required.
    expect_json<ParentalRating>({
        {"<R><MinimumAge>12</MinimumAge><MinimumAge countryCodes='DEU AUT'> 16 </MinimumAge><MinimumAge>18</MinimumAge></R>",
         R"({"MinimumAge":[{"$value":12},{"$value":16,"@countryCodes":"DEU AUT"},{"$value":18}]})"},
        {"<R/>", "error: missing field `MinimumAge`"},
        {"<R><MinimumAge/></R>", "error: missing field `$value`"},
        {"<R><MinimumAge>-1</MinimumAge></R>", "error: invalid type: string \"-1\", expected u32"},
        {"<R><MinimumAge>1a</MinimumAge></R>", "error: invalid type: string \"1a\", expected u32"},
        {"<R><MinimumAge>4294967296</MinimumAge></R>", "error: invalid type: string \"4294967296\", expected u32"},
        {"<R><MinimumAge><x/>1</MinimumAge></R>", "error: unexpected `Event::Start(\"x\")`"},
        {"<R><MinimumAge>1<x/></MinimumAge></R>", "error: duplicate field `$value`"},
    });
    // Only `mode` is required, and it is matched by exact case. A reference or an offset is not
    // demanded for either mode. The offset follows the same duration rule as a guide source's
    // update period, and text and children are ignored.
    expect_json<NVOD>({
        {"<N mode='timeshifted'/>", R"({"@mode":"timeshifted"})"},
        {"<N mode='reference' reference='r' offset='PT30M'>text<x/></N>", R"({"@mode":"reference","@reference":"r","@offset":"PT30M"})"},
        {"<N mode='Reference'/>", "error: Fail to parse the enum"},
        {"<N/>", "error: missing field `@mode`"},
        {"<N mode='reference' offset='30m'/>", "error: Fail to parse duration"},
    });
}

// Builds the record in code instead of reading it, so the writer's output is checked without
// relying on the reader until the round trip at the end.
TEST(ServiceListWriter, FrameLayoutAndEscaping) {
    // The namespace declarations expected below are not set here: they are the record's own
    // defaults.
    ServiceList s;
    s.version = 1;
    s.name.push_back({"L", std::nullopt});
    s.provider_name.push_back({"P", std::nullopt});
    // The XML declaration and the root's start tag, shared by both layouts because the indent does
    // not put a line break between them.
    const std::string start =
        R"(<?xml version="1.0" encoding="UTF-8"?><ServiceList xmlns="urn:dvb:metadata:servicediscovery:2025" )"
        R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:tva="urn:tva:metadata:2024" )"
        R"(xmlns:dvbi-types="urn:dvb:metadata:servicediscovery-types:2025" version="1">)";
    // With an indent of 2, each child starts on its own line and the closing root tag returns to
    // column 0. An indent of 0 writes no whitespace between elements.
    auto x2 = s.to_xml(2);
    ASSERT_TRUE(x2.ok());
    EXPECT_EQ(*x2, start + "\n  <Name>L</Name>\n  <ProviderName>P</ProviderName>\n</ServiceList>");
    auto x0 = s.to_xml(0);
    ASSERT_TRUE(x0.ok());
    EXPECT_EQ(*x0, start + "<Name>L</Name><ProviderName>P</ProviderName></ServiceList>");

    // An empty string in the list must still produce an element, otherwise the entry would be lost
    // when read back.
    s.target_region.push_back("");
    // The ampersand and the quote both need escaping in an attribute, since the writer delimits
    // values with double quotes.
    s.id = "a&\"b";
    // In element text only the angle brackets are escaped and the quote stays as it is, so the
    // same character comes out differently here and in the `id`.
    s.name[0].text = "x\"<y>";
    auto x = s.to_xml(0);
    ASSERT_TRUE(x.ok());
    // Searching up to `version="1">` also fixes the position of `id`, directly before the version.
    EXPECT_NE(x->find(R"( id="a&amp;&quot;b" version="1">)"), std::string::npos) << *x;
    EXPECT_NE(x->find("<Name>x\"&lt;y&gt;</Name>"), std::string::npos) << *x;
    EXPECT_NE(x->find("<TargetRegion/>"), std::string::npos) << *x;

    // A test service is written under its own name; an HLS reference needs its prefix declared.
    Service svc;
    // Fills in just the four fields a service must have to be read back.
    svc.version = 1;
    svc.unique_identifier = "u";
    svc.service_name.push_back({"S", std::nullopt});
    svc.provider_name.push_back({"P", std::nullopt});
    ServiceInstance in;
    in.delivery = M3u8RefHls::make("http://p.m3u8");
    svc.service_instance.push_back(in);
    s.test_service.push_back(svc);
    // The record still has no HLS namespace, and writing the reference would use an undeclared
    // prefix, so the writer has to return an error and not produce broken XML.
    auto undeclared = s.to_xml(0);
    ASSERT_FALSE(undeclared.ok());
    // A non-empty name is enough to declare the prefix. An empty one would be refused, as the
    // empty prefix test shows.
    s.xmlns_hls = "urn:hls";
    auto declared = s.to_xml(0);
    ASSERT_TRUE(declared.ok()) << declared.error().message;
    EXPECT_NE(declared->find("<TestService version=\"1\">"), std::string::npos);
    // Reading the result back also covers the escaped `id` and name and the empty TargetRegion set
    // above, since all of them are in the same record.
    auto back = ServiceList::parse(*declared);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->to_json(), s.to_json());
    // Compares the records themselves as well, so the test service has to return in its own list
    // and with its HLS delivery intact.
    EXPECT_EQ(back->test_service, s.test_service);
}

// ---------------------------------------------------------------------------------------------
// The published service lists.

std::string file(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, without newline translation on platforms
    // that do it.
    std::ifstream in(path, std::ios::binary);
    // ASSERT macros cannot be used in a function that returns a value. A file that cannot be
    // opened is therefore recorded here, and an empty string goes on to the parser, which rejects
    // it.
    EXPECT_TRUE(in.good()) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts the instances of ordinary and test services together.
std::size_t instances(const ServiceList& s) {
    std::size_t n = 0;
    // Goes over pointers to the two lists, so neither list is copied.
    for (const auto* list : {&s.service, &s.test_service})
        for (const auto& svc : *list) n += svc.service_instance.size();
    return n;
}

// What is expected of one published list: a few counts and first values, enough to show that the
// main parts were found and not skipped as unknown content.
struct Sample {
    // Relative to the shared `samples` directory, and also used as the label of a failure.
    std::string path;
    // Ordinary services only. The instance count below covers test services too, so the two
    // numbers do not describe the same set.
    std::size_t services;
    std::size_t instances;
    std::string first_name;     // the first service's first name
    std::uint32_t first_lcn;    // the first table's first channel number
    std::size_t first_delivery;  // the first instance's delivery form: the choice's index
};

// Each list must parse, match its expected figures and survive being written and read again in
// both layouts. ASSERT leaves the whole test, so after a list that fails to parse the later ones
// are not tried.
TEST(ServiceListSamples, EveryPublishedListReads) {
    // Positions in the delivery choice as `index()` reports them. Reordering the alternatives of
    // that type changes these numbers without any change in the samples.
    constexpr std::size_t dvbt = 0, dash = 5;
    const std::vector<Sample> samples = {
        {"dvbi/drm_2024_cebf7d4.xml", 5, 7, "PlayReady DRM", 1, dash},
        {"dvbi/example_2023_199e29b.xml", 6, 7, "DVB-T channel 1", 646, dvbt},
        {"dvbi/example_2024_f364bb1.xml", 18, 19, "DVB-T channel 1", 646, dvbt},
        {"dvbi/example_2024_fc5f82d.xml", 18, 19, "DVB-T channel 1", 646, dvbt},
        {"dvbi/example_2025_8fdd279.xml", 8, 9, "DVB-T channel 1", 646, dvbt},
        {"dvbi/example_2026_7fb557e.xml", 13, 14, "DVB-T channel 1", 646, dvbt},
        {"dvbi/example_availability_2024_752aaff.xml", 2, 2, "Not available service", 1, dash},
        {"dvbi/prominence_2026_7fb557e.xml", 15, 15, "Service Ranking 1", 1, dash},
        {"dvbi/regions_2024_3363d92.xml", 6, 6, "Franken service", 1, dash},
        {"nip/test-197/test-197.out.4.xml", 3, 6, "B1", 1, dash},
        {"nip/test-197/test-197.out.5.xml", 6, 9, "B1", 1, dash},
        {"nip/test-197/test-197.out.6.xml", 36, 39, "B1", 1, dash},
    };
    for (const auto& smp : samples) {
        // Adds the sample's path to each failure reported inside this iteration, as the checks
        // below do not name the file themselves.
        SCOPED_TRACE(smp.path);
        // `SKERROW_SHARED_DIR` has to be defined by the build as a string holding the directory
        // above `samples`.
        const std::string text = file(std::string(SKERROW_SHARED_DIR) + "/samples/" + smp.path);
        auto r = ServiceList::parse(text);
        // The failure message contains the whole document, which for these files would bury the
        // reason. Cutting at the last ` error :` prints the reason alone, and searching from the
        // end avoids a match inside the document text.
        ASSERT_TRUE(r.ok()) << r.error().message.substr(r.error().message.rfind(" error :"));
        const ServiceList& s = *r;
        EXPECT_EQ(s.service.size(), smp.services);
        EXPECT_EQ(instances(s), smp.instances);
        ASSERT_FALSE(s.service.empty());
        EXPECT_EQ(s.service[0].service_name.at(0).text, smp.first_name);
        // Each condition guards the next: the optional list, then a first table, then a first
        // entry in it. Only after all three is the chain of `[0]` on the next line valid.
        ASSERT_TRUE(s.lcn_table_list && !s.lcn_table_list->lcn_table.empty() && !s.lcn_table_list->lcn_table[0].lcn.empty());
        EXPECT_EQ(s.lcn_table_list->lcn_table[0].lcn[0].channel_number, smp.first_lcn);
        ASSERT_FALSE(s.service[0].service_instance.empty());
        // The delivery is optional, since an instance may go without one, so it must be present
        // before its index is asked for.
        ASSERT_TRUE(s.service[0].service_instance[0].delivery.has_value());
        EXPECT_EQ(s.service[0].service_instance[0].delivery->index(), smp.first_delivery);
        // Read, written and read again: the same record.
        for (int indent : {0, 2}) {
            // Both layouts are tested because the added line breaks and spaces must not change
            // what is read back.
            auto x = s.to_xml(indent);
            ASSERT_TRUE(x.ok()) << x.error().message;
            // An empty string means that the check found no namespace problem in the written XML.
            // The reader ignores prefixes when matching fields, so the round trip alone would not
            // notice a missing declaration.
            EXPECT_EQ(signalling::testing::namespace_errors(*x), "");
            auto back = ServiceList::parse(*x);
            ASSERT_TRUE(back.ok()) << back.error().message.substr(back.error().message.rfind(" error :"));
            // Equal but for the namespace declarations the writer added.
            EXPECT_EQ(back->to_json(), s.to_json());
            // Services and channel tables are compared as whole records, which does not depend on
            // how the JSON view presents them.
            EXPECT_EQ(back->service, s.service);
            EXPECT_EQ(back->lcn_table_list, s.lcn_table_list);
        }
    }
    // The regions sample nests its regions under a country.
    auto regions = ServiceList::parse(file(std::string(SKERROW_SHARED_DIR) + "/samples/dvbi/regions_2024_3363d92.xml"));
    // The region list is optional, so its presence is asserted together with the successful parse
    // before it is used.
    ASSERT_TRUE(regions.ok() && regions->region_list);
    const auto& de = regions->region_list->region.at(0);
    EXPECT_EQ(de.region_id, "deutschland");
    // This country sets `selectable` to false, which differs from the default of true, so the
    // value must have come from the document.
    EXPECT_FALSE(de.selectable);
    // Counts the direct children of the country, not the regions nested further down.
    EXPECT_EQ(de.region.size(), 5u);
}

}  // namespace
