// One write -> read check over every record type of the DVB-I and TV-Anytime models: a filled
// record read from a sample element is written as XML and read back equal, with the same JSON.
// The list of types checked is compared with the records the documents' API description
// reaches, so a record added later without a case here fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "common/src/record.hpp"
#include "signalling/src/dvbi/deliveryparameters.hpp"
#include "signalling/src/dvbi/servicelist.hpp"
#include "signalling/src/dvbi/servicelistentrypoints.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling;
using namespace signalling::dvbi;
using namespace signalling::tva;

// Shared tally between the cases and the final check in the test: round_trip adds a record name,
// the closing loop looks names up. A function-local static is built on first use, so it needs no
// set-up call, and it keeps its contents for the whole process, so names add up across the four
// groups of cases.
std::set<std::string, std::less<>>& checked() {
    static std::set<std::string, std::less<>> s;
    return s;
}

// Reads the sample into r, writes r out, reads that text into back and compares the two records.
// The reference is r, not the sample text, so quoting, layout or the spelling of a boolean may
// change on the way as long as the values agree. The samples have root names such as U, D or SLEP
// while the output is written as Element, so a pass also needs read_xml to take the record
// whatever its root is called. It returns void because the ASSERT macros require that.
template <class R>
void round_trip(std::string_view xml) {
    // Noted before anything can fail. A type whose sample does not parse is then reported once, by
    // the assertion below, and not a second time as having no case.
    checked().insert(std::string(R::record_name));
    // Hundreds of assertions share the few lines below, so the record name in the trace is what
    // tells which type a failure belongs to.
    SCOPED_TRACE(R::record_name);
    auto r = common::record::read_xml<R>(xml);
    // Guards the dereference of r further down. A fatal assertion leaves just this call, so the
    // caller goes on with the next record type and one run can report several broken ones.
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Both indent settings are compared with the same r, so the layout the writer picks must not
    // change what is read back, for example by adding white space to a text value.
    for (int indent : {0, 3}) {
        auto x = common::record::write_xml(*r, "Element", indent);
        ASSERT_TRUE(x.ok()) << x.error().message;
        // An empty string means no namespace problem was found; otherwise the message and the XML
        // are printed. Being an EXPECT, it lets the read-back below run even when this check
        // fails.
        EXPECT_EQ(signalling::testing::fragment_namespace_errors(*x, "Element"), "") << *x;
        auto back = common::record::read_xml<R>(*x);
        ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *x;
        // Written as EXPECT_TRUE on == so the record types need no printer for gtest; the XML is
        // streamed instead. It relies on each R having operator==. The JSON comparison that
        // follows checks the same pair through to_json.
        EXPECT_TRUE(*back == *r) << *x;
        EXPECT_EQ(common::record::to_json(*back), common::record::to_json(*r)) << *x;
    }
}

// The choice as a service instance holds it.
struct DeliveryHolder {
    // Holds a single alternative at a time, which is why the samples for this struct put exactly
    // one delivery element inside ServiceInstance.
    DeliveryParameterChoice value;
    // round_trip and the schema set both need a name for this helper. The test's last loop skips
    // it by this exact text, so the two must be changed together.
    static constexpr std::string_view record_name = "DeliveryHolder";
    // The one field is bound to the choice description, not to a fixed element name: the samples
    // fill it from elements as different as DVBSDeliveryParameters and
    // IdentifierBasedDeliveryParameters.
    static constexpr auto fields() { return std::tuple{common::record::field("$value", &DeliveryHolder::value, delivery_parameter_choice)}; }
    bool operator==(const DeliveryHolder&) const = default;
};

// Starts inside an open tag: the caller supplies the element name with a trailing space before it
// and the end tag after it. "<T " + kTerm + "</T>" gives a T element with an href attribute, a
// Name and a Definition. Without that space the name and href would run together. The constants
// from here on are built from one another and are initialised in order of definition, so a
// fragment must stay above those that use it.
const std::string kTerm = R"(href="urn:t"><Name xml:lang="en" preferred="true">N</Name><Definition xml:lang="de">D</Definition>)";
// The four numbers differ on purpose of the comparison: were minimum and maximum swapped while
// writing, 1 and 3 would come back exchanged and the records would no longer be equal. With equal
// numbers the swap would go unseen.
const std::string kBitRate = R"(<BitRate variable="true" minimum="1" average="2" maximum="3">4</BitRate>)";
const std::string kAudio = "<AudioAttributes><Coding " + kTerm + "</Coding><NumOfChannels>2</NumOfChannels><MixType href='m'/>"
                           "<AudioLanguage type='dubbed' supplemental='false' purpose='p'>eng</AudioLanguage><SampleFrequency>48000</SampleFrequency>"
                           "<BitsPerSample>16</BitsPerSample>" + kBitRate + "</AudioAttributes>";
// Has one AspectRatio with a type and one without, so a repeated element must keep its order and
// its absent attribute. Color carries its value in an attribute and has no text, and the frame
// rate 30/1.001 is not a plain number.
const std::string kVideo = "<VideoAttributes><Coding " + kTerm + "</Coding><Scan>progressive</Scan><HorizontalSize>1920</HorizontalSize>"
                           "<VerticalSize>1080</VerticalSize><AspectRatio type='original'>16:9</AspectRatio><AspectRatio>4:3</AspectRatio>"
                           "<Color type='colorized'/><FrameRate>30/1.001</FrameRate>" + kBitRate + "<PictureFormat href='f'/></VideoAttributes>";
// AppInformation must stay first and Personalisation second: the AppInformation cases cut this
// string at the start tag of Personalisation to get the first element alone.
const std::string kBase = "<AppInformation><RequiredStandardVersion>v</RequiredStandardVersion><RequiredOptionalFeature>o1</RequiredOptionalFeature>"
                          "<RequiredOptionalFeature>o2</RequiredOptionalFeature></AppInformation><Personalisation>true</Personalisation>";
// Contains one child for each of the nine kinds that accessibility_members also tests singly. Some
// children include kBase and others, such as SigningAttributes here, leave it out, so the optional
// leading elements are seen both present and absent.
const std::string kAccessibility =
    "<AccessibilityAttributes><SubtitleAttributes>" + kBase + "<Carriage href='c'/><Coding href='a'/><Coding href='b'/><SubtitleLanguage>en</SubtitleLanguage>"
    "<Purpose href='p'/><SuitableForTTS>false</SuitableForTTS></SubtitleAttributes>"
    "<AudioDescriptionAttributes>" + kBase + kAudio + "<ReceiverMix>true</ReceiverMix></AudioDescriptionAttributes>"
    "<SigningAttributes><Coding href='s'/><SignLanguage>bfi</SignLanguage><Closed>true</Closed></SigningAttributes>"
    "<DialogueEnhancementAttributes>" + kAudio + "</DialogueEnhancementAttributes>"
    "<SpokenSubtitlesAttributes>" + kBase + kAudio + "</SpokenSubtitlesAttributes>"
    "<MagnificationUIAttributes><Purpose href='m'/></MagnificationUIAttributes>"
    "<HighContrastUIAttributes>" + kBase + "<Purpose href='h1'/><Purpose href='h2'/></HighContrastUIAttributes>"
    "<ScreenReaderAttributes><Purpose href='s'/><ScreenReaderLanguage>en</ScreenReaderLanguage><ScreenReaderLanguage>fr</ScreenReaderLanguage></ScreenReaderAttributes>"
    "<ResponseToUserActionAttributes><Purpose href='r'/></ResponseToUserActionAttributes></AccessibilityAttributes>";
const std::string kCaptioning = "<CaptioningAttributes><Coding href='c'/>" + kBitRate + "</CaptioningAttributes>";
// The file size is 2^64 - 1, the largest unsigned 64-bit value. A signed 64-bit field could not
// hold it and a double would round it. Bit rate and audio are given twice to exercise repeated
// elements, some of them large.
const std::string kAV = "<AVAttributes><FileFormat href='ff'/><FileSize>18446744073709551615</FileSize><System href='sy'/>" + kBitRate + kBitRate +
                        kAudio + kAudio + kVideo + kCaptioning + kAccessibility + "</AVAttributes>";
const std::string kStill = "<StillPictureFormat href='urn:png' horizontalSize='10' verticalSize='20'><Name>PNG</Name></StillPictureFormat>";
// Puts a filled AuxiliaryURI next to one with neither text nor attributes, and sets inline data
// and a stream ID beside the URI, so the members of a locator are written together and must keep
// their order.
const std::string kLocator = "<MediaLocator contentLanguage='en'><MediaUri contentType='image/png' uriType='u'>http://m</MediaUri>"
                             "<AuxiliaryURI contentType='a'>http://a</AuxiliaryURI><AuxiliaryURI/><InlineMedia type='text/plain'><MediaData16>00ff</MediaData16></InlineMedia>"
                             "<StreamID>7</StreamID></MediaLocator>";
// Reused inside the offering, content guide source, service instance, service and service list
// samples. A mistake in this string therefore fails many cases at once; look first at the
// RelatedMaterial cases, which read it on its own.
const std::string kRelated = "<RelatedMaterial xml:lang='en'><HowRelated href='urn:h'/><Format>" + kAV + "</Format>" + kLocator + kLocator +
                             "<SegmentReference segmentType='segmentgroup' ref='r'/><PromotionalText xml:lang='en'>Watch</PromotionalText>"
                             "<PromotionalMedia><TitleImage><MediaUri>http://t</MediaUri></TitleImage></PromotionalMedia>"
                             "<SocialMediaReference referenceType='x'>@a</SocialMediaReference><SocialMediaReference referenceType='y'>@b</SocialMediaReference>"
                             "<SourceMediaLocator><MediaUri>http://s</MediaUri></SourceMediaLocator></RelatedMaterial>";

// Runs the nine accessibility records for one naming set N. The samples have no prefixes and are
// the same for either set, so both instantiations must read identical XML. They need separate runs
// because each instantiation is a type of its own, with its own record_name to be noted.
template <class N>
void accessibility_members() {
    round_trip<BasicSubtitleAttributes<N>>("<S>" + kBase + "<Carriage href='c'/><Coding href='a'/><SubtitleLanguage>en</SubtitleLanguage></S>");
    round_trip<BasicAudioDescriptionAttributes<N>>("<A>" + kBase + kAudio + "<ReceiverMix>false</ReceiverMix></A>");
    // Complements kAccessibility, where the signing element has SignLanguage and Closed but no
    // kBase. Here it is the other way round.
    round_trip<BasicSigningAttributes<N>>("<S>" + kBase + "<Coding href='a'/></S>");
    round_trip<BasicDialogueEnhancementAttributes<N>>("<D>" + kAudio + "</D>");
    round_trip<BasicSpokenSubtitlesAttributes<N>>("<D>" + kBase + kAudio + "</D>");
    round_trip<BasicMagnificationUIAttributes<N>>("<M><Purpose href='m'/></M>");
    round_trip<BasicHighContrastUIAttributes<N>>("<M>" + kBase + "<Purpose href='m'/></M>");
    round_trip<BasicScreenReaderAttributes<N>>("<M><Purpose href='m'/><ScreenReaderLanguage>en</ScreenReaderLanguage></M>");
    round_trip<BasicResponseToUserActionAttributes<N>>("<M><Purpose href='m'/></M>");
}

// Many TV-Anytime types come as a pair, one with a Tva suffix and one without. Both halves of a
// pair read the same sample, so a member added to one half and to the sample has to be added to
// the other as well.
void every_tva_record() {
    // Uses preferred="false", where kTerm has true: an explicit false has to come back as false
    // and not as an attribute that was never given.
    round_trip<TermName>(R"(<Name xml:lang="en" preferred="false">N</Name>)");
    round_trip<ControlledTermTva>("<T " + kTerm + "</T>");
    round_trip<ControlledTerm>("<T " + kTerm + "</T>");
    round_trip<GenreTva>("<G type='other' metadataOriginIDRef='o' " + kTerm + "</G>");
    round_trip<Genre>("<G type='secondary' " + kTerm + "</G>");
    // The reader turns the entity into a bare ampersand, so the writer has to escape it again.
    // Left bare, "Text & more" is not well-formed XML and the read-back would fail. The URI and
    // SAT>IP query samples rely on the same rule.
    round_trip<Synopsis>(R"(<S xml:lang="en" length="brief">Text &amp; more</S>)");
    round_trip<BitRate>(kBitRate);
    round_trip<AspectRatio>("<AspectRatio type='publication'>16:9</AspectRatio>");
    round_trip<VideoColor>("<Color type='blackAndWhite'/>");
    round_trip<VideoAttributesTva>(kVideo);
    round_trip<VideoAttributes>(kVideo);
    // Gives the boolean as 1 where kAudio spells out false. Just the value is compared, so the
    // writer may put out either spelling.
    round_trip<AudioLanguage>("<AudioLanguage type='background' supplemental='1' purpose='p'>deu</AudioLanguage>");
    round_trip<AudioAttributesTva>(kAudio);
    round_trip<AudioAttributes>(kAudio);
    // Takes kBase up to the start of Personalisation, which leaves the AppInformation element
    // alone as the root. If that tag were renamed in kBase, find would return npos, substr would
    // give the whole string, and the sample would have two root elements.
    round_trip<AppInformationTva>(kBase.substr(0, kBase.find("<Personalisation>")));
    round_trip<AppInformation>(kBase.substr(0, kBase.find("<Personalisation>")));
    round_trip<AccessibilityAttributesTva>(kAccessibility);
    round_trip<AccessibilityAttributes>(kAccessibility);
    accessibility_members<TvaNames>();
    accessibility_members<PlainNames>();
    round_trip<CaptioningAttributesTva>(kCaptioning);
    round_trip<CaptioningAttributes>(kCaptioning);
    round_trip<AVAttributesTva>(kAV);
    round_trip<AVAttributes>(kAV);
    round_trip<StillPictureFormatTva>(kStill);
    round_trip<StillPictureFormat>(kStill);
    round_trip<TVAExtendedURI>("<MediaUri contentType='c' uriType='u'>http://x?a=1&amp;b=2</MediaUri>");
    // Leaves out segmentType, which kRelated sets, so the record is also written with that
    // attribute absent.
    round_trip<SegmentReference>("<SegmentReference ref='r'/>");
    round_trip<SocialMediaReference>("<SocialMediaReference referenceType='t'>@x</SocialMediaReference>");
    round_trip<TVAMediaLocatorTva>(kLocator);
    round_trip<TVAMediaLocator>(kLocator);
    round_trip<RelatedMaterialTva>(kRelated);
    round_trip<RelatedMaterial>(kRelated);
    // Second pass over a type already covered: Format holds a still picture here and AV attributes
    // in kRelated.
    round_trip<RelatedMaterialTva>("<RelatedMaterial><Format>" + kStill + "</Format></RelatedMaterial>");
}

const std::string kRtTriplet = R"(<DVBTriplet origNetId="1" tsId="2" serviceId="3"/>)";
// Lists several delivery kinds in one element, with DVBTDelivery twice, the second time empty. Two
// orbital positions, one of them negative, check that sign, fraction and order are kept.
const std::string kDelivery =
    "<Delivery><DASHDelivery required='true' minimumBitRate='5'/><DVBTDelivery required='1' originalNetworkID='0x1'/><DVBTDelivery/>"
    "<DVBCDelivery networkID='12'/><DVBSDelivery originalNetworkID='3'><OrbitalPosition>19.2</OrbitalPosition><OrbitalPosition>-5</OrbitalPosition></DVBSDelivery>"
    "<RTSPDelivery/><MulticastTSDelivery minimumBitRate='1'/><ApplicationDelivery required='true'><ApplicationType contentType='a' xmlAitApplicationType='x'/>"
    "<ApplicationType contentType='b'/></ApplicationDelivery><OtherDeliveryParameters extensionName='e' xsi:type='t:T'/></Delivery>";
// Built from kDelivery and kRelated, so it must follow both. It is read alone and also nested in
// the ProviderOffering and ServiceListEntryPoints samples, twice in a row in the former to check
// repeated offerings.
const std::string kOffering =
    "<ServiceListOffering xml:lang='en' regulatorListFlag='true'><ServiceListName>L</ServiceListName><ServiceListName xml:lang='de'>M</ServiceListName>"
    "<ServiceListURI standardVersion='s' contentType='application/xml'><URI>http://l</URI></ServiceListURI>" + kDelivery +
    "<Language type='original'>eng</Language><Genre href='urn:g' type='main'/><TargetCountry>DEU</TargetCountry>" + kRelated +
    "<SRSSupport regionId='true'/><ServiceListId>tag:l</ServiceListId></ServiceListOffering>";
// Returns the same organisation content under the element name given, because the record appears
// as O, Provider and ServiceListRegistryEntity. The name goes unescaped into both the start and
// the end tag, so it must be a plain XML name.
std::string organization(const std::string& name) {
    return "<" + name + " id='i' timeBase='b' timeUnit='PT1S' regulatorFlag='true'><Icon><MediaUri>http://i</MediaUri></Icon>"
           "<Name type='main' xml:lang='en'>O</Name><Name type='former'>P</Name><Kind href='k'><Name>K</Name></Kind>"
           "<ContactName><GivenName>A</GivenName><FamilyName>B</FamilyName></ContactName><Jurisdiction><Name>J</Name></Jurisdiction>"
           "<Address><PostalAddress><AddressLine>Street</AddressLine></PostalAddress></Address>"
           "<ElectronicAddress><Telephone type='central'>+1</Telephone><Email>a@b</Email><Url>http://u</Url></ElectronicAddress></" + name + ">";
}

void every_dvbi_record() {
    round_trip<ExtendedURI>("<U contentType='c'><URI>http://u</URI></U>");
    round_trip<ExtendedURIDvbiTypes>("<U contentType='c'><URI>http://u</URI></U>");
    round_trip<ExtendedURIPathDvbiTypes>("<U><URI>http://u/</URI></U>");
    // The sample uses the xsi prefix without declaring it, unlike xml, which XML predefines, so
    // reading must not depend on a declaration. The written form still has to pass the namespace
    // check in round_trip.
    round_trip<ExtensionBase>("<E extensionName='e' xsi:type='x:T'/>");
    round_trip<ExtensionBaseDvbiTypes>("<E extensionName='e'/>");
    round_trip<DVBTripletDvbiTypes>(kRtTriplet);
    round_trip<SRSSupportDvbiTypes>("<S postcode='1' regionID='0' receivedMultiplex='true'/>");
    round_trip<NoAdditionalIPParametersDvbiTypes>("<D required='true' minimumBitRate='9'/>");
    round_trip<ApplicationTypeDvbiTypes>("<A contentType='a' xmlAitApplicationType='b'/>");
    round_trip<ApplicationTypeListDvbiTypes>("<A><ApplicationType contentType='a'/></A>");
    round_trip<DVBTDeliveryDvbiTypes>("<D required='true' originalNetworkID='1'/>");
    // A letter as networkID shows that this attribute is taken as text; a numeric field would
    // reject it.
    round_trip<DVBCDeliveryDvbiTypes>("<D networkID='n'/>");
    round_trip<DVBSDeliveryDvbiTypes>("<D><OrbitalPosition>0.1</OrbitalPosition></D>");
    round_trip<DeliveryDvbiTypes>(kDelivery);
    round_trip<ServiceListURIDvbiTypes>("<U standardVersion='v' contentType='c'><URI>u</URI></U>");
    round_trip<ServiceListOfferingDvbiTypes>(kOffering);
    round_trip<OrganisationName>("<Name type='variant' xml:lang='en'>N</Name>");
    round_trip<Organization>(organization("O"));
    round_trip<ProviderOffering>("<P xml:lang='en'>" + organization("Provider") + kOffering + kOffering + "</P>");
    // One of the two document roots. Here and in the ServiceList case the sample declares its
    // namespaces itself, while the other samples are bare fragments. Provider has just a name this
    // time; the case above uses the full organisation.
    round_trip<ServiceListEntryPoints>(
        "<SLEP xmlns='urn:a' xmlns:mpeg7='urn:m' xmlns:xsi='urn:x' xmlns:dvbi-types='urn:d' xmlns:nip='urn:n' xmlns:tva='urn:t' "
        "xsi:schemaLocation='urn:a a.xsd' version='3' xml:lang='en'>" +
        organization("ServiceListRegistryEntity") +
        "<ProviderOffering><Provider><Name>P</Name></Provider>" + kOffering + "</ProviderOffering><Extension extensionName='x'/></SLEP>");
}

// Builds the nested samples from the inside out: rtcp, unicast and multicast form ret, and ret and
// fec go into mcast. Each piece is also read on its own, so when mcast fails, the smaller cases
// show whether one of its parts is to blame.
void every_delivery_record() {
    const std::string rtcp =
        R"(<RTCPReporting DestinationAddress="a" DestinationPort="1" dvb-t-ret="2" rtcp-bandwidth="3" rtcp-rsize="4" trr-int="5" )"
        R"(dvb-disable-rtcp-rr="true" dvb-enable-byte="false" dvb-t-wait-min="6" dvb-t-wait-max="7" dvb-ssrc-bitmask="ffffffff" )"
        R"(dvb-rsi-mc-ret="1" dvb-ssrc-upstream-client="8"/>)";
    // DestinationPort is 70000, above the 16-bit limit of 65535, so the reader must accept the
    // number and not reject it as out of range for a port.
    const std::string unicast = R"(<UnicastRET trr-int="1" DestinationPort-ForRTCPReporting="2" SourcePort="3" RTSPControlURL="r" ssrc="4" )"
                                R"(RTPPayloadTypeNumber="5" dvb-original-copy-ret="true" rtcp-mux="false" DestinationPort="70000" rtx-time="6"/>)";
    const std::string multicast = R"(<MulticastRET SourceAddress="s" GroupAddress="g" rtx-time="1"/>)";
    const std::string ret = "<RTPRetransmission>" + rtcp + unicast + multicast + "</RTPRetransmission>";
    const std::string fec = R"(<FECBaseLayer Address="a" Source="s" Port="1" MaxBitrate="2" RTSPControlURL="r" PayloadTypeNumber="3" TransportProtocol="RTP-AVP"/>)";
    // Next to the full base layer stand an enhancement layer with just a port and one that is
    // empty, so the same kind of element is written with many attributes, with one and with none.
    const std::string mcast = R"(<IPMulticastAddress Source="s" Address="239.0.0.1" Port="5000" Streaming="rtp" FECMaxBlockSize="1" FECMaxBlockTime="2" FECOTI="AAAA">)" +
                              fec + "<FECEnhancementLayer Port='2'/><FECEnhancementLayer/><CNAME>c</CNAME><ssrc>9</ssrc>" + ret + "</IPMulticastAddress>";
    // Values such as "right circular", 11/15 and 8PSK-L contain characters a C++ identifier cannot
    // have, so their text form needs its own mapping wherever they are held as enumerators. The
    // bonded frequencies show the primary flag once set and once absent.
    const std::string dvbs = "<DVBSDeliveryParameters>" + kRtTriplet +
                             "<OrbitalPosition>28.2</OrbitalPosition><Frequency>11</Frequency><Polarization>right circular</Polarization>"
                             "<SymbolRate>22</SymbolRate><RollOff>0.05</RollOff><ModulationSystem>DVB-S</ModulationSystem><ModulationType>8PSK-L</ModulationType>"
                             "<FEC>11/15</FEC><ModcodMode>ccm</ModcodMode><InputStreamIdentifier>1</InputStreamIdentifier>"
                             "<ChannelBonding><Frequency primary='true'>1</Frequency><Frequency>2</Frequency></ChannelBonding></DVBSDeliveryParameters>";
    // enabledKeys holds two keys separated by a space, and that split must survive the trip. The
    // optional report attributes filled here are left out in the separate CMCDReport case, so both
    // forms are written.
    const std::string dash = "<DASHDeliveryParameters><UriBasedLocation contentType='application/dash+xml'><URI>http://m</URI></UriBasedLocation>"
                             "<MinimumBitRate>1</MinimumBitRate><CMCD CMCDversion='1'><Report reportingMode='m' transmissionMode='t' reportingMethod='GET' "
                             "contentId='c' enabledKeys='br d' probability='1000'/></CMCD><Extension extensionName='e'/></DASHDeliveryParameters>";
    round_trip<DVBTDeliveryParameters>("<DVBTDeliveryParameters>" + kRtTriplet + "<TargetCountry>DEU</TargetCountry></DVBTDeliveryParameters>");
    round_trip<Frequency>("<Frequency primary='false'>3</Frequency>");
    round_trip<ChannelBonding>("<ChannelBonding><Frequency>1</Frequency></ChannelBonding>");
    round_trip<DVBSDeliveryParameters>(dvbs);
    round_trip<DVBCDeliveryParameters>("<C>" + kRtTriplet + "<TargetCountry>NLD</TargetCountry><NetworkID>1</NetworkID><NetworkID>2</NetworkID></C>");
    round_trip<RTSPURL>("<RTSPURL RTSPControlURL='c'>rtsp://u</RTSPURL>");
    round_trip<RTSPDeliveryParameters>("<R>" + kRtTriplet + "<RTSPURL>rtsp://u</RTSPURL><MinimumBitRate>2</MinimumBitRate></R>");
    round_trip<RTCPReporting>(rtcp);
    round_trip<UnicastRET>(unicast);
    round_trip<MulticastRET>(multicast);
    round_trip<RETInfo>(ret);
    round_trip<FECLayerAddress>(fec);
    round_trip<MCast>(mcast);
    round_trip<MulticastTSDeliveryParameters>("<M>" + kRtTriplet + mcast + "<MinimumBitRate>3</MinimumBitRate></M>");
    round_trip<SATIPDeliveryParameters>("<S><QueryParameters>src=1&amp;freq=11</QueryParameters></S>");
    round_trip<CMCDReport>("<Report reportingMode='m' transmissionMode='t' reportingMethod='POST'/>");
    round_trip<CMCDInitialisation>("<CMCD CMCDversion='1'><Report reportingMode='m' transmissionMode='t' reportingMethod='POST'/></CMCD>");
    round_trip<DASHDeliveryParameters>(dash);
    round_trip<IdentifierBasedDeliveryParameters>("<I contentType='video/mp4'>urn:x</I>");
    round_trip<M3u8RefHls>("<O extensionName='vnd.apple.mpegurl' xsi:type='hls:m3u8RefType'><UriBasedLocation contentType='c'><URI>u</URI></UriBasedLocation></O>");
    round_trip<OfflineContentRef>("<O extensionName='x' xsi:type='t'><UriBasedLocation><URI>u</URI></UriBasedLocation></O>");
    // Tries the choice with one alternative after another. Three of the samples share the element
    // name OtherDeliveryParameters and differ in extensionName alone, so the element name is not
    // enough to tell them apart. The std::string wrappers are needed because a braced list in a
    // range-for must have one element type; a bare literal next to the concatenated strings would
    // not compile.
    for (const std::string& d : {"<DVBTDeliveryParameters>" + kRtTriplet + "</DVBTDeliveryParameters>", dvbs, std::string("<DVBCDeliveryParameters/>"),
                                 "<RTSPDeliveryParameters>" + kRtTriplet + "<RTSPURL>u</RTSPURL></RTSPDeliveryParameters>",
                                 "<MulticastTSDeliveryParameters>" + mcast + "</MulticastTSDeliveryParameters>", dash,
                                 std::string("<OtherDeliveryParameters extensionName='vnd.apple.mpegurl'/>"),
                                 std::string("<OtherDeliveryParameters extensionName='other'/>"),
                                 std::string("<OtherDeliveryParameters extensionName='ses.com.offlinecontent'/>"),
                                 std::string("<IdentifierBasedDeliveryParameters>i</IdentifierBasedDeliveryParameters>")})
        round_trip<DeliveryHolder>("<ServiceInstance>" + d + "</ServiceInstance>");
}


// Composes ever larger samples, from endpoint and content guide source through instance and
// service to the whole list, and then reads each level as its own record. The smaller cases come
// first, so the first failure in the output tends to be the one closest to the cause.
void every_service_list_record() {
    const std::string sched = "<ScheduleInfoEndpoint contentType='c'><URI>s</URI></ScheduleInfoEndpoint>";
    const std::string cgs = "<ContentGuideSource xml:lang='en' CGSID='c' minimumMetadataUpdatePeriod='PT1H'><Name>N</Name><ProviderName>P</ProviderName>" +
                            kRelated + sched + "<ProgramInfoEndpoint><URI>p</URI></ProgramInfoEndpoint><GroupInfoEndpoint><URI>g/</URI></GroupInfoEndpoint>"
                            "<MoreEpisodesEndpoint><URI>m</URI></MoreEpisodesEndpoint></ContentGuideSource>";
    // Differs from kVideo, which belongs to another record type: this one adds Colorimetry and
    // leaves out VerticalSize and PictureFormat.
    const std::string video = "<VideoAttributes><Coding " + kTerm + "</Coding><Scan>interlaced</Scan><HorizontalSize>720</HorizontalSize>"
                              "<AspectRatio>16:9</AspectRatio><Color type='color'/><FrameRate>25</FrameRate>" + kBitRate +
                              "<Colorimetry " + kTerm + "</Colorimetry></VideoAttributes>";
    const std::string content = "<ContentAttributes>" + kAudio + "<AudioConformancePoint href='a'/>" + video +
                                "<VideoConformancePoint href='v'/>" + kAccessibility + "</ContentAttributes>";
    // A filled Period is followed by an empty one, and a filled Interval by an empty one. Empty
    // entries have to keep their place in the list. The days are a space-separated list with a
    // gap, 1 and 7.
    const std::string availability = "<Availability><Period validFrom='f' validTo='t'><Interval days='1 7' recurrence='2' startTime='s' endTime='e'/>"
                                     "<Interval/></Period><Period/></Availability>";
    const std::string protection = "<ContentProtection><CASystemId cpsIndex='1'>ca</CASystemId><DRMSystemId cpsIndex='2' encryptionScheme='cbcs-10'>d</DRMSystemId></ContentProtection>";
    const std::string fta = "<FTAContentManagement userDefined='true' doNotScramble='false' controlRemoteAccessOverInternet='2' doNotApplyRevocation='1'/>";
    // Carries three delivery elements of different kinds at its end, where DeliveryHolder can take
    // just one.
    const std::string instance = "<ServiceInstance xml:lang='en' id='i' priority='3'><DisplayName>D</DisplayName>" + kRelated + protection + content +
                                 availability + "<SubscriptionPackage>s</SubscriptionPackage>" + fta + "<SourceType>t</SourceType><AltServiceName>a</AltServiceName>"
                                 "<DVBTDeliveryParameters>" + kRtTriplet + "</DVBTDeliveryParameters><SATIPDeliveryParameters><QueryParameters>q</QueryParameters>"
                                 "</SATIPDeliveryParameters><MulticastTSDeliveryParameters><IPMulticastAddress Address='a' Port='1'/></MulticastTSDeliveryParameters></ServiceInstance>";
    // Four nested elements share the name Region, and the depth decides the record type: c is read
    // as CountryRegion, p as PrimaryRegion, s as SecondaryRegion and t as TertiaryRegion. The
    // innermost has a postcode, so data at the deepest level must come back too.
    const std::string region = "<Region xml:lang='en' regionID='c' selectable='false' countryCodes='DEU'><RegionName>R</RegionName><Postcode>1</Postcode>"
                               "<WildcardPostcode>2*</WildcardPostcode><PostcodeRange from='3' to='4'/><Coordinates><Latitude>1.5</Latitude>"
                               "<Longitude>-2</Longitude><Radius>3</Radius></Coordinates><Region regionID='p'><Region regionID='s'><Region regionID='t'>"
                               "<Postcode>9</Postcode></Region></Region></Region></Region>";
    const std::string lcn = "<LCNTable preserveBroadcastLCN='true'><TargetRegion>c</TargetRegion><SubscriptionPackage xml:lang='en'>s</SubscriptionPackage>"
                            "<LCN channelNumber='1' serviceRef='u' selectable='false'/><LCNRange start='1' end='2' priority='3' fillMethod='f' serviceOrigin='o' "
                            "serviceType='t' serviceGenre='g'/></LCNTable>";
    const std::string service = "<Service xml:lang='en' dynamic='true' version='2' replayAvailable='false'><UniqueIdentifier>u</UniqueIdentifier>" + instance +
                                "<TargetRegion>c</TargetRegion><ServiceName>S</ServiceName><ProviderName>P</ProviderName>" + kRelated +
                                "<ServiceGenre href='g' type='main'/><ServiceType href='t'/><ServiceDescription length='short'>d</ServiceDescription>"
                                "<RecordingInfo href='r'/>" + cgs + "<ContentGuideSourceRef>c</ContentGuideSourceRef><ContentGuideServiceRef>x</ContentGuideServiceRef>"
                                "<AdditionalServiceParameters extensionName='e'/><NVOD mode='reference' reference='r' offset='PT5M'/>"
                                "<ProminenceList><Prominence country='DEU' region='c' ranking='1'>p</Prominence></ProminenceList>"
                                "<ParentalRating><MinimumAge countryCodes='DEU'>12</MinimumAge></ParentalRating></Service>";
    round_trip<Interval>("<Interval days='1 2' recurrence='2' startTime='s' endTime='e'/>");
    round_trip<Period>("<Period validFrom='f'><Interval/></Period>");
    round_trip<ServiceAvailability>(availability);
    round_trip<ServiceListVideoAttributes>(video);
    round_trip<ContentAttributes>(content);
    round_trip<CASystem>("<CASystemId cpsIndex='1'>ca</CASystemId>");
    round_trip<DRMSystem>("<DRMSystemId encryptionScheme='cenc'>d</DRMSystemId>");
    round_trip<ContentProtection>(protection);
    round_trip<FTAContentManagement>(fta);
    round_trip<ServiceInstance>(instance);
    // The same type again with nothing but a delivery element, so the many optional members are
    // also written while unset.
    round_trip<ServiceInstance>("<ServiceInstance><MulticastTSDeliveryParameters><IPMulticastAddress Address='a' Port='1'/></MulticastTSDeliveryParameters></ServiceInstance>");
    round_trip<LCNTableEntry>("<LCN channelNumber='1' serviceRef='u' visible='false'/>");
    round_trip<LCNRange>("<LCNRange start='1'/>");
    round_trip<LCNTable>(lcn);
    round_trip<LCNTableList>("<LCNTableList>" + lcn + lcn + "</LCNTableList>");
    round_trip<PostcodeRange>("<PostcodeRange from='a' to='b'/>");
    // Number formats at their edges: 0.1 has no exact binary form, 1e-3 uses an exponent, and
    // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value. Since == is exact, a coordinate
    // held as floating point must be written with enough digits to read back as the same number.
    round_trip<Coordinates>("<Coordinates><Latitude>0.1</Latitude><Longitude>1e-3</Longitude><Radius>4294967295</Radius></Coordinates>");
    round_trip<TertiaryRegion>("<Region regionID='t'><RegionName>T</RegionName></Region>");
    round_trip<SecondaryRegion>("<Region regionID='s'><Region regionID='t'/></Region>");
    round_trip<PrimaryRegion>("<Region regionID='p'><Region regionID='s'/></Region>");
    round_trip<CountryRegion>(region);
    round_trip<RegionList>("<RegionList version='1' xml:lang='en'>" + region + "</RegionList>");
    round_trip<ContentGuideSource>(cgs);
    round_trip<ContentGuideSourceList>("<ContentGuideSourceList xml:lang='en'>" + cgs + cgs + "</ContentGuideSourceList>");
    // A negative ranking needs a signed field; the prominence entry inside the service sample
    // covers a positive one.
    round_trip<ServiceProminenceEntry>("<Prominence ranking='-1'>p</Prominence>");
    round_trip<ServiceProminenceList>("<ProminenceList><Prominence>p</Prominence></ProminenceList>");
    round_trip<SubscriptionPackageList>("<SubscriptionPackageList allowNoPackage='false'><SubscriptionPackage>s</SubscriptionPackage></SubscriptionPackageList>");
    round_trip<MinimumAge>("<MinimumAge>18</MinimumAge>");
    round_trip<ParentalRating>("<ParentalRating><MinimumAge>4</MinimumAge><MinimumAge countryCodes='x'>5</MinimumAge></ParentalRating>");
    round_trip<NVOD>("<NVOD mode='timeshifted' offset='PT1M'/>");
    round_trip<LanguageList>("<LanguageList><Language>eng</Language><Language type='dubbed'>deu</Language></LanguageList>");
    round_trip<Service>(service);
    // The second document root, which joins most samples of this function in one list. The content
    // guide source appears twice, within ContentGuideSourceList and directly in the list, and
    // TestService stands next to Service, so similar content must return to the member it came
    // from.
    round_trip<ServiceList>("<ServiceList xml:lang='en' xmlns='urn:s' xmlns:dvbisd='urn:s' xmlns:xsi='urn:x' xmlns:tva='urn:t' xmlns:dvbi-types='urn:d' "
                            "xmlns:hls='urn:h' xmlns:tarvo='urn:o' xsi:schemaLocation='urn:s s.xsd' id='l' version='1' responseStatus='OK'>"
                            "<StandardVersion>v</StandardVersion><Name>N</Name><ProviderName>P</ProviderName><LanguageList><Language>eng</Language></LanguageList>" +
                            kRelated + "<RegionList version='1'>" + region + "</RegionList><TargetRegion>c</TargetRegion><LCNTableList>" + lcn +
                            "</LCNTableList><ContentGuideSourceList>" + cgs + "</ContentGuideSourceList>" + cgs + service +
                            "<TestService version='1'><UniqueIdentifier>t</UniqueIdentifier><ServiceName>T</ServiceName><ProviderName>P</ProviderName></TestService>"
                            "<SubscriptionPackageList><SubscriptionPackage>s</SubscriptionPackage></SubscriptionPackageList></ServiceList>");
}

// The four groups must run before the comparison below, because they fill checked(). Keeping both
// steps in one TEST secures that order; as separate tests, a gtest filter or shuffle could run the
// comparison against an empty set.
TEST(DvbiRecords, WriteThenReadEveryRecordType) {
    every_tva_record();
    every_dvbi_record();
    every_delivery_record();
    every_service_list_record();
    // Every record the documents reach (bar MPEG-7's own) had a case.
    common::record::SchemaSet reached, mpeg7;
    // Each call adds a root type and the records found beneath it to reached. Besides the two
    // documents, RelatedMaterial and DeliveryHolder are given as roots of their own. A new
    // document type needs a line here, or its records are not compared.
    common::record::schema<ServiceListEntryPoints>(reached);
    common::record::schema<RelatedMaterial>(reached);
    common::record::schema<DeliveryHolder>(reached);
    common::record::schema<ServiceList>(reached);
    // Collected in a set of its own so that these records, and whatever they contain, can be taken
    // out of the comparison by name.
    common::record::schema<signalling::mpeg7::TitleMediaMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::MediaLocatorMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::TermUseMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::PersonNameMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::PlaceMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::ElectronicAddressMpeg7>(mpeg7);
    common::record::schema<signalling::mpeg7::Textual>(mpeg7);
    common::record::schema<signalling::mpeg7::TextualMpeg7>(mpeg7);
    for (const auto& [name, s] : reached.schemas()) {
        // Exclusion goes by record name, not by C++ type, so a record that had the same name as
        // one in the mpeg7 set would be skipped as well.
        if (mpeg7.has(name) || name == "DeliveryHolder") continue;
        // Suppose a record X is added as a member of Service: reached then contains X, checked()
        // does not, the count is 0 and the message names X. The remedy is a round_trip call for it
        // in the matching group. The check runs one way, so a type with a case that no root
        // reaches is not reported, and EXPECT lets one run list several missing names.
        EXPECT_TRUE(checked().count(name)) << "no write -> read case for " << name;
    }
}

}  // namespace
