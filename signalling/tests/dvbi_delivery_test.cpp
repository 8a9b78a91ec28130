// The delivery parameters of a DVB-I service instance: each delivery form, the records of RTCP
// reporting and retransmission, the multicast address with its attribute groups, and the choice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/dvbi/deliveryparameters.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

using namespace signalling::dvbi;

template <class R>
std::string xml_of(std::string_view in, std::string_view name) {
    auto r = common::record::read_xml<R>(in);
    if (!r.ok()) return "error: " + r.error().message;
    auto x = common::record::write_xml(*r, name, 0);
    return x.ok() ? x->substr(x->find("?>") + 2) : "error: " + x.error().message;
}
// The choice as a service instance holds it: its one delivery element.
struct Holder {
    std::optional<DeliveryParameterChoice> value;
    static constexpr std::string_view record_name = "Holder";
    static constexpr auto fields() { return std::tuple{common::record::field("$value", &Holder::value, delivery_parameter_choice)}; }
};

const std::string kTriplet = R"(<DVBTriplet serviceId="1"/>)";

TEST(DvbiDelivery, TerrestrialAndCable) {
    expect_cases<DVBTDeliveryParameters>({
        {"<T>" + kTriplet + "<TargetCountry>DEU</TargetCountry></T>", R"({"DVBTriplet":{"@serviceId":1},"TargetCountry":"DEU"})"},
        {"<T>" + kTriplet + "</T>", R"({"DVBTriplet":{"@serviceId":1}})"},
        {"<T><TargetCountry>DEU</TargetCountry></T>", "error: missing field `DVBTriplet`"},
        {"<T>" + kTriplet + kTriplet + "</T>", "error: duplicate field `DVBTriplet`"},
    });
    expect_cases<DVBCDeliveryParameters>({
        {"<C><TargetCountry>NLD</TargetCountry><NetworkID>1</NetworkID><x/><NetworkID>2</NetworkID></C>",
         R"({"TargetCountry":"NLD","NetworkID":[1,2]})"},
        {"<C/>", "{}"},
        {"<C><NetworkID>65536</NetworkID></C>", "error: invalid type: string \"65536\", expected u16"},
    });
    EXPECT_EQ(xml_of<DVBCDeliveryParameters>("<C><NetworkID>1</NetworkID><NetworkID>2</NetworkID></C>", "DVBCDeliveryParameters"),
              "<DVBCDeliveryParameters><NetworkID>1</NetworkID><NetworkID>2</NetworkID></DVBCDeliveryParameters>");
}

TEST(DvbiDelivery, SatelliteWithEnumerationsAndBonding) {
    expect_cases<DVBSDeliveryParameters>({
        {"<S>" + kTriplet + "</S>", R"({"DVBTriplet":{"@serviceId":1}})"},
        {"<S>" + kTriplet +
             "<OrbitalPosition>-19.2</OrbitalPosition><Frequency>11362</Frequency><Polarization>left circular</Polarization>"
             "<SymbolRate>22000</SymbolRate><RollOff>0.20</RollOff><ModulationSystem>DVB-S2X</ModulationSystem>"
             "<ModulationType>64APSK-L</ModulationType><FEC>77/90</FEC><ModcodMode>vcm</ModcodMode>"
             "<InputStreamIdentifier>255</InputStreamIdentifier>"
             "<ChannelBonding a='1'><Frequency primary='1'>11</Frequency><x/><Frequency>12</Frequency></ChannelBonding></S>",
         R"({"DVBTriplet":{"@serviceId":1},"OrbitalPosition":-19.2,"Frequency":11362,"Polarization":"left circular",)"
         R"("SymbolRate":22000,"RollOff":"0.20","ModulationSystem":"DVB-S2X","ModulationType":"64APSK-L","FEC":"77/90",)"
         R"("ModcodMode":"vcm","InputStreamIdentifier":255,"ChannelBonding":{"Frequency":[{"$value":11,"@primary":true},{"$value":12}]}})"},
        // Other spellings of the identifier and of the last modulation type.
        {"<S>" + kTriplet + "<input_stream_identifier>0</input_stream_identifier><ModulationType>64APSK-l</ModulationType></S>",
         R"({"DVBTriplet":{"@serviceId":1},"ModulationType":"64APSK-L","InputStreamIdentifier":0})"},
        {"<S>" + kTriplet + "<InputStreamIdentifier>256</InputStreamIdentifier></S>", "error: invalid type: string \"256\", expected u8"},
        {"<S>" + kTriplet + "<inputStreamIdentifier>7</inputStreamIdentifier><Frequency primary='1'>5</Frequency></S>",
         R"({"DVBTriplet":{"@serviceId":1},"Frequency":5})"},
        {"<S>" + kTriplet + "<Polarization>Left circular</Polarization></S>", "error: Fail to parse the enum"},
        {"<S>" + kTriplet + "<Polarization>left_circular</Polarization></S>", "error: Fail to parse the enum"},
        {"<S>" + kTriplet + "<RollOff>0.2</RollOff></S>", "error: Fail to parse the enum"},
        {"<S>" + kTriplet + "<ModulationType/></S>", "error: Fail to parse the enum"},
        {"<S>" + kTriplet + "<OrbitalPosition>19.2E</OrbitalPosition></S>", "error: invalid type: string \"19.2E\", expected f64"},
        {"<S>" + kTriplet + "<SymbolRate/></S>", "error: invalid type: string \"\", expected u32"},
        {"<S><Frequency>1</Frequency></S>", "error: missing field `DVBTriplet`"},
        {"<S>" + kTriplet + "<ChannelBonding/></S>", "error: missing field `Frequency`"},
        {"<S>" + kTriplet + "<ChannelBonding><Frequency primary='1'/></ChannelBonding></S>", "error: missing field `$value`"},
        {"<S>" + kTriplet + "<ChannelBonding><Frequency><b/></Frequency></ChannelBonding></S>", "error: unexpected `Event::Start(\"b\")`"},
        {"<S>" + kTriplet + "<ChannelBonding><Frequency>1<b/></Frequency></ChannelBonding></S>", "error: duplicate field `$value`"},
        {"<S>" + kTriplet + "<ChannelBonding><Frequency primary='on'>1</Frequency></ChannelBonding></S>",
         "error: invalid type: string \"on\", expected a boolean"},
    });
    EXPECT_EQ(xml_of<DVBSDeliveryParameters>("<S>" + kTriplet + "<Polarization>left circular</Polarization>"
                                             "<ChannelBonding><Frequency primary='true'>11</Frequency></ChannelBonding></S>",
                                             "DVBSDeliveryParameters"),
              R"(<DVBSDeliveryParameters><DVBTriplet serviceId="1"/><Polarization>left circular</Polarization>)"
              R"(<ChannelBonding><Frequency primary="true">11</Frequency></ChannelBonding></DVBSDeliveryParameters>)");
}

TEST(DvbiDelivery, RtspAndRetransmission) {
    expect_cases<RTSPDeliveryParameters>({
        {"<R a='1'>" + kTriplet + "<RTSPURL>rtsp://h/s</RTSPURL><minimumBitRate>1</minimumBitRate></R>",
         R"({"DVBTriplet":{"@serviceId":1},"RTSPURL":{"$value":"rtsp://h/s"}})"},
        {"<R>" + kTriplet + "<x:RTSPURL RTSPControlURL='rtsp://c'>rtsp://h/s</x:RTSPURL><MinimumBitRate>+64</MinimumBitRate></R>",
         R"({"DVBTriplet":{"@serviceId":1},"RTSPURL":{"$value":"rtsp://h/s","@RTSPControlURL":"rtsp://c"},"MinimumBitRate":64})"},
        {"<R>" + kTriplet + "<RTSPURL RTSPControlURL='c'/></R>", "error: missing field `$value`"},
        {"<R/>", "error: missing field `DVBTriplet`"},
        {"<R>" + kTriplet + "</R>", "error: missing field `RTSPURL`"},
        {"<R>" + kTriplet + "<RTSPURL>u</RTSPURL><x:RTSPURL>v</x:RTSPURL></R>", "error: duplicate field `RTSPURL`"},
        {"<R>" + kTriplet + "<RTSPURL>u</RTSPURL><MinimumBitRate>4294967296</MinimumBitRate></R>",
         "error: invalid type: string \"4294967296\", expected u32"},
    });
    const std::string rtcp = R"(<RTCPReporting DestinationAddress="10.0.0.1"/>)";
    expect_cases<RETInfo>({
        {"<RET>" + rtcp + R"(<UnicastRET trr-int="1" ssrc="+7" x:rtx-time="500" other="y"><c/></UnicastRET>)" +
             R"(<MulticastRET GroupAddress="239.0.0.1" rtcp-mux="0" DestinationPort="65536" rtx-time="1"/></RET>)",
         R"({"RTCPReporting":{"@DestinationAddress":"10.0.0.1"},"UnicastRET":{"@trr-int":1,"@ssrc":7,"@rtx-time":500},)"
         R"("MulticastRET":{"@GroupAddress":"239.0.0.1","@rtcp-mux":false,"@DestinationPort":65536,"@rtx-time":1}})"},
        {"<RET>" + rtcp + "</RET>", R"({"RTCPReporting":{"@DestinationAddress":"10.0.0.1"}})"},
        {"<RET><UnicastRET rtx-time='1'/></RET>", "error: missing field `RTCPReporting`"},
        {"<RET>" + rtcp + "<UnicastRET ssrc='1'/></RET>", "error: missing field `@rtx-time`"},
        {"<RET>" + rtcp + "<MulticastRET/></RET>", "error: missing field `@GroupAddress`"},
        {"<RET>" + rtcp + "<MulticastRET GroupAddress='g' rtx-time='1' rtcp-mux='on'/></RET>", "error: \"on\" is not a valid bool"},
        {"<RET>" + rtcp + "<UnicastRET rtx-time='abc'/></RET>", "error: invalid digit found in string"},
        {"<RET>" + rtcp + "<UnicastRET rtx-time='1' ssrc='1' a:ssrc='2'/></RET>", "error: duplicate field `@ssrc`"},
    });
    expect_cases<RTCPReporting>({
        {R"(<R DestinationAddress="a" DestinationPort="65535" dvb-disable-rtcp-rr="1" dvb-ssrc-bitmask="ffffffff"/>)",
         R"({"@DestinationAddress":"a","@DestinationPort":65535,"@dvb-disable-rtcp-rr":true,"@dvb-ssrc-bitmask":"ffffffff"})"},
        {R"(<R DestinationAddress="a" DestinationPort="65536"/>)", "error: invalid type: string \"65536\", expected u16"},
        {R"(<R DestinationAddress="a" dvb-enable-byte="yes"/>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<R/>)", "error: missing field `@DestinationAddress`"},
    });
    expect_cases<FECLayerAddress>({
        {"<F/>", "{}"},
        {R"(<F TransportProtocol="UDP-FEC" Port="0"/>)", R"({"@Port":0,"@TransportProtocol":"UDP-FEC"})"},
        {R"(<F TransportProtocol="udp-fec"/>)", "error: Fail to parse the enum"},
    });
    EXPECT_EQ(xml_of<RETInfo>("<RET>" + rtcp + "<UnicastRET rtx-time='5' ssrc='7' SourcePort='9'/></RET>", "RTPRetransmission"),
              R"(<RTPRetransmission><RTCPReporting DestinationAddress="10.0.0.1"/>)"
              R"(<UnicastRET SourcePort="9" ssrc="7" rtx-time="5"/></RTPRetransmission>)");
}

TEST(DvbiDelivery, MulticastAddressAndSatIp) {
    expect_cases<MulticastTSDeliveryParameters>({
        {R"(<M><IPMulticastAddress Address="239.1.1.1" Port="5000"/></M>)",
         R"({"IPMulticastAddress":{"@Address":"239.1.1.1","@Port":5000}})"},
        {R"(<M><x:IPMulticastAddress Source="s" Address="a" Port="+1" Streaming="udp" FECMaxBlockSize="8" other="o">)"
         R"(<CNAME>c</CNAME><ssrc>9</ssrc><FECEnhancementLayer Port="1"/><FECBaseLayer/><FECEnhancementLayer/><Unknown/>)"
         R"(</x:IPMulticastAddress><MinimumBitRate>4000000</MinimumBitRate></M>)",
         R"({"IPMulticastAddress":{"FECBaseLayer":{},"FECEnhancementLayer":[{"@Port":1},{}],"CNAME":"c","ssrc":9,)"
         R"("@Source":"s","@Address":"a","@Port":1,"@Streaming":"udp","@FECMaxBlockSize":8},"MinimumBitRate":4000000})"},
        {R"(<M><IPMulticastAddress Address="a"/></M>)", "error: missing field `@Port`"},
        {R"(<M><IPMulticastAddress/></M>)", "error: missing field `@Address`"},
        {R"(<M><IPMulticastAddress Address="a" Port="65536"/></M>)", "error: number too large to fit in target type"},
        {R"(<M><IPMulticastAddress Address="a" Port="-1"/></M>)", "error: invalid digit found in string"},
        // The address attributes are read in their order: streaming, basic, FEC.
        {R"(<M><IPMulticastAddress Port="x" Streaming="RTP"/></M>)", "error: Fail to parse the enum"},
        {R"(<M><IPMulticastAddress Address="a" x:Address="b" Port="1"/></M>)", "error: duplicate field `@Address`"},
        {R"(<M><IPMulticastAddress Address="a" Port="1"><CNAME/><CNAME/></IPMulticastAddress></M>)", "error: duplicate field `CNAME`"},
        {R"(<M><MinimumBitRate>1</MinimumBitRate></M>)", "error: missing field `IPMulticastAddress`"},
    });
    EXPECT_EQ(xml_of<MCast>(R"(<A FECMaxBlockSize="8" Streaming="udp" Port="5" Address="a"><CNAME>c</CNAME></A>)", "IPMulticastAddress"),
              R"(<IPMulticastAddress Address="a" Port="5" Streaming="udp" FECMaxBlockSize="8"><CNAME>c</CNAME></IPMulticastAddress>)");
    expect_cases<SATIPDeliveryParameters>({
        {"<S><QueryParameters/></S>", R"({"QueryParameters":""})"},
        {"<S QueryParameters='a'/>", "error: missing field `QueryParameters`"},
        {"<S><QueryParameters>a</QueryParameters><QueryParameters>b</QueryParameters></S>", "error: duplicate field `QueryParameters`"},
    });
}

TEST(DvbiDelivery, DashAndIdentifierBased) {
    const std::string loc = "<UriBasedLocation contentType='application/dash+xml'><dvbi-types:URI>http://m</dvbi-types:URI></UriBasedLocation>";
    expect_cases<DASHDeliveryParameters>({
        {"<D>" + loc + "</D>", R"({"UriBasedLocation":{"@contentType":"application/dash+xml","dvbi-types:URI":"http://m"}})"},
        {"<D>" + loc + R"(<Extension extensionName="a"><c/></Extension><CMCD CMCDversion="1"><Report reportingMode="m" transmissionMode="t" reportingMethod="GET POST"/></CMCD><Extension extensionName="b"/></D>)",
         R"({"UriBasedLocation":{"@contentType":"application/dash+xml","dvbi-types:URI":"http://m"},)"
         R"("CMCD":{"Report":{"@reportingMode":"m","@transmissionMode":"t","@reportingMethod":"GET POST"},"@CMCDversion":1},)"
         R"("Extension":[{"@extensionName":"a"},{"@extensionName":"b"}]})"},
        {"<D/>", "error: missing field `UriBasedLocation`"},
        {"<D>" + loc + loc + "</D>", "error: duplicate field `UriBasedLocation`"},
        // Earlier forms of the reporting set-up read with what this form names.
        {"<D>" + loc + "<CMCD/></D>", R"({"UriBasedLocation":{"@contentType":"application/dash+xml","dvbi-types:URI":"http://m"},"CMCD":{}})"},
        {"<D>" + loc + "<CMCD version='1' contentId='c' reportingMode='m'/></D>",
         R"({"UriBasedLocation":{"@contentType":"application/dash+xml","dvbi-types:URI":"http://m"},"CMCD":{"@CMCDversion":1,"@contentId":"c"}})"},
        {"<D>" + loc + "<CMCD CMCDversion='1'><Report reportingMode='m' reportingMethod='r'/></CMCD></D>",
         R"({"UriBasedLocation":{"@contentType":"application/dash+xml","dvbi-types:URI":"http://m"},"CMCD":{"Report":{"@reportingMode":"m","@reportingMethod":"r"},"@CMCDversion":1}})"},
        {"<D>" + loc + "<CMCD CMCDversion='1'><Report reportingMode='m' transmissionMode='t' reportingMethod='r' probability='0.5'/></CMCD></D>",
         "error: invalid type: string \"0.5\", expected u32"},
    });
    expect_cases<IdentifierBasedDeliveryParameters>({
        {"<I>abc</I>", R"({"$value":"abc"})"},
        {"<I contentType='video/mp4'>urn:x</I>", R"({"$value":"urn:x","@contentType":"video/mp4"})"},
        {"<I/>", "error: missing field `$value`"},
        {"<I>abc<x/></I>", "error: duplicate field `$value`"},
        {"<I><x/></I>", "error: unexpected `Event::Start(\"x\")`"},
    });
}

TEST(DvbiDelivery, ChoiceByElementAndExtensionName) {
    expect_cases<Holder>({
        {"<H><x:DVBSDeliveryParameters>" + kTriplet + "</x:DVBSDeliveryParameters></H>",
         R"({"$value":{"DVBSDeliveryParameters":{"DVBTriplet":{"@serviceId":1}}}})"},
        {"<H><dvbsDeliveryParameters/></H>",
         "error: unknown variant `dvbsDeliveryParameters`, expected one of `DVBTDeliveryParameters`, `DVBSDeliveryParameters`, "
         "`DVBCDeliveryParameters`, `RTSPDeliveryParameters`, `MulticastTSDeliveryParameters`, `DASHDeliveryParameters`, "
         "`OtherDeliveryParameters`, `OtherDeliveryParameters`, `OtherDeliveryParameters`, `IdentifierBasedDeliveryParameters`"},
        // The HLS reference by its extension name; its location with or without the prefix.
        {R"(<H><OtherDeliveryParameters extensionName="vnd.apple.mpegurl" xsi:type="hls:m3u8RefType">)"
         R"(<hls:UriBasedLocation contentType="application/vnd.apple.mpegurl"><dvbi-types:URI>http://p.m3u8</dvbi-types:URI></hls:UriBasedLocation>)"
         R"(</OtherDeliveryParameters></H>)",
         R"({"$value":{"OtherDeliveryParameters":{"@extensionName":"vnd.apple.mpegurl","@xsi:type":"hls:m3u8RefType",)"
         R"("hls:UriBasedLocation":{"@contentType":"application/vnd.apple.mpegurl","URI":"http://p.m3u8"}}}})"},
        {R"(<H><OtherDeliveryParameters extensionName="vnd.apple.mpegurl"><UriBasedLocation><URI>u</URI></UriBasedLocation>)"
         R"(<hls:UriBasedLocation><URI>v</URI></hls:UriBasedLocation></OtherDeliveryParameters></H>)",
         "error: duplicate field `hls:UriBasedLocation`"},
        // The operator's offline-content reference by its own name.
        {R"(<H><OtherDeliveryParameters extensionName="ses.com.offlinecontent" xsi:type="tarvo:OfflineContentRefType">)"
         R"(<UriBasedLocation contentType="video/mp4"><dvbi-types:URI>http://o</dvbi-types:URI></UriBasedLocation></OtherDeliveryParameters></H>)",
         R"({"$value":{"OtherDeliveryParameters":{"@extensionName":"ses.com.offlinecontent","@xsi:type":"tarvo:OfflineContentRefType",)"
         R"("UriBasedLocation":{"@contentType":"video/mp4","dvbi-types:URI":"http://o"}}}})"},
        // Any other extension keeps its header, and is not taken for an HLS reference.
        {R"(<H><OtherDeliveryParameters extensionName="other.example" xsi:type="x:T"><UriBasedLocation><URI>u</URI></UriBasedLocation></OtherDeliveryParameters></H>)",
         R"({"$value":{"OtherDeliveryParameters":{"@extensionName":"other.example","@xsi:type":"x:T"}}})"},
        {R"(<H><OtherDeliveryParameters/></H>)", "error: missing field `@extensionName`"},
    });
    // Built in memory, each of the three is written as "OtherDeliveryParameters".
    Holder h{DeliveryParameterChoice{M3u8RefHls::make("http://p.m3u8")}};
    EXPECT_EQ(common::record::to_json(h),
              R"({"$value":{"OtherDeliveryParameters":{"@extensionName":"vnd.apple.mpegurl","@xsi:type":"hls:m3u8RefType",)"
              R"("hls:UriBasedLocation":{"@contentType":"application/vnd.apple.mpegurl","URI":"http://p.m3u8"}}}})");
    auto x = common::record::write_xml(h, "ServiceInstance", 0);
    ASSERT_TRUE(x.ok());
    EXPECT_NE(x->find(R"(<OtherDeliveryParameters extensionName="vnd.apple.mpegurl" xsi:type="hls:m3u8RefType">)"
                      R"(<hls:UriBasedLocation contentType="application/vnd.apple.mpegurl"><URI>http://p.m3u8</URI></hls:UriBasedLocation>)"),
              std::string::npos)
        << *x;
    h.value = OfflineContentRef::make("http://o", "video/mp4");
    x = common::record::write_xml(h, "ServiceInstance", 0);
    ASSERT_TRUE(x.ok());
    EXPECT_NE(x->find(R"(<OtherDeliveryParameters extensionName="ses.com.offlinecontent" xsi:type="tarvo:OfflineContentRefType">)"
                      R"(<UriBasedLocation contentType="video/mp4"><dvbi-types:URI>http://o</dvbi-types:URI></UriBasedLocation>)"),
              std::string::npos)
        << *x;
    h.value = ExtensionBase{"e", std::nullopt};
    EXPECT_EQ(common::record::to_json(h), R"({"$value":{"OtherDeliveryParameters":{"@extensionName":"e"}}})");
    auto back = common::record::read_xml<Holder>(*common::record::write_xml(h, "ServiceInstance", 0));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->value, h.value);
}

}  // namespace
