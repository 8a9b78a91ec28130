// The shared DVB-I types: URIs, extension headers, triplets, SRS support, delivery bases,
// application types and the delivery summary of an offering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

using namespace signalling::dvbi;

// Reads a fragment as R and writes it back under the given name, so a test sees what survives and
// how it is spelled. The root name of the input does not matter. A failure on either side comes
// back as "error: " and the message, the same form the case tables use.
template <class R>
std::string types_xml_of(std::string_view in, std::string_view name) {
    auto r = common::record::read_xml<R>(in);
    if (!r.ok()) return "error: " + r.error().message;
    auto x = common::record::write_xml(*r, name, 0);
    // Cuts off the XML declaration by skipping the two characters of its closing mark. This relies
    // on the writer putting a declaration first.
    return x.ok() ? x->substr(x->find("?>") + 2) : "error: " + x.error().message;
}

TEST(DvbiTypes, UrisAndExtensionHeaders) {
    // Three types read the same input and differ in the key they show: the plain one gives URI,
    // the other two dvbi-types:URI. An empty URI element is an empty string and not a missing
    // field, but text placed directly in the root does not count as a URI.
    for (const auto& [xml, plain, shared] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {R"(<U contentType="a/b"><dvbi-types:URI>http://x/</dvbi-types:URI></U>)", R"({"@contentType":"a/b","URI":"http://x/"})",
              R"({"@contentType":"a/b","dvbi-types:URI":"http://x/"})"},
             {R"(<U><URI/></U>)", R"({"URI":""})", R"({"dvbi-types:URI":""})"},
             {R"(<U>http://x/</U>)", "error: missing field `URI`", "error: missing field `dvbi-types:URI`"},
             {R"(<U><URI>a</URI><x:URI>b</x:URI></U>)", "error: duplicate field `URI`", "error: duplicate field `dvbi-types:URI`"},
         }) {
        EXPECT_EQ(json_of<ExtendedURI>(xml), plain) << xml;
        EXPECT_EQ(json_of<ExtendedURIDvbiTypes>(xml), shared) << xml;
        EXPECT_EQ(json_of<ExtendedURIPathDvbiTypes>(xml), shared) << xml;
    }
    // The prefix written belongs to the type, not to the input: dvbi-types:URI goes in and URI
    // comes out. The next check goes the other way.
    EXPECT_EQ(types_xml_of<ExtendedURI>(R"(<U><dvbi-types:URI>u</dvbi-types:URI></U>)", "UriBasedLocation"),
              "<UriBasedLocation><URI>u</URI></UriBasedLocation>");
    EXPECT_EQ(types_xml_of<ExtendedURIDvbiTypes>(R"(<U contentType="t"><URI>u</URI></U>)", "U"),
              R"(<U contentType="t"><dvbi-types:URI>u</dvbi-types:URI></U>)");

    // The base keeps the extension's name and type and drops child elements and text. Attributes
    // are matched without their prefix, so type and xsi:type together are a duplicate.
    expect_cases<ExtensionBase>({
        {R"(<Extension extensionName="n" xsi:type="hls:m3u8RefType"><Child/>text</Extension>)",
         R"({"@extensionName":"n","@xsi:type":"hls:m3u8RefType"})"},
        {R"(<Extension extensionName="n" type="a" xsi:type="b"/>)", "error: duplicate field `@xsi:type`"},
        {R"(<Extension xsi:type="b"/>)", "error: missing field `@extensionName`"},
    });
    // Since the child was not kept on reading, the extension is written as an empty element.
    EXPECT_EQ(types_xml_of<ExtensionBaseDvbiTypes>(R"(<E extensionName="n" xsi:type="x:T"><C/></E>)", "Extension"),
              R"(<Extension extensionName="n" xsi:type="x:T"/>)");
}

TEST(DvbiTypes, TripletNumbers) {
    // The numbers are 16 bits wide: 65535 reads and 65536 fails. A leading plus is accepted and
    // lost, so "+7" gives 7. An origNetId of 0 is a value like others and is shown, whereas an
    // absent one leaves no member.
    expect_cases<DVBTripletDvbiTypes>({
        {R"(<DVBTriplet serviceId="65535"/>)", R"({"@serviceId":65535})"},
        {R"(<DVBTriplet origNetId="0" tsId="+7" serviceId="1"/>)", R"({"@origNetId":0,"@tsId":7,"@serviceId":1})"},
        {R"(<DVBTriplet serviceId="65536"/>)", "error: invalid type: string \"65536\", expected u16"},
        {R"(<DVBTriplet serviceId="-1"/>)", "error: invalid type: string \"-1\", expected u16"},
        {R"(<DVBTriplet tsId="1"/>)", "error: missing field `@serviceId`"},
        {R"(<DVBTriplet serviceId="1" x:serviceId="2"/>)", "error: duplicate field `@serviceId`"},
    });
    // Attributes are written in the record's order, so origNetId moves in front of serviceId, and
    // its zero is not dropped.
    EXPECT_EQ(types_xml_of<DVBTripletDvbiTypes>(R"(<T serviceId="3" origNetId="0"/>)", "DVBTriplet"),
              R"(<DVBTriplet origNetId="0" serviceId="3"/>)");
}

TEST(DvbiTypes, SrsSupportAndDeliveryBases) {
    // Absent flags read as false and still appear in the output. Both regionId and regionID are
    // accepted on input, and the view uses regionID.
    expect_cases<SRSSupportDvbiTypes>({
        {R"(<SRSSupport/>)", R"({"@postcode":false,"@regionID":false,"@receivedMultiplex":false})"},
        {R"(<SRSSupport postcode="1" regionId="true"/>)", R"({"@postcode":true,"@regionID":true,"@receivedMultiplex":false})"},
        {R"(<SRSSupport regionID="0" receivedMultiplex="1"/>)", R"({"@postcode":false,"@regionID":false,"@receivedMultiplex":true})"},
        {R"(<SRSSupport postcode="yes"/>)", "error: invalid type: string \"yes\", expected a boolean"},
    });
    EXPECT_EQ(types_xml_of<SRSSupportDvbiTypes>("<S/>", "SRSSupport"), R"(<SRSSupport postcode="false" regionID="false" receivedMultiplex="false"/>)");

    // The bit rate is a 32-bit number: 4294967295 is the largest that fits, and one more fails.
    // The flag accepts "1" and "true" but not "True". Its error wording differs from that of the
    // SRS flags, so the two kinds of message are not interchangeable in these tables.
    expect_cases<NoAdditionalIPParametersDvbiTypes>({
        {R"(<DASHDelivery/>)", R"({"@required":false})"},
        {R"(<DASHDelivery required="1" minimumBitRate="4294967295"><Child/></DASHDelivery>)", R"({"@required":true,"@minimumBitRate":4294967295})"},
        {R"(<DASHDelivery required="True"/>)", "error: \"True\" is not a valid bool"},
        {R"(<DASHDelivery minimumBitRate="4294967296"/>)", "error: number too large to fit in target type"},
        // The IP base's own number is reported before the delivery base's flag.
        {R"(<DASHDelivery required="x" minimumBitRate="y"/>)", "error: invalid digit found in string"},
        {R"(<DASHDelivery required="true" a:required="false"/>)", "error: duplicate field `@required`"},
    });
    // The flag is written even when it was absent, while an absent bit rate would leave no
    // attribute, as the first case above shows.
    EXPECT_EQ(types_xml_of<NoAdditionalIPParametersDvbiTypes>(R"(<D minimumBitRate="5"/>)", "D"), R"(<D required="false" minimumBitRate="5"/>)");

    // Here a missing ApplicationType is reported ahead of the bad flag, the opposite of the
    // offering's regulatorListFlag, where the bad value comes first. Other elements between the
    // entries are skipped, but loose text is taken for an entry and fails for not being a
    // structure.
    expect_cases<ApplicationTypeListDvbiTypes>({
        {R"(<A required="true"><ApplicationType contentType="a"/><Other/><ApplicationType contentType="b" xmlAitApplicationType="c"/></A>)",
         R"({"@required":true,"dvbi-types:ApplicationType":[{"@contentType":"a"},{"@contentType":"b","@xmlAitApplicationType":"c"}]})"},
        {R"(<A required="bad"/>)", "error: missing field `dvbi-types:ApplicationType`"},
        {R"(<A><ApplicationType contentType="a"/><dvbi-types:ApplicationType contentType="b"/></A>)",
         "error: duplicate field `dvbi-types:ApplicationType`"},
        {R"(<A><ApplicationType/></A>)", "error: missing field `@contentType`"},
        {R"(<A><ApplicationType contentType="a"/>text</A>)", "error: invalid type: string \"text\", expected struct ApplicationTypeDvbiTypes"},
    });
}

TEST(DvbiTypes, DeliverySummary) {
    // DVB-T and DVB-S entries are lists and may repeat; a second DASH or RTSP element is a
    // duplicate. The network identifier is text for DVB-T and DVB-C, so "0x2" is kept, but a
    // 32-bit number for DVB-S, where "+7" becomes 7 and 4294967296 fails. Orbital positions are
    // floating point: -5 is shown as -5.0, and NaN, which JSON cannot express, as null. A missing
    // position is reported before a bad required flag.
    expect_cases<DeliveryDvbiTypes>({
        {R"(<Delivery/>)", "{}"},
        {R"(<Delivery><DVBTDelivery originalNetworkID="0x2"/><DVBSDelivery required="true"><OrbitalPosition>19.2</OrbitalPosition><OrbitalPosition>-5</OrbitalPosition></DVBSDelivery><DVBTDelivery/></Delivery>)",
         R"({"dvbi-types:DVBTDelivery":[{"@required":false,"@originalNetworkID":"0x2"},{"@required":false}],)"
         R"("dvbi-types:DVBSDelivery":[{"@required":true,"dvbi-types:OrbitalPosition":[19.2,-5.0]}]})"},
        {R"(<Delivery><DVBCDelivery networkID="12" other="x"/><RTSPDelivery/><OtherDeliveryParameters extensionName="e"/></Delivery>)",
         R"({"dvbi-types:DVBCDelivery":[{"@required":false,"@networkID":"12"}],"dvbi-types:RTSPDelivery":{"@required":false},)"
         R"("dvbi-types:OtherDeliveryParameters":[{"@extensionName":"e"}]})"},
        {R"(<Delivery><DVBSDelivery originalNetworkID="+7"><OrbitalPosition>NaN</OrbitalPosition></DVBSDelivery></Delivery>)",
         R"({"dvbi-types:DVBSDelivery":[{"@required":false,"dvbi-types:OrbitalPosition":[null],"@originalNetworkID":7}]})"},
        {R"(<Delivery><DASHDelivery/><DASHDelivery/></Delivery>)", "error: duplicate field `dvbi-types:DASHDelivery`"},
        {R"(<Delivery><RTSPDelivery/><RTSPDelivery/></Delivery>)", "error: duplicate field `dvbi-types:RTSPDelivery`"},
        {R"(<Delivery><DVBSDelivery required="bad"/></Delivery>)", "error: missing field `dvbi-types:OrbitalPosition`"},
        {R"(<Delivery><DVBSDelivery originalNetworkID="4294967296"><OrbitalPosition>1</OrbitalPosition></DVBSDelivery></Delivery>)",
         "error: invalid type: string \"4294967296\", expected u32"},
        {R"(<Delivery><DVBSDelivery><OrbitalPosition>19.2E</OrbitalPosition></DVBSDelivery></Delivery>)",
         "error: invalid type: string \"19.2E\", expected f64"},
        {R"(<Delivery><DVBTDelivery required="yes"/></Delivery>)", "error: \"yes\" is not a valid bool"},
        {R"(<Delivery><DVBTDelivery/><sd:DVBTDelivery/></Delivery>)", "error: duplicate field `dvbi-types:DVBTDelivery`"},
    });
    // The nested elements were read without a prefix and are written with dvbi-types. The outer
    // one carries it because the name passed in does.
    EXPECT_EQ(types_xml_of<DeliveryDvbiTypes>(
                  R"(<D><DVBSDelivery originalNetworkID="3"><OrbitalPosition>28.2</OrbitalPosition></DVBSDelivery></D>)", "dvbi-types:Delivery"),
              R"(<dvbi-types:Delivery><dvbi-types:DVBSDelivery required="false" originalNetworkID="3">)"
              R"(<dvbi-types:OrbitalPosition>28.2</dvbi-types:OrbitalPosition></dvbi-types:DVBSDelivery></dvbi-types:Delivery>)");

    // The URI element is required whatever attributes are present, so the second case fails even
    // with two of them set.
    expect_cases<ServiceListURIDvbiTypes>({
        {R"(<ServiceListURI contentType="application/xml"><dvbi-types:URI>http://l</dvbi-types:URI></ServiceListURI>)",
         R"({"@contentType":"application/xml","dvbi-types:URI":"http://l"})"},
        {R"(<ServiceListURI standardVersion="v" contentType="c"/>)", "error: missing field `dvbi-types:URI`"},
    });
}

}  // namespace
