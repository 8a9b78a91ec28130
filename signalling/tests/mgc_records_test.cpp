// Reading, JSON and XML writing of the gateway configuration records.
#include <gtest/gtest.h>

#include <string>

#include "common/src/log.hpp"
#include "common/src/record.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "signalling/tests/document_testkit.hpp"

namespace {

using namespace signalling::dvbnip;
using MGC = MulticastGatewayConfiguration;

// The fixtures below are the smallest valid pieces of a document. Failure cases drop, repeat or
// replace one of them, so the fault under test stands alone.
const std::string kTP =
    R"(<TransportProtocol protocolIdentifier="urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE" protocolVersion="1"/>)";
// The destination text doubles as a label: lists built from ep_xml("1") and ep_xml("2") show by it
// whether their order survived. The port is fixed at 1.
std::string ep_xml(const std::string& dst) {
    return "<EndpointAddress><NetworkDestinationGroupAddress>" + dst +
           "</NetworkDestinationGroupAddress><TransportDestinationPort>1</TransportDestinationPort></EndpointAddress>";
}
const std::string kEP = ep_xml("224.0.0.1");
// Only the maximum is given because the average is optional.
const std::string kBR = R"(<BitRate maximum="10"/>)";
// Has no text content, which a manifest locator permits; both attributes are required.
const std::string kPML = R"(<PresentationManifestLocator manifestId="m" contentType="application/dash+xml"/>)";

// Attributes are appended straight after the element name, so a caller's text must begin with a
// space, as in " profiles='p'".
std::string doc(const std::string& body, const std::string& attrs = "") {
    return "<MulticastGatewayConfiguration" + attrs + ">" + body + "</MulticastGatewayConfiguration>";
}
// A gateway configuration transport session.
std::string gts(const std::string& attrs, const std::string& children) {
    // Puts the space before the attributes itself, so unlike with doc the caller passes them
    // without a leading one.
    return doc("<MulticastGatewayConfigurationTransportSession " + attrs + ">" + children +
               "</MulticastGatewayConfigurationTransportSession>");
}
// A multicast session.
std::string ms(const std::string& attrs, const std::string& children) {
    return doc("<MulticastSession " + attrs + ">" + children + "</MulticastSession>");
}
// A multicast transport session inside a minimal multicast session.
std::string mts(const std::string& attrs, const std::string& children) {
    // The enclosing session carries its own identifier and locator, so a missing-field error can
    // only come from the transport session inside it.
    return ms("serviceIdentifier='s'", kPML + "<MulticastTransportSession " + attrs + ">" + children +
                                           "</MulticastTransportSession>");
}
// The two attributes a multicast transport session cannot do without.
const std::string kMtsAttrs = "id='t' sessionIdleTimeout='0'";
// The three children both kinds of transport session require. Being complete, it turns any further
// protocol or bit rate into a duplicate, while another endpoint just extends the list.
const std::string kReq = kTP + kEP + kBR;

// The reader's reason, taken out of the document error's frame.
std::string reason(const std::string& d) {
    // Yields "OK" for a document that parses, so a case that unexpectedly succeeds shows up as a
    // plain text mismatch.
    auto r = MGC::parse(d);
    if (r.ok()) return "OK";
    // The error frame repeats the whole document, so the prefix has to be built from the same text
    // that was parsed.
    const std::string prefix = "Fail to parse MulticastGatewayConfiguration " + d + " error :";
    const auto& m = r.error().message;
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    // A message without the expected frame is returned whole under a label, so it cannot be
    // mistaken for a reason.
    if (m.rfind(prefix, 0) != 0) return "bad frame: " + m;
    return m.substr(prefix.size());
}

// For documents that must parse. The failure is non-fatal because a function returning a value
// cannot use ASSERT, so a default configuration is returned and the calling test goes on.
MGC read(const std::string& d) {
    auto r = MGC::parse(d);
    EXPECT_TRUE(r.ok()) << d << "\n" << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : MGC{};
}

// Lets a test render one nested record on its own instead of picking it out of the document's
// JSON.
template <class R>
std::string json(const R& r) {
    return common::record::to_json(r);
}

// The reason is the full text after the error frame, compared exactly.
struct MgcCase {
    std::string doc;
    std::string reason;
};
// All cases run even after one fails, and each failure prints its document.
void expect_reasons(const std::vector<MgcCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(reason(c.doc), c.reason) << c.doc;
}

// ---------------------------------------------------------------------------------------------
// Document.

TEST(MgcDocument, EmptyRootAndRootOfAnyName) {
    // Every root field is optional or has a default, so an empty root equals a default-constructed
    // configuration.
    auto m = read("<MulticastGatewayConfiguration/>");
    EXPECT_TRUE(m == MGC{});
    // Defaults are written even though the document stated none of them: the five namespace
    // declarations and schema version 3. Empty lists and absent optionals leave no key.
    EXPECT_EQ(m.to_json(),
              R"({"@xmlns":"urn:dvb:metadata:MulticastSessionConfiguration:2024",)"
              R"("@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
              R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@xmlns:mpeg7":"urn:mpeg:mpeg7:schema:2001",)"
              R"("@xmlns:phase3":"urn:dvb:metadata:MulticastSessionConfiguration:Extensions:Phase3",)"
              R"("@ext:schemaVersion":3})");
    // The root's name is not checked, the declaration and comment are passed over, and reading
    // ends at the root's closing tag, so the malformed tail does no harm.
    auto other = read("<?xml version='1.0' encoding='ISO-8859-1'?><!-- c --><Something xmlns='x'>"
                      "<MulticastGatewayConfigurationTransportSession>" + kReq +
                      "</MulticastGatewayConfigurationTransportSession></Something>trailing <junk");
    // A declared xmlns is kept as data and replaces the default; it is not checked against the
    // expected namespace.
    EXPECT_EQ(other.xmlns, "x");
    EXPECT_EQ(other.multicast_gateway_configuration_transport_session.size(), 1u);
}

TEST(MgcDocument, RootAttributesAndChildren) {
    // Unknown is skipped with its content. Its inner MulticastSession lacks required parts and
    // would fail the document if it were read.
    auto m = read(doc("<xsi_type>T</xsi_type><Unknown><MulticastSession/></Unknown>",
                      " xmlns:xsi='X' xsi:type='ignored' ext:schemaVersion='4' validityPeriod='PT1H'"
                      " validUntil='tomorrow' phase3:profiles='a b' xmlns:phase3=''"));
    // The ext: prefix is dropped for matching, so this sets the same field as a bare
    // schemaVersion.
    EXPECT_EQ(m.schema_version, 4u);
    // The value comes from the child element xsi_type. The attribute xsi:type arrives under
    // another name and does not reach this field.
    EXPECT_EQ(m.xsi_type, "T");
    EXPECT_EQ(m.valid_until, "tomorrow");
    EXPECT_EQ(m.profiles, "a b");
    EXPECT_EQ(m.xmlns_xsi, "X");
    EXPECT_EQ(m.xmlns_phase3, "");
    // Confirms that the session nested in the unknown element was not lifted to the root.
    EXPECT_TRUE(m.multicast_session.empty());
    auto j = m.to_json();
    // The JSON order is fixed by the record: validityPeriod precedes validUntil, and the child
    // xsi_type sits between the namespaces and the schema version.
    EXPECT_NE(j.find(R"("@xmlns:phase3":"","xsi_type":"T","@ext:schemaVersion":4,"@validityPeriod":"PT1H",)"
                     R"("@validUntil":"tomorrow","@phase3:profiles":"a b"})"),
              std::string::npos)
        << j;
    EXPECT_EQ(j.find("ignored"), std::string::npos);

    // The two multicast sessions are separated by an element of another kind. List items need not
    // be adjacent, and they keep their document order.
    auto two = read(doc("<MulticastSession serviceIdentifier='1'>" + kPML + "</MulticastSession>" +
                        "<MulticastGatewayConfigurationTransportSession>" + kReq +
                        "</MulticastGatewayConfigurationTransportSession>" + "<MulticastSession serviceIdentifier='2'>" +
                        kPML + "</MulticastSession>"));
    ASSERT_EQ(two.multicast_session.size(), 2u);
    EXPECT_EQ(two.multicast_session[0].service_identifier, "1");
    EXPECT_EQ(two.multicast_session[1].service_identifier, "2");
    EXPECT_EQ(two.multicast_gateway_configuration_transport_session.size(), 1u);
}

TEST(MgcDocument, Failures) {
    // Attributes that differ only in prefix collide, and the error gives the field's full name:
    // schemaVersion with ext:schemaVersion is reported as `@ext:schemaVersion`. Text after the
    // first session fails because a list that has started takes it for its next item.
    expect_reasons({
        {doc("", " schemaVersion='x'"), "invalid type: string \"x\", expected u32"},
        {doc("", " schemaVersion='1' ext:schemaVersion='2'"), "duplicate field `@ext:schemaVersion`"},
        {doc("<xsi_type>a</xsi_type><xsi_type>b</xsi_type>"), "duplicate field `xsi_type`"},
        {doc("", " validityPeriod='10'"), "Fail to parse duration"},
        {doc("", " profiles='a' x:profiles='b'"), "duplicate field `@phase3:profiles`"},
        {doc("<MulticastSession serviceIdentifier='1'/>"), "missing field `PresentationManifestLocator`"},
        {doc("<MulticastSession serviceIdentifier='1'>" + kPML + "</MulticastSession>text<MulticastSession serviceIdentifier='2'>" + kPML +
             "</MulticastSession>"),
         "invalid type: string \"text\", expected struct MulticastSession"},
    });
    // An unclosed root and mismatched tags only have to fail; the wording of these syntax errors
    // is not pinned.
    EXPECT_NE(reason("<MulticastGatewayConfiguration>"), "OK");
    EXPECT_NE(reason("<a><b></a>"), "OK");
    // Without any element there is no root to read, so the reason quotes the text found in its
    // place.
    EXPECT_EQ(reason("text"), "Not an XML document: text where its root element should begin: \"text\"");
}

TEST(MgcDocument, FailureIsLoggedWithTheDocument) {
    // Must exist before the parse whose log records are counted.
    common::log::Capture cap;
    auto r = MGC::parse(std::string_view{});
    ASSERT_FALSE(r.ok());
    // Two spaces stand before error because the frame holds the empty document between them.
    EXPECT_EQ(r.error().message.rfind("Fail to parse MulticastGatewayConfiguration  error :", 0), 0u) << r.error().message;
    auto recs = cap.records();
    // One failure gives exactly one record; a nested layer logging the same error again would
    // break this.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, common::log::Level::Error);
    EXPECT_EQ(recs[0].target, mgc_target);
    // The line where the document should have begun goes with it.
    EXPECT_EQ(recs[0].message, common::debug_quote(r.error().message) + " (line 1)");

    // Bytes that are not UTF-8 are shown as U+FFFD in the message.
    cap.clear();
    // The single byte 0xFF becomes the three bytes EF BF BD in the message, so the error text is
    // valid UTF-8 although the input is not.
    auto bad = MGC::parse(std::string_view("<a>\xff</a>"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message.rfind("Fail to parse MulticastGatewayConfiguration <a>\xEF\xBF\xBD</a> error :", 0), 0u);

    // A broken document of 1 MB, with line breaks that must not start log lines of their own:
    // the error keeps it whole, the one log line is escaped and cut to 4 KiB with the full length.
    cap.clear();
    // The loop appends opening tags that are never closed and stops at the first size of at least
    // 1048576 bytes, so the document is both too long for a log line and certain to fail.
    std::string big = "<MulticastGatewayConfiguration>";
    while (big.size() < (1u << 20)) big += "<MulticastSession serviceIdentifier='s'>\n";
    auto b = MGC::parse(big);
    ASSERT_FALSE(b.ok());
    // The returned error is not shortened: it must begin with the entire document, unlike the log
    // record checked next.
    EXPECT_EQ(b.error().message.rfind("Fail to parse MulticastGatewayConfiguration " + big + " error :", 0), 0u);
    recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    // The limit holds for the whole log message, including the length and the reason placed after
    // the cut.
    EXPECT_LE(recs[0].message.size(), 4096u);
    EXPECT_EQ(recs[0].message.find('\n'), std::string::npos);
    // Past the cut: the full length, then the reason, which the cut document would hide.
    const std::string reason = b.error().message.substr(b.error().message.rfind(" error :") + 8);
    // The reason is cut out after the last " error :", a marker of 8 characters. The count in
    // parentheses is the size of the full error message, not of the document or of the shortened
    // text.
    EXPECT_NE(recs[0].message.find("(" + std::to_string(b.error().message.size()) + " bytes) error :" +
                                   common::debug_quote(reason)),
              std::string::npos)
        << recs[0].message.substr(3800);
}

// The input has its reporting element before xsi_type, validUntil before validityPeriod and a bare
// profiles attribute, so the output shows that the writer follows the record's order and naming.
TEST(MgcDocument, ToXmlWritesNamespacesAndOrder) {
    auto m = read(doc("<MulticastGatewaySessionReporting><ReportingLocator period='PT10S' randomDelay='3'>r</ReportingLocator>"
                      "</MulticastGatewaySessionReporting><xsi_type>T</xsi_type>",
                      " validUntil='u' validityPeriod='P1D' profiles='p'"));
    auto x = m.to_xml(0);
    ASSERT_TRUE(x.ok());
    // Indent 0 puts everything on one line. The defaults appear too, and profiles gains its
    // phase3: prefix, which the declaration in the same tag covers.
    EXPECT_EQ(*x,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MulticastGatewayConfiguration "
              "xmlns=\"urn:dvb:metadata:MulticastSessionConfiguration:2024\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ext=\"urn:dvb:metadata:Extensibility:2024\" "
              "xmlns:mpeg7=\"urn:mpeg:mpeg7:schema:2001\" "
              "xmlns:phase3=\"urn:dvb:metadata:MulticastSessionConfiguration:Extensions:Phase3\" ext:schemaVersion=\"3\" "
              "validityPeriod=\"P1D\" validUntil=\"u\" phase3:profiles=\"p\"><xsi_type>T</xsi_type>"
              "<MulticastGatewaySessionReporting><ReportingLocator period=\"PT10S\" randomDelay=\"3\">r</ReportingLocator>"
              "</MulticastGatewaySessionReporting></MulticastGatewayConfiguration>");
    auto indented = m.to_xml(2);
    ASSERT_TRUE(indented.ok());
    // Each level adds two spaces, giving two before a child of the root and four before a
    // grandchild. An element holding only text stays on one line.
    EXPECT_NE(indented->find("\n  <xsi_type>T</xsi_type>\n  <MulticastGatewaySessionReporting>\n    <ReportingLocator"),
              std::string::npos)
        << *indented;
}

// ---------------------------------------------------------------------------------------------
// Gateway configuration transport session.

TEST(MgcTransportSession, ReadAndJson) {
    // The third endpoint comes after other elements and must still join the first two. The BitRate
    // inside Extension belongs to a skipped element, so it is not a duplicate of the real one.
    auto m = read(gts("xsi:type='x' serviceClass='urn:none' tags='a,b' transportSecurity='integrityAndAuthenticity'"
                      " phase3:profiles='p1 p2' unknown='u'",
                      kTP + ep_xml("1") + ep_xml("2") + kBR + "<ns:ObjectCarousel/>" + ep_xml("3") +
                          "<MulticastGatewayConfigurationMacro key='k'>v</MulticastGatewayConfigurationMacro>"
                          "<ext:Extension><BitRate/></ext:Extension>"));
    ASSERT_EQ(m.multicast_gateway_configuration_transport_session.size(), 1u);
    const auto& t = m.multicast_gateway_configuration_transport_session[0];
    EXPECT_FALSE(t.xsi_type);  // xsi:type arrives as "@type"
    EXPECT_EQ(t.profiles, "p1 p2");
    // Checked fatally because the next line indexes the third entry.
    ASSERT_EQ(t.endpoint_address.size(), 3u);
    EXPECT_EQ(t.endpoint_address[2].network_destination_group_address, "3");
    // Unknown attributes and elements are gone, and an empty ObjectCarousel still gives {} because
    // it was present. In the macro the text comes under `$value`, ahead of its key.
    EXPECT_EQ(json(t),
              R"({"@serviceClass":"urn:none","@tags":"a,b","@transportSecurity":"integrityAndAuthenticity",)"
              R"("@phase3:profiles":"p1 p2","TransportProtocol":{"@protocolIdentifier":)"
              R"("urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE","@protocolVersion":1},)"
              R"("EndpointAddress":[{"NetworkDestinationGroupAddress":"1","TransportDestinationPort":1},)"
              R"({"NetworkDestinationGroupAddress":"2","TransportDestinationPort":1},)"
              R"({"NetworkDestinationGroupAddress":"3","TransportDestinationPort":1}],"BitRate":{"@maximum":10},)"
              R"("ObjectCarousel":{},"MulticastGatewayConfigurationMacro":[{"$value":"v","@key":"k"}]})");

    // Here the attribute has no prefix, yet it fills the same field as phase3:profiles above.
    auto minimal = read(gts("profiles='p1 p2'", kReq));
    const auto& mt = minimal.multicast_gateway_configuration_transport_session[0];
    EXPECT_EQ(mt.profiles, "p1 p2");
    auto mj = json(mt);
    EXPECT_EQ(mj.find("@transportSecurity"), std::string::npos);
    // With its only optional attribute removed, the object must open directly with
    // TransportProtocol, with no stray comma. The expected beginning is 22 characters long, hence
    // the substr length.
    MulticastGatewayConfigurationTransportSession bare = mt;
    bare.profiles.reset();
    EXPECT_EQ(json(bare).substr(0, 22), R"({"TransportProtocol":{)");

    // A copy is independent.
    auto copy = t;
    // Shrinking one list and editing an element of another in the copy would show through in `t`
    // if the two shared storage.
    copy.endpoint_address.pop_back();
    copy.multicast_gateway_configuration_macro[0].value = "changed";
    EXPECT_EQ(t.endpoint_address.size(), 3u);
    EXPECT_EQ(t.multicast_gateway_configuration_macro[0].value, "v");
}

TEST(MgcTransportSession, Failures) {
    const std::string macro = "<MulticastGatewayConfigurationMacro key='k'>v</MulticastGatewayConfigurationMacro>";
    // When several required children are missing, one is named in the order protocol, endpoint,
    // bit rate: a lone protocol reports the endpoint. Enum texts are case-sensitive. In a macro, a
    // child element instead of text is unexpected, whereas one after text counts as a second
    // value.
    expect_reasons({
        {gts("", kTP + kBR), "missing field `EndpointAddress`"},
        {gts("", kEP), "missing field `TransportProtocol`"},
        {gts("", kTP), "missing field `EndpointAddress`"},
        {gts("", kTP + kEP), "missing field `BitRate`"},
        {gts("", kReq + kBR), "duplicate field `BitRate`"},
        {gts("", kReq + kTP), "duplicate field `TransportProtocol`"},
        {gts("profiles='a' phase3:profiles='a'", kReq), "duplicate field `@phase3:profiles`"},
        {gts("transportSecurity='Integrity'", kReq), "Fail to parse the enum"},
        {gts("transportSecurity=''", kReq), "Fail to parse the enum"},
        {gts("", kReq + "<ObjectCarousel/><ObjectCarousel/>"), "duplicate field `ObjectCarousel`"},
        {gts("", kReq + "<MulticastGatewayConfigurationMacro key='k'/>"), "missing field `$value`"},
        {gts("", kReq + "<MulticastGatewayConfigurationMacro>v</MulticastGatewayConfigurationMacro>"), "missing field `@key`"},
        {gts("", kReq + "<MulticastGatewayConfigurationMacro key='a' x:key='b'>v</MulticastGatewayConfigurationMacro>"),
         "duplicate field `@key`"},
        {gts("", kReq + "<MulticastGatewayConfigurationMacro key='k'><b/></MulticastGatewayConfigurationMacro>"),
         "unexpected `Event::Start(\"b\")`"},
        {gts("", kReq + "<MulticastGatewayConfigurationMacro key='k'>v<b/></MulticastGatewayConfigurationMacro>"),
         "duplicate field `$value`"},
        // Text among list items fails naming the list that is collecting (the first one started).
        {gts("", macro + "stray" + macro + kReq), "invalid type: string \"stray\", expected struct MacroDefinition"},
        {gts("", kReq + macro + "stray" + macro), "invalid type: string \"stray\", expected struct EndpointAddress"},
        {doc("<MulticastGatewayConfigurationTransportSession>" + kReq +
             "</MulticastGatewayConfigurationTransportSession>text"),
         "invalid type: string \"text\", expected struct MulticastGatewayConfigurationTransportSession"},
    });
    // The enum error does not say which text was refused. The rejected value goes to the log
    // instead, so this checks the record as well as the reason.
    common::log::Capture cap;
    EXPECT_EQ(reason(gts("transportSecurity='Integrity'", kReq)), "Fail to parse the enum");
    EXPECT_TRUE(cap.contains(common::log::Level::Error, "v=Integrity", "signalling::customserde"));
}

// Starts from values set in code, so it reaches fields the reader leaves empty, such as xsi_type.
TEST(MgcTransportSession, XmlWriter) {
    MulticastGatewayConfigurationTransportSession t;
    t.xsi_type = "X";
    t.transport_security = TransportSecurity::None;
    t.profiles = "p";
    // Aggregate order is identifier, then version.
    t.transport_protocol = {ProtocolIdentifier::RTP, 7};
    t.endpoint_address = {EndpointAddress{"s", "d", 1, 2}};
    // Average comes first, so {5, 6} means an average of 5 and a maximum of 6; swapping them would
    // still compile.
    t.bit_rate = {5, 6};
    // The value precedes the key here, although in XML the key is an attribute and is written
    // before the text.
    t.multicast_gateway_configuration_macro = {{"v&", "k"}};
    // write_element appends only the element to this buffer, whereas write_xml also puts the XML
    // declaration in front.
    common::record::XmlOut o(0);
    common::record::write_element(o, "MulticastGatewayConfigurationTransportSession", t);
    // The ampersand in the macro's text must leave as &amp;, or the result would not be
    // well-formed. An element without content closes itself, as BitRate does.
    EXPECT_EQ(o.buf,
              "<MulticastGatewayConfigurationTransportSession xsi:type=\"X\" transportSecurity=\"none\" "
              "phase3:profiles=\"p\"><TransportProtocol protocolIdentifier=\"urn:dvb:metadata:cs:"
              "MulticastTransportProtocolCS:2022:RTP\" protocolVersion=\"7\"/><EndpointAddress><NetworkSourceAddress>s"
              "</NetworkSourceAddress><NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress>"
              "<TransportDestinationPort>1</TransportDestinationPort><MediaTransportSessionIdentifier>2"
              "</MediaTransportSessionIdentifier></EndpointAddress><BitRate average=\"5\" maximum=\"6\"/>"
              "<MulticastGatewayConfigurationMacro key=\"k\">v&amp;</MulticastGatewayConfigurationMacro>"
              "</MulticastGatewayConfigurationTransportSession>");
}

// ---------------------------------------------------------------------------------------------
// Multicast session and presentation manifest locators.

TEST(MgcMulticastSession, ReadAndJson) {
    // A transport session stands between the two locators, so the locator list has to resume after
    // it.
    auto m = read(ms("serviceIdentifier='svc' contentPlaybackAvailabilityOffset='PT2S'",
                     "<PresentationManifestLocator manifestId='a' contentType='c' transportObjectURI=''> http://x/a.mpd "
                     "</PresentationManifestLocator>"
                     "<MulticastTransportSession " + kMtsAttrs + ">" + kReq + "</MulticastTransportSession>" +
                     "<PresentationManifestLocator manifestId='b' contentType='d' contentPlaybackPathPattern='p'/>"));
    ASSERT_EQ(m.multicast_session.size(), 1u);
    const auto& s = m.multicast_session[0];
    ASSERT_EQ(s.presentation_manifest_locator.size(), 2u);
    EXPECT_EQ(s.presentation_manifest_locator[0].transport_object_uri, "");
    // Blanks around element text are trimmed.
    EXPECT_EQ(s.presentation_manifest_locator[0].value, "http://x/a.mpd");
    // A locator without text has no value and is still valid, unlike a macro or a base URL, where
    // missing text is an error.
    EXPECT_FALSE(s.presentation_manifest_locator[1].value);
    EXPECT_EQ(s.multicast_transport_session.size(), 1u);
    // Only the beginning is compared, up to the opening of the transport session, whose own JSON
    // has a separate test.
    EXPECT_EQ(json(s).rfind(
                  R"({"@serviceIdentifier":"svc","@contentPlaybackAvailabilityOffset":"PT2S","PresentationManifestLocator":[)"
                  R"({"@manifestId":"a","@contentType":"c","@transportObjectURI":"","$value":"http://x/a.mpd"},)"
                  R"({"@manifestId":"b","@contentType":"d","@contentPlaybackPathPattern":"p"}],"MulticastTransportSession":[{)",
                  0),
              0u)
        << json(s);

    auto minimal = read(ms("serviceIdentifier='s'", "<PresentationManifestLocator manifestId='m' contentType='c'>u"
                                                    "</PresentationManifestLocator>"));
    // A session without transport sessions writes no key for them rather than an empty list.
    EXPECT_EQ(json(minimal.multicast_session[0]),
              R"({"@serviceIdentifier":"s","PresentationManifestLocator":[{"@manifestId":"m","@contentType":"c","$value":"u"}]})");

    auto x = common::record::write_xml(minimal.multicast_session[0], "MulticastSession");
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(*x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MulticastSession serviceIdentifier=\"s\">"
                  "<PresentationManifestLocator manifestId=\"m\" contentType=\"c\">u</PresentationManifestLocator>"
                  "</MulticastSession>");
}

TEST(MgcMulticastSession, Failures) {
    const std::string rep = "<MulticastGatewaySessionReporting><ReportingLocator period='PT1S' randomDelay='0'>r"
                            "</ReportingLocator></MulticastGatewaySessionReporting>";
    // Attributes are reported before children: with both missing, the session names its
    // identifier, not the locator. A second reporting element is a duplicate inside a session,
    // whereas the document root keeps a list of them.
    expect_reasons({
        {ms("serviceIdentifier='s'", ""), "missing field `PresentationManifestLocator`"},
        {ms("", ""), "missing field `@serviceIdentifier`"},
        {ms("", kPML), "missing field `@serviceIdentifier`"},
        {ms("serviceIdentifier='s' contentPlaybackAvailabilityOffset='2s'", kPML), "Fail to parse duration"},
        {ms("serviceIdentifier='s'", "<PresentationManifestLocator manifestId='m'/>"), "missing field `@contentType`"},
        {ms("serviceIdentifier='s'", "<PresentationManifestLocator contentType='m'/>"), "missing field `@manifestId`"},
        {ms("serviceIdentifier='s'", "<PresentationManifestLocator manifestId='m' a:manifestId='n' contentType='c'/>"),
         "duplicate field `@manifestId`"},
        {ms("serviceIdentifier='s'", kPML + rep + rep), "duplicate field `MulticastGatewaySessionReporting`"},
        {ms("serviceIdentifier='s'", "<PresentationManifestLocator manifestId='m' contentType='c'><a/></PresentationManifestLocator>"),
         "unexpected `Event::Start(\"a\")`"},
        {ms("serviceIdentifier='s'", kPML + "junk" + kPML), "invalid type: string \"junk\", expected struct PresentationManifestLocator"},
    });
}

// ---------------------------------------------------------------------------------------------
// Multicast transport session and service components.

TEST(MgcMulticastTransportSession, ReadAndJson) {
    // The start attribute is kept as plain text, so "not a date" passes, while duration has to be
    // a valid duration. The two component identifiers surround an endpoint, so two lists are being
    // filled in turn.
    auto m = read(mts("id='t' sessionIdleTimeout='0' start='not a date' duration='PT1M30S' contentIngestMethod=''"
                      " transmissionMode='m' profiles='a b' transportSecurity='integrity'",
                      kTP + ep_xml("1") + ep_xml("2") + kBR +
                          "<ServiceComponentIdentifier xsi:type='DASHComponentIdentifierType' manifestIdRef='m'"
                          " adaptationSetIdentifier='2'/>" +
                          ep_xml("3") + "<ServiceComponentIdentifier type='Custom' manifestIdRef='n' other='o'><x/></ServiceComponentIdentifier>"));
    const auto& t = m.multicast_session.at(0).multicast_transport_session.at(0);
    // The third endpoint arrived after a component identifier and must not start a new list or be
    // lost.
    ASSERT_EQ(t.endpoint_address.size(), 3u);
    EXPECT_EQ(t.endpoint_address[2].network_destination_group_address, "3");
    ASSERT_EQ(t.service_component_identifier.size(), 2u);
    // A component's type may be written as xsi:type or plain type and comes out as `@xsi:type`
    // either way. The other attribute and the child x of the second component are dropped, and
    // adaptationSetIdentifier turns from text into the number 2.
    EXPECT_EQ(json(t),
              R"({"@id":"t","@start":"not a date","@duration":"PT1M30S","@contentIngestMethod":"","@transmissionMode":"m",)"
              R"("@transportSecurity":"integrity","@phase3:profiles":"a b","@sessionIdleTimeout":0,)"
              R"("TransportProtocol":{"@protocolIdentifier":"urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE",)"
              R"("@protocolVersion":1},"EndpointAddress":[{"NetworkDestinationGroupAddress":"1","TransportDestinationPort":1},)"
              R"({"NetworkDestinationGroupAddress":"2","TransportDestinationPort":1},{"NetworkDestinationGroupAddress":"3",)"
              R"("TransportDestinationPort":1}],"BitRate":{"@maximum":10},"ServiceComponentIdentifier":[)"
              R"({"@xsi:type":"DASHComponentIdentifierType","@manifestIdRef":"m","@adaptationSetIdentifier":2},)"
              R"({"@xsi:type":"Custom","@manifestIdRef":"n"}]})");

    // Only the required parts are present, so the checks at both ends of the JSON show that
    // optional fields leave nothing behind.
    auto minimal = read(mts(kMtsAttrs, kReq));
    auto mj = json(minimal.multicast_session[0].multicast_transport_session[0]);
    // The first 60 characters cover both attributes and the opening of the first child.
    EXPECT_EQ(mj.substr(0, 60), R"({"@id":"t","@sessionIdleTimeout":0,"TransportProtocol":{"@pr)");
    EXPECT_NE(mj.find(R"(,"EndpointAddress":[)"), std::string::npos);
    // BitRate has to be the last key, with both closing braces right after it: 26 characters, and
    // no empty component list following.
    EXPECT_EQ(mj.substr(mj.size() - 26), R"("BitRate":{"@maximum":10}})");

    auto x = common::record::write_xml(t, "MulticastTransportSession");
    ASSERT_TRUE(x.ok());
    // The attributes follow the record's order and not the input's, so sessionIdleTimeout moves
    // from second place to last. The free-form start text survives unchanged.
    EXPECT_NE(x->find("<MulticastTransportSession id=\"t\" start=\"not a date\" duration=\"PT1M30S\" contentIngestMethod=\"\" "
                      "transmissionMode=\"m\" transportSecurity=\"integrity\" phase3:profiles=\"a b\" sessionIdleTimeout=\"0\">"
                      "<TransportProtocol "),
              std::string::npos)
        << *x;
    EXPECT_NE(x->find("<BitRate maximum=\"10\"/><ServiceComponentIdentifier xsi:type=\"DASHComponentIdentifierType\" "
                      "manifestIdRef=\"m\" adaptationSetIdentifier=\"2\"/>"),
              std::string::npos);
}

TEST(MgcMulticastTransportSession, Failures) {
    const std::string sci = "<ServiceComponentIdentifier xsi:type='t' manifestIdRef='m'/>";
    // A missing identifier is reported even though the bit rate is missing too, since attributes
    // are checked first. The unprefixed type and xsi:type are one field and collide. In the last
    // case the component list starts before the endpoints, so stray text is reported against
    // ServiceComponentIdentifier.
    expect_reasons({
        {mts(kMtsAttrs, kTP + kBR), "missing field `EndpointAddress`"},
        {mts("sessionIdleTimeout='0'", kTP + kEP), "missing field `@id`"},
        {mts("id='t'", kReq), "missing field `@sessionIdleTimeout`"},
        {mts(kMtsAttrs, kEP + kBR), "missing field `TransportProtocol`"},
        {mts(kMtsAttrs, kTP), "missing field `EndpointAddress`"},
        {mts(kMtsAttrs, kTP + kEP), "missing field `BitRate`"},
        {mts("id='t' sessionIdleTimeout='-1'", kReq), "invalid type: string \"-1\", expected u64"},
        {mts("id='t' sessionIdleTimeout='x'", kReq), "invalid type: string \"x\", expected u64"},
        {mts(kMtsAttrs + " duration='1 hour'", kReq), "Fail to parse duration"},
        {mts(kMtsAttrs + " transportSecurity=''", kReq), "Fail to parse the enum"},
        {mts(kMtsAttrs + " profiles='a' phase3:profiles='b'", kReq), "duplicate field `@phase3:profiles`"},
        {mts(kMtsAttrs, kReq + kTP), "duplicate field `TransportProtocol`"},
        {mts(kMtsAttrs, kReq + "<ObjectCarousel/><ObjectCarousel/>"), "duplicate field `ObjectCarousel`"},
        {mts(kMtsAttrs, kReq + "<ServiceComponentIdentifier xsi:type='t'/>"), "missing field `@manifestIdRef`"},
        {mts(kMtsAttrs, kReq + "<ServiceComponentIdentifier/>"), "missing field `@xsi:type`"},
        {mts(kMtsAttrs, kReq + "<ServiceComponentIdentifier manifestIdRef='m'/>"), "missing field `@xsi:type`"},
        {mts(kMtsAttrs, kReq + "<ServiceComponentIdentifier xsi:type='a' type='b' manifestIdRef='m'/>"),
         "duplicate field `@xsi:type`"},
        {mts(kMtsAttrs, kReq + "<ServiceComponentIdentifier xsi:type='a' manifestIdRef='m' adaptationSetIdentifier='two'/>"),
         "invalid type: string \"two\", expected u64"},
        {mts(kMtsAttrs, sci + "x" + sci + kReq), "invalid type: string \"x\", expected struct ServiceComponentIdentifier"},
    });
}

// ---------------------------------------------------------------------------------------------
// Transport protocol, transport security, bit rate.

TEST(MgcProtocolAndBitRate, EnumTextsAndNumbers) {
    // The order must match the enumerators of ProtocolIdentifier, because the loop casts the index
    // to the enum. A new protocol belongs at the same position in both.
    const char* urns[] = {
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE", "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:ROUTE",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:NORM", "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:MSync",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:RTP"};
    for (int i = 0; i < 5; ++i) {
        // 4294967295 and 18446744073709551615 are the largest 32-bit and 64-bit unsigned values,
        // so both fields are tested at their upper limit. The unit attribute and the Child element
        // are unknown and ignored.
        auto m = read(gts("", std::string("<TransportProtocol protocolIdentifier='") + urns[i] +
                                  "' protocolVersion='4294967295' unit='x'><Child/></TransportProtocol>" +
                                  kEP + "<BitRate maximum='18446744073709551615' average='20'/>"));
        const auto& t = m.multicast_gateway_configuration_transport_session.at(0);
        EXPECT_EQ(t.transport_protocol.protocol_identifier, static_cast<ProtocolIdentifier>(i));
        // Writing must give back exactly the text that was read, so the mapping is checked in both
        // directions.
        EXPECT_EQ(json(t.transport_protocol),
                  std::string(R"({"@protocolIdentifier":")") + urns[i] + R"(","@protocolVersion":4294967295})");
        // Average is written before maximum although the input has them the other way round.
        EXPECT_EQ(json(t.bit_rate), R"({"@average":20,"@maximum":18446744073709551615})");
    }
    auto only_max = read(gts("", kTP + kEP + "<BitRate maximum='1'/>"));
    EXPECT_EQ(json(only_max.multicast_gateway_configuration_transport_session[0].bit_rate), R"({"@maximum":1})");

    // Endpoint and bit rate stay valid, so any failure comes from the protocol element being
    // varied.
    auto tp = [](const std::string& attrs) { return gts("", "<TransportProtocol " + attrs + "/>" + kEP + kBR); };
    // The identifier is compared as a whole: another year, upper-case URN or a trailing blank is
    // refused, so attribute text is not trimmed as element text is. 4294967296 is one past the
    // 32-bit range. An average given as an empty text is an error, not an absent value.
    expect_reasons({
        {tp("protocolIdentifier='urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:NORM' protocolVersion='1'"),
         "Fail to parse the enum"},
        {tp("protocolIdentifier='URN:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE' protocolVersion='1'"),
         "Fail to parse the enum"},
        {tp("protocolIdentifier='urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE ' protocolVersion='1'"),
         "Fail to parse the enum"},
        {tp("protocolIdentifier='urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE' protocolVersion='4294967296'"),
         "invalid type: string \"4294967296\", expected u32"},
        {tp("protocolIdentifier='urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE' protocolVersion='-1'"),
         "invalid type: string \"-1\", expected u32"},
        {tp(""), "missing field `@protocolIdentifier`"},
        {tp("protocolVersion='1'"), "missing field `@protocolIdentifier`"},
        {tp("protocolIdentifier='urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE'"), "missing field `@protocolVersion`"},
        {gts("", kTP + kEP + "<BitRate average='1'/>"), "missing field `@maximum`"},
        {gts("", kTP + kEP + "<BitRate maximum='1' average=''/>"), "invalid type: string \"\", expected u64"},
        {gts("", kTP + kEP + "<BitRate maximum='1' x:maximum='2'/>"), "duplicate field `@maximum`"},
    });
}

// ---------------------------------------------------------------------------------------------
// FEC and unicast repair.

TEST(MgcRepair, ReadJsonAndFailures) {
    // Text before any list has started, such as "skipped", is ignored. The second parameter set
    // has its endpoints on both sides of the scheme identifier, and the base URLs are separated by
    // an unknown element.
    auto m = read(gts("", kReq +
                              "<ForwardErrorCorrectionParameters><ns:SchemeIdentifier>urn:fec</ns:SchemeIdentifier>"
                              "<OverheadPercentage>5</OverheadPercentage></ForwardErrorCorrectionParameters>"
                              "<ForwardErrorCorrectionParameters>skipped" + ep_xml("a") +
                              "<SchemeIdentifier></SchemeIdentifier>" + ep_xml("b") +
                              "<OverheadPercentage>0</OverheadPercentage></ForwardErrorCorrectionParameters>"
                              "<UnicastRepairParameters transportObjectReceptionTimeout='9' transportObjectBaseURI='u'>"
                              "<BaseURL relativeWeight='2'>repair-a</BaseURL><Other/><BaseURL>repair-b</BaseURL>"
                              "</UnicastRepairParameters>"));
    const auto& t = m.multicast_gateway_configuration_transport_session.at(0);
    ASSERT_EQ(t.forward_error_correction_parameters.size(), 2u);
    // No endpoint was given and none is written, so for error correction the list is optional,
    // unlike in the transport session around it.
    EXPECT_EQ(json(t.forward_error_correction_parameters[0]), R"({"SchemeIdentifier":"urn:fec","OverheadPercentage":5})");
    const auto& f2 = t.forward_error_correction_parameters[1];
    // An empty element counts as present and satisfies the required field.
    EXPECT_EQ(f2.scheme_identifier, "");
    ASSERT_EQ(f2.endpoint_address.size(), 2u);
    EXPECT_EQ(f2.endpoint_address[1].network_destination_group_address, "b");
    // The dereference relies on the element having been read above. A URL without a weight simply
    // lacks the key; no default weight is written.
    EXPECT_EQ(json(*t.unicast_repair_parameters),
              R"({"@transportObjectBaseURI":"u","@transportObjectReceptionTimeout":9,"BaseURL":[)"
              R"({"$value":"repair-a","@relativeWeight":2},{"$value":"repair-b"}]})");

    auto x = common::record::write_xml(*t.unicast_repair_parameters, "UnicastRepairParameters");
    ASSERT_TRUE(x.ok());
    // The base URI attribute moves ahead of the timeout, following the record's order.
    EXPECT_EQ(*x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><UnicastRepairParameters transportObjectBaseURI=\"u\" "
                  "transportObjectReceptionTimeout=\"9\"><BaseURL relativeWeight=\"2\">repair-a</BaseURL>"
                  "<BaseURL>repair-b</BaseURL></UnicastRepairParameters>");

    // The required children come first and are complete, so the error can only concern the
    // parameters passed in.
    auto fec = [](const std::string& inner) {
        return gts("", kReq + "<ForwardErrorCorrectionParameters>" + inner + "</ForwardErrorCorrectionParameters>");
    };
    auto urp = [](const std::string& attrs, const std::string& inner) {
        return gts("", kReq + "<UnicastRepairParameters " + attrs + ">" + inner + "</UnicastRepairParameters>");
    };
    // The overhead must be a whole, non-negative number, so 5.5 and -1 both fail as u64. The last
    // case puts the parameters before the endpoints on purpose: were the endpoint list started
    // first, the stray text would be reported against EndpointAddress.
    expect_reasons({
        {fec("<SchemeIdentifier>s</SchemeIdentifier>"), "missing field `OverheadPercentage`"},
        {fec(""), "missing field `SchemeIdentifier`"},
        {fec("<SchemeIdentifier>s</SchemeIdentifier><OverheadPercentage>5.5</OverheadPercentage>"),
         "invalid type: string \"5.5\", expected u64"},
        {fec("<SchemeIdentifier>s</SchemeIdentifier><OverheadPercentage>-1</OverheadPercentage>"),
         "invalid type: string \"-1\", expected u64"},
        {fec("<SchemeIdentifier>s</SchemeIdentifier><SchemeIdentifier>t</SchemeIdentifier>"), "duplicate field `SchemeIdentifier`"},
        {urp("", ""), "missing field `@transportObjectReceptionTimeout`"},
        {urp("transportObjectReceptionTimeout='1'", "<BaseURL relativeWeight='1'/>"), "missing field `$value`"},
        {urp("transportObjectReceptionTimeout='1'", "<BaseURL relativeWeight='1' a:relativeWeight='2'>u</BaseURL>"),
         "duplicate field `@relativeWeight`"},
        {urp("transportObjectReceptionTimeout='1'", "<BaseURL><b/></BaseURL>"), "unexpected `Event::Start(\"b\")`"},
        {urp("transportObjectReceptionTimeout='1'", "<BaseURL>u</BaseURL>x<BaseURL>v</BaseURL>"),
         "invalid type: string \"x\", expected struct WeightedURI"},
        {gts("", "<ForwardErrorCorrectionParameters><SchemeIdentifier>s</SchemeIdentifier><OverheadPercentage>1"
                  "</OverheadPercentage></ForwardErrorCorrectionParameters>t<ForwardErrorCorrectionParameters/>" + kReq),
         "invalid type: string \"t\", expected struct ForwardErrorCorrectionParameters"},
    });
}

// ---------------------------------------------------------------------------------------------
// Object carousels.

TEST(MgcCarousel, ReadJsonAndFailures) {
    // Wraps a carousel for a gateway configuration transport session. The multicast session's
    // carousel, read further down, accepts fewer attributes.
    auto carousel = [](const std::string& attrs, const std::string& inner) {
        return gts("", kReq + "<ObjectCarousel " + attrs + ">" + inner + "</ObjectCarousel>");
    };
    // Mixes what must be ignored (leading text, priority, content inside PresentationManifests, an
    // unknown element) with what must be kept. The two manifests are separated, and InitSegments
    // comes last with a prefix.
    auto m = read(carousel("aggregateTransportSize='18446744073709551615' priority='1' xsi:type='t'",
                           "lead text<PresentationManifests targetAcquisitionLatency='PT2S' serviceIdRef='s1' x='y'>t<z/>"
                           "</PresentationManifests><ResourceLocator compressionPreferred='1'> a.mpd </ResourceLocator>"
                           "<Unknown/><PresentationManifests transportSessionIdRef='t2' compressionPreferred='false'/>"
                           "<ns:InitSegments/>"));
    const auto& oc = *m.multicast_gateway_configuration_transport_session.at(0).object_carousel;
    // As on other elements here, the xsi:type attribute does not fill this field.
    EXPECT_FALSE(oc.xsi_type);
    // Output is grouped by kind in a fixed order, so InitSegments precedes ResourceLocator
    // although it was read later. The boolean 1 becomes true, and an InitSegments without
    // attributes is kept as {}.
    EXPECT_EQ(json(oc),
              R"({"@aggregateTransportSize":18446744073709551615,"PresentationManifests":[)"
              R"({"@targetAcquisitionLatency":"PT2S","@serviceIdRef":"s1"},)"
              R"({"@compressionPreferred":false,"@transportSessionIdRef":"t2"}],"InitSegments":[{}],)"
              R"("ResourceLocator":[{"@compressionPreferred":true,"$value":"a.mpd"}]})");

    // The carousel of a multicast transport session.
    auto mt = read(mts(kMtsAttrs, kReq + "<ObjectCarousel aggregateContentSize='+7'><ResourceLocator revalidationPeriod='PT36H'"
                                         " targetAcquisitionLatency='P1D'>r</ResourceLocator><PresentationManifests "
                                         "serviceIdRef='ignored'/></ObjectCarousel>"));
    const auto& oc2 = *mt.multicast_session[0].multicast_transport_session[0].object_carousel;
    // In this carousel serviceIdRef is not a known attribute, so the manifest comes out as {}
    // where the other kind would keep the reference. A leading plus is accepted, so +7 reads as 7.
    EXPECT_EQ(json(oc2), R"({"@aggregateContentSize":7,"PresentationManifests":[{}],"ResourceLocator":[)"
                         R"({"@targetAcquisitionLatency":"P1D","@revalidationPeriod":"PT36H","$value":"r"}]})");
    auto x = common::record::write_xml(oc2, "ObjectCarousel");
    ASSERT_TRUE(x.ok());
    // The durations keep their original text: PT36H is not rewritten as days and hours. The
    // manifest stays as an empty element, since dropping it would change the list.
    EXPECT_EQ(*x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ObjectCarousel aggregateContentSize=\"7\">"
                  "<PresentationManifests/><ResourceLocator targetAcquisitionLatency=\"P1D\" revalidationPeriod=\"PT36H\">r"
                  "</ResourceLocator></ObjectCarousel>");

    // 18446744073709551616 is one past the 64-bit range, and a blank before a number is refused.
    // Text of blanks alone trims to nothing and counts as a missing value. Text after an item
    // fails, though the same text before the first one is skipped.
    expect_reasons({
        {carousel("aggregateTransportSize='18446744073709551616'", ""),
         "invalid type: string \"18446744073709551616\", expected u64"},
        {carousel("aggregateTransportSize='-1'", ""), "invalid type: string \"-1\", expected u64"},
        {carousel("aggregateTransportSize=' 5'", ""), "invalid type: string \" 5\", expected u64"},
        {carousel("aggregateTransportSize='1' a:aggregateTransportSize='2'", ""), "duplicate field `@aggregateTransportSize`"},
        {carousel("", "<ResourceLocator compressionPreferred='yes'>a</ResourceLocator>"),
         "invalid type: string \"yes\", expected a boolean"},
        {carousel("", "<PresentationManifests compressionPreferred=''/>"), "invalid type: string \"\", expected a boolean"},
        {carousel("", "<InitSegments targetAcquisitionLatency='2s'/>"), "Fail to parse duration"},
        {carousel("", "<ResourceLocator>  </ResourceLocator>"), "missing field `$value`"},
        {carousel("", "<PresentationManifests/>after"),
         "invalid type: string \"after\", expected struct ReferencingCarouselMediaPresentationResource"},
        {carousel("", "<ResourceLocator>a</ResourceLocator>after"),
         "invalid type: string \"after\", expected struct CarouselResourceLocator"},
    });
}

// ---------------------------------------------------------------------------------------------
// Session reporting.

TEST(MgcReporting, ReadJsonAndFailures) {
    // Places the reporting element directly under the root, where it is one item of a list.
    auto rep = [](const std::string& inner) {
        return doc("<MulticastGatewaySessionReporting>" + inner + "</MulticastGatewaySessionReporting>");
    };
    // The leading text is skipped since no locator has been read yet. Between the locators only an
    // element may stand, because text there would be taken for a list item.
    auto m = read(rep("text<ReportingLocator period='PT10M' randomDelay='30' proportion='0.5' other='x'> report-a </ReportingLocator>"
                      "<Other/><ReportingLocator period='PT36H' randomDelay='0' reportSessionRunningEvents='1'>b"
                      "</ReportingLocator>"));
    ASSERT_EQ(m.multicast_gateway_session_reporting.size(), 1u);
    // Proportion is optional and is written first when present. The flag given as 1 comes out as
    // true, and the locator text is trimmed.
    EXPECT_EQ(json(m.multicast_gateway_session_reporting[0]),
              R"({"ReportingLocator":[{"@proportion":0.5,"@period":"PT10M","@randomDelay":30,"$value":"report-a"},)"
              R"({"@period":"PT36H","@randomDelay":0,"@reportSessionRunningEvents":true,"$value":"b"}]})");
    auto x = common::record::write_xml(m.multicast_gateway_session_reporting[0], "MulticastGatewaySessionReporting");
    ASSERT_TRUE(x.ok());
    // The flag is written as true and not as the 1 it was read from, so numeric booleans do not
    // survive a round trip as text.
    EXPECT_EQ(*x, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MulticastGatewaySessionReporting><ReportingLocator "
                  "proportion=\"0.5\" period=\"PT10M\" randomDelay=\"30\">report-a</ReportingLocator><ReportingLocator "
                  "period=\"PT36H\" randomDelay=\"0\" reportSessionRunningEvents=\"true\">b</ReportingLocator>"
                  "</MulticastGatewaySessionReporting>");

    // At least one locator is required. Within a locator the attributes are checked before the
    // text: with only a period given, randomDelay is reported and not the missing value. The last
    // case shows that the same rule holds for reporting inside a multicast session.
    expect_reasons({
        {rep(""), "missing field `ReportingLocator`"},
        {rep("<ReportingLocator randomDelay='1'>r</ReportingLocator>"), "missing field `@period`"},
        {rep("<ReportingLocator period='PT1H'/>"), "missing field `@randomDelay`"},
        {rep("<ReportingLocator period='PT1H' randomDelay='0'/>"), "missing field `$value`"},
        {rep("<ReportingLocator period='10' randomDelay='0'>r</ReportingLocator>"), "Fail to parse duration"},
        {rep("<ReportingLocator period='PT1H' randomDelay='0' reportSessionRunningEvents='yes'>r</ReportingLocator>"),
         "invalid type: string \"yes\", expected a boolean"},
        {rep("<ReportingLocator period='PT1H' randomDelay='0' proportion='half'>r</ReportingLocator>"),
         "invalid type: string \"half\", expected f64"},
        {rep("<ReportingLocator period='PT1H' a:period='PT1H' randomDelay='0'>r</ReportingLocator>"), "duplicate field `@period`"},
        {rep("<ReportingLocator period='PT1H' randomDelay='0'>r<c/></ReportingLocator>"), "duplicate field `$value`"},
        {rep("<ReportingLocator period='PT1H' randomDelay='0'><c/></ReportingLocator>"), "unexpected `Event::Start(\"c\")`"},
        {ms("serviceIdentifier='s'", kPML + "<MulticastGatewaySessionReporting/>"), "missing field `ReportingLocator`"},
    });
}

TEST(MgcDocument, EmptyPrefixDeclarationsAreWrittenWithTheirNamespaces) {
    // Namespaces in XML 1.0 does not allow a prefix to be bound to an empty name, so declarations
    // like these cannot be written back as they stand. The configuration type is passed as the
    // template argument, with the document and the JSON name of one of its declarations.
    signalling::testing::expect_empty_prefixes_written_declared<MGC>(
        "<MulticastGatewayConfiguration xmlns:xsi='' xmlns:ext='' xmlns:mpeg7='' xmlns:phase3=''/>", "@xmlns:phase3");
}

}  // namespace
