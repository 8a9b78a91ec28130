// Network and service information files: reading (with the delivery parameters), JSON and XML
// forms, and the lookups by tuning parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/networkinformationfile.hpp"
#include "signalling/src/dvbnip/serviceinformationfile.hpp"
#include "signalling/src/others/tuneparam.hpp"
#include "signalling/tests/document_testkit.hpp"

namespace {

using namespace signalling::dvbnip;
using NIF = NetworkInformationFile;
using SIF = ServiceInformationFile;

// Strings at namespace scope are initialised in the order they are written, so this has to stay
// above kHead, which is built from it.
const std::string kVersion = "<VersionUpdate>2025-01-10T11:36:58Z</VersionUpdate>";
const std::string kHead = kVersion + "<NIFType>Physical Network</NIFType>";
// A complete delivery element that the tests vary by replacing text inside it. Values such as
// 1222616, 0.20, 8PSK and vertical are searched for literally, so changing one here means changing
// the cases that look for it.
const std::string kS2 =
    "<DVBS2_NIPDeliveryParameters><Frequency>1222616</Frequency><Polarization>vertical</Polarization>"
    "<Modulation_Type>8PSK</Modulation_Type><Roll_off>0.20</Roll_off><SymbolRate>27500</SymbolRate><FEC>3/4</FEC>"
    "<input_stream_identifier>0</input_stream_identifier></DVBS2_NIPDeliveryParameters>";
// What a NIPStream holds besides its delivery parameters. Cases that need a missing or
// out-of-range id pass their own text to stream() instead.
const std::string kStreamIds =
    "<LinkLayerFormat>TS</LinkLayerFormat><NIPStreamProviderName>S</NIPStreamProviderName>"
    "<NIPCarrierID>7600</NIPCarrierID><NIPLinkID>0</NIPLinkID><NIPServiceID>17702</NIPServiceID>";

// The text is joined without any check, so a case can pass no delivery element, two of them, or
// plain text and see what the reader makes of it.
std::string stream(const std::string& delivery, const std::string& ids = kStreamIds) {
    return "<NIPStream>" + ids + delivery + "</NIPStream>";
}
// `extra` follows NIPNetworkID, so whatever a case adds comes after the four required members.
// Passing a second NetworkType there is how the duplicate case is made.
std::string network(const std::string& extra, std::uint16_t id = 1) {
    return "<NetworkType>Satellite</NetworkType><NetworkName>N</NetworkName><NIPNetworkProviderName>P</NIPNetworkProviderName>"
           "<NIPNetworkID>" + std::to_string(id) + "</NIPNetworkID>" + extra;
}
// `attrs` is put directly behind the element name, so a non-empty value has to begin with a space.
std::string nif(const std::string& body, const std::string& attrs = "") {
    return "<NetworkInformationFile" + attrs + ">" + body + "</NetworkInformationFile>";
}
// A NIF whose actual network holds `extra` (streams, satellite position, ...).
std::string nif_net(const std::string& extra) { return nif(kHead + "<ActualBroadcastNetwork>" + network(extra) + "</ActualBroadcastNetwork>"); }
// A NIF with one stream carrying `delivery`.
std::string nif_dp(const std::string& delivery) { return nif_net(stream(delivery)); }

// The four ids have different values, so an id read into the wrong member shows up in the expected
// JSON.
const std::string kMedia =
    "<NIPNetworkID>1</NIPNetworkID><NIPCarrierID>2</NIPCarrierID><NIPLinkID>3</NIPLinkID><NIPServiceID>4</NIPServiceID>";
// The version and provider name are already supplied, so a case only adds streams. As with nif(),
// `attrs` needs its own leading space.
std::string sif(const std::string& body, const std::string& attrs = "") {
    return "<ServiceInformationFile" + attrs + "><VersionUpdate>2025-01-10T11:36:58Z</VersionUpdate>"
           "<NIPNetworkProviderName>P</NIPNetworkProviderName>" + body + "</ServiceInformationFile>";
}
// An empty `media` still writes the BroadcastMedia element, which the reader accepts as present
// but empty. Leaving the element out altogether is a different case and is refused.
std::string media_stream(const std::string& media, const std::string& ids = kMedia) {
    return "<BroadcastMediaStream>" + ids + "<BroadcastMedia>" + media + "</BroadcastMedia></BroadcastMediaStream>";
}

using signalling::testing::read;
// Yields "OK" for a document that is read, otherwise only the cause, without the quoted document
// that the full error message carries. This keeps the expected strings in the tables short.
std::string nif_reason(const std::string& d) { return signalling::testing::reason<NIF>(d, "NetworkInformationFile"); }
std::string sif_reason(const std::string& d) { return signalling::testing::reason<SIF>(d, "SIF"); }

// The JSON of the first stream's delivery parameters ("$value" of the NIPStream).
std::string delivery_json(const std::string& delivery) {
    // Failures come back as text marked "ERR:", so one table can hold good and bad delivery
    // elements side by side.
    auto r = NIF::parse(nif_dp(delivery));
    if (!r.ok()) return "ERR:" + nif_reason(nif_dp(delivery));
    auto j = r->to_json();
    // The key with its quotes and colon is 9 characters long, which is the 9 added to `at` below
    // to land on the value's first brace.
    auto at = j.find(R"("$value":)");
    // The last "}]}" closes the stream, the stream list and the network, in that order. For
    // {"OtherDeliveryParameters":{}} followed by }]} the cut falls on the stream's own brace, so
    // the value keeps both of its closing braces. This relies on the document having a single
    // stream.
    return at == std::string::npos ? j : j.substr(at + 9, j.rfind("}]}") - at - 9);  // up to the stream's end
}

// One table row. `doc` is a whole document in the reader tables but only a delivery element in the
// DeliveryParameters table, and `want` is either the failure cause or the expected JSON.
struct NsCase {
    std::string doc;
    std::string want;
};

// ---------------------------------------------------------------------------------------------
// Network information file.

TEST(NifReader, DocumentStructure) {
    // The same network is used on both sides of NIFType: items of a list need not be adjacent, and
    // two networks with the same id are both kept.
    const std::string other = "<OtherBroadcastNetwork>" + network("", 2) + "</OtherBroadcastNetwork>";
    auto two = read<NIF>(nif(kVersion + "<ActualBroadcastNetwork>" + network("") + "</ActualBroadcastNetwork>" + other +
                             "<NIFType>Commercial Operator</NIFType>" + other));
    EXPECT_EQ(two.nif_type, NifType::CommercialOperator);
    ASSERT_EQ(two.other_broadcast_network.size(), 2u);

    // Any root name, prefixed elements, unknown names skipped, other namespace declarations dropped.
    auto any = read<NIF>("<?xml version='1.0'?><!-- c --><x:Root xmlns:x='u' xmlns:ext='' ext:schemaVersion='3' other='o'>"
                         "<x:VersionUpdate>2024-05-01T12:00:00.750+02:00</x:VersionUpdate><Unknown><NIFType>x</NIFType></Unknown>"
                         "<x:NIFType>\n  Physical Network\n</x:NIFType><ActualBroadcastNetwork>" + network("<Extra/>") +
                         "</ActualBroadcastNetwork></x:Root>trailing <junk");
    // The attribute is recognised with its ext prefix here and without one in the
    // ExactOutputAndLayout test. Giving both is refused as a duplicate.
    EXPECT_EQ(any.schema_version, 3u);
    // A declaration that is present but empty is kept as an empty string, which differs from an
    // absent one.
    EXPECT_EQ(any.xmlns_ext, "");
    // The document declares no default namespace, so the member stays unset. The JSON below
    // nevertheless shows the standard namespace, because the default is filled in on output.
    EXPECT_FALSE(any.xmlns);
    EXPECT_TRUE(any.other_broadcast_network.empty());
    // The time is converted to UTC and loses its fraction: 12:00:00.750 at +02:00 becomes
    // 10:00:00Z. The NIFType text is trimmed of its line breaks, and the empty list of other
    // networks gets no key at all.
    EXPECT_EQ(any.to_json(),
              R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:mpeg7":"urn:tva:metadata:2008",)"
              R"("@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance","@xmlns:ext":"",)"
              R"("VersionUpdate":"2024-05-01T10:00:00Z","NIFType":"Physical Network","ActualBroadcastNetwork":)"
              R"({"NetworkType":"Satellite","NetworkName":"N","NIPNetworkProviderName":{"$text":"P"},"NIPNetworkID":1},)"
              R"("@ext:schemaVersion":3})");
    // A missing schemaVersion counts as 0 and is not an error.
    EXPECT_EQ(read<NIF>(nif_net("")).schema_version, 0u);

    // The rows also fix which fault is reported when there are several. Values are checked as they
    // are met, and missing members only at the end of their element: the lower-case NIFType fails
    // on the enum although VersionUpdate is missing too. A second ActualBroadcastNetwork is
    // reported as a duplicate before its empty content is looked at. Text after the first item of
    // a list is taken for another item and fails.
    for (const NsCase& c : std::vector<NsCase>{
             {nif(kHead + "<ActualBroadcastNetwork>" + network("") + "</ActualBroadcastNetwork><ActualBroadcastNetwork/>"),
              "duplicate field `ActualBroadcastNetwork`"},
             {nif(kHead + "<ActualBroadcastNetwork>" + network("") + "</ActualBroadcastNetwork>", " ext:schemaVersion='1' schemaVersion='2'"),
              "duplicate field `@ext:schemaVersion`"},
             {nif(kHead), "missing field `ActualBroadcastNetwork`"},
             {nif(""), "missing field `VersionUpdate`"},
             {nif("<VersionUpdate>2025-01-10</VersionUpdate>"), "Fail to parse date time in zulu format"},
             {nif("<NIFType>physical network</NIFType>"), "Fail to parse the enum"},
             {nif_net("<SatellitePosition/>"), "missing field `OrbitalPosition`"},
             {nif_net("<SatellitePosition><OrbitalPosition>x</OrbitalPosition></SatellitePosition>"),
              "invalid type: string \"x\", expected f64"},
             {nif_net(stream(kS2) + "text" + stream(kS2)), "invalid type: string \"text\", expected struct NIPStream"},
             {nif_net("<NetworkType>Satellite</NetworkType>"), "duplicate field `NetworkType`"},
             {nif(kHead + "<ActualBroadcastNetwork><NIPNetworkID>1</NIPNetworkID></ActualBroadcastNetwork>"),
              "missing field `NetworkType`"},
             {nif(kHead + "<ActualBroadcastNetwork>" + network("") + "</ActualBroadcastNetwork><OtherBroadcastNetwork>" +
                  network("") + "</OtherBroadcastNetwork>text"),
              "invalid type: string \"text\", expected struct BroadcastNetwork"},
             {"text", "Not an XML document: text where its root element should begin: \"text\""},
             {"", "Document is empty"},
         })
        EXPECT_EQ(nif_reason(c.doc), c.want) << c.doc;
    // Text before the first item of a list is ignored.
    EXPECT_EQ(nif_reason(nif_net("text" + stream(kS2))), "OK");
}

TEST(NifReader, StreamsAndSatellite) {
    // The unknown child shows that a BootstrapStream skips names it does not know, unlike the
    // NIPStream around it.
    const std::string bootstrap = "<BootstrapStream><BootstrapType>Commercial Operator</BootstrapType><Status>Not Active</Status>"
                                  "<Unknown/></BootstrapStream>";
    auto n = read<NIF>(nif_net("<SatellitePosition><OrbitalPosition>19.2</OrbitalPosition><West_East_flag>East</West_East_flag>"
                               "</SatellitePosition>" +
                               stream(kS2, kStreamIds + bootstrap) + stream("<OtherDeliveryParameters/>")));
    const auto& net = n.actual_broadcast_network;
    ASSERT_TRUE(net.satellite_position);
    EXPECT_EQ(net.satellite_position->orbital_position, 19.2);
    ASSERT_EQ(net.nip_stream.size(), 2u);
    EXPECT_EQ(net.nip_stream[0].bootstrap_stream->status, BootstrapStatus::NotActive);
    EXPECT_EQ(net.nip_stream[0].nip_service_id, 17702u);
    // The delivery parameters are a variant with one alternative per element name, so an element
    // without any content is still told apart by its type.
    EXPECT_TRUE(std::holds_alternative<OtherDeliveryParameters>(net.nip_stream[1].delivery_parameters));

    // NIPCarrierID is left out so that each row can add its own: 65535 is the largest value that
    // fits 16 bits and 65536 the first that does not.
    const std::string ids = "<LinkLayerFormat>TS</LinkLayerFormat><NIPStreamProviderName>S</NIPStreamProviderName>"
                            "<NIPLinkID>0</NIPLinkID><NIPServiceID>1</NIPServiceID>";
    // Inside a NIPStream a child that is none of the known members is taken for the delivery
    // parameters rather than skipped. An unknown element before the real one therefore fails as an
    // unknown variant, and one after it as a second `$value`. For the ids, a leading plus sign is
    // accepted and a minus sign is not.
    for (const NsCase& c : std::vector<NsCase>{
             {nif_net(stream(kS2, ids + "<NIPCarrierID>65535</NIPCarrierID>")), "OK"},
             {nif_net(stream(kS2, ids + "<NIPCarrierID>65536</NIPCarrierID>")), "invalid type: string \"65536\", expected u16"},
             {nif_net(stream(kS2, ids + "<NIPCarrierID>-1</NIPCarrierID>")), "invalid type: string \"-1\", expected u16"},
             {nif_net(stream(kS2, ids + "<NIPCarrierID>+7</NIPCarrierID>")), "OK"},
             {nif_net(stream(kS2, ids)), "missing field `NIPCarrierID`"},
             {nif_net(stream("", kStreamIds)), "missing field `$value`"},
             {nif_net(stream(kS2 + kS2)), "duplicate field `$value`"},
             {nif_net(stream("<Unknown/>" + kS2)),
              "unknown variant `Unknown`, expected one of `DVBS2_NIPDeliveryParameters`, `DVBS2X_NIPDeliveryParameters`, "
              "`DVBT2_NIPDeliveryParameters`, `OtherDeliveryParameters`"},
             {nif_net(stream(kS2 + "<Unknown/>")), "duplicate field `$value`"},
             {nif_net(stream("text")),
              "unknown variant `$text`, expected one of `DVBS2_NIPDeliveryParameters`, `DVBS2X_NIPDeliveryParameters`, "
              "`DVBT2_NIPDeliveryParameters`, `OtherDeliveryParameters`"},
             {nif_net(stream(kS2, kStreamIds + "<BootstrapStream><Status>Active</Status></BootstrapStream>")),
              "missing field `BootstrapType`"},
             {nif_net(stream(kS2, "<LinkLayerFormat>ts</LinkLayerFormat>")), "Fail to parse the enum"},
         })
        EXPECT_EQ(nif_reason(c.doc), c.want) << c.doc;
}

TEST(NifReader, DeliveryParameters) {
    // Roll_off is missing here so that the rows can supply a valid, an invalid or a repeated one.
    // The stream identifier 255 is the upper limit of its 8-bit type.
    const std::string s2x_head = "<receiver_profiles>Broadcast services</receiver_profiles><S2X_mode>S2X channel bonding</S2X_mode>"
                                 "<Frequency>1</Frequency><Polarization>left circular</Polarization><SymbolRate>2</SymbolRate>"
                                 "<input_stream_identifier>255</input_stream_identifier>";
    auto s2x = [&](const std::string& more) { return "<DVBS2X_NIPDeliveryParameters>" + s2x_head + more + "</DVBS2X_NIPDeliveryParameters>"; };
    // Replaces the first occurrence only. The text has to be present in kS2: otherwise find()
    // gives npos and replace() throws std::out_of_range, which ends the test before its table
    // runs.
    auto s2 = [](const std::string& replace_from, const std::string& with) {
        std::string d = kS2;
        d.replace(d.find(replace_from), replace_from.size(), with);
        return d;
    };
    // The frequency is the largest 64-bit unsigned value, 2^64 - 1. It would not survive a detour
    // through a double, so its exact return in the JSON shows that it is handled as an integer
    // throughout.
    const std::string cell = "<cell_idType><cell_id>1</cell_id><centre_frequency>18446744073709551615</centre_frequency></cell_idType>";
    // T2_system_id is written before plp_id, while the JSON has plp_id first: output follows the
    // record's order, not the document's. Equal arguments give equal text, which is why a row can
    // look up an offset in one result and use it on another.
    auto t2 = [&](const std::string& descriptor) {
        return "<DVBT2_NIPDeliveryParameters><T2_system_id>65535</T2_system_id><plp_id>3</plp_id>" + descriptor +
               "</DVBT2_NIPDeliveryParameters>";
    };
    // The flags and the cells are parameters because the failing rows vary just these: a flag that
    // is not a boolean, a repeated cell and a missing cell.
    auto longd = [](const std::string& flags, const std::string& cells) {
        return "<long_T2_system_delivery_descriptor><SISO_MISO>MISO</SISO_MISO><bandwidth>1.712 MHz</bandwidth>"
               "<guard_interval>19/256</guard_interval><transmission_type>32k</transmission_type>" + flags + cells +
               "</long_T2_system_delivery_descriptor>";
    };
    // Uses both spellings of a boolean, a digit and a word. The JSON shows them as true and false,
    // and a row below has "yes" refused.
    const std::string flags = "<other_frequency_flag>1</other_frequency_flag><tfs_flag>false</tfs_flag>";
    // Roll-off values are compared as text against a set that depends on the element: 0.15 is
    // refused for DVBS2 and accepted for DVBS2X, and 0.2 is refused where 0.20 is accepted. An
    // optional member such as scrambling_sequence_index has a key only when it was given, even if
    // it is 0. An attribute named like a member does not stand in for the element, so Polarization
    // is then reported as missing.
    for (const NsCase& c : std::vector<NsCase>{
             {kS2,
              R"({"DVBS2_NIPDeliveryParameters":{"Frequency":1222616,"Polarization":"vertical","Modulation_Type":"8PSK",)"
              R"("Roll_off":"0.20","SymbolRate":27500,"FEC":"3/4","input_stream_identifier":0}})"},
             {s2("<FEC>", "<scrambling_sequence_index>0</scrambling_sequence_index><FEC>"),
              R"({"DVBS2_NIPDeliveryParameters":{"Frequency":1222616,"Polarization":"vertical","Modulation_Type":"8PSK",)"
              R"("Roll_off":"0.20","SymbolRate":27500,"FEC":"3/4","scrambling_sequence_index":0,"input_stream_identifier":0}})"},
             {s2x("<Roll_off>0.15</Roll_off>"),
              R"({"DVBS2X_NIPDeliveryParameters":{"receiver_profiles":"Broadcast services","S2X_mode":"S2X channel bonding",)"
              R"("Frequency":1,"Polarization":"left circular","Roll_off":"0.15","SymbolRate":2,"input_stream_identifier":255}})"},
             {t2(""), R"({"DVBT2_NIPDeliveryParameters":{"plp_id":3,"T2_system_id":65535}})"},
             {t2(longd(flags, cell)),
              R"({"DVBT2_NIPDeliveryParameters":{"plp_id":3,"T2_system_id":65535,"long_T2_system_delivery_descriptor":)"
              R"({"SISO_MISO":"MISO","bandwidth":"1.712 MHz","guard_interval":"19/256","transmission_type":"32k",)"
              R"("other_frequency_flag":true,"tfs_flag":false,"cell_idType":{"cell_id":1,"centre_frequency":18446744073709551615}}}})"},
             {"<x:OtherDeliveryParameters a='1'>text<Frequency>1</Frequency></x:OtherDeliveryParameters>", R"({"OtherDeliveryParameters":{}})"},
             // Prefixed members in any order.
             {"<p:DVBT2_NIPDeliveryParameters><p:T2_system_id>1</p:T2_system_id><p:plp_id>2</p:plp_id></p:DVBT2_NIPDeliveryParameters>",
              R"({"DVBT2_NIPDeliveryParameters":{"plp_id":2,"T2_system_id":1}})"},
             {s2("0.20", "0.15"), "ERR:Fail to parse the enum"},
             {s2("0.20", "0.2"), "ERR:Fail to parse the enum"},
             {s2x("<Roll_off>0.2</Roll_off>"), "ERR:Fail to parse the enum"},
             {s2("8PSK", "32APSK"), "ERR:Fail to parse the enum"},
             {s2("vertical", "Horizontal"), "ERR:Fail to parse the enum"},
             {s2("<DVBS2_NIPDeliveryParameters><Frequency>1222616</Frequency><Polarization>vertical</Polarization>",
                 "<DVBS2_NIPDeliveryParameters Polarization='vertical'><Frequency>1222616</Frequency>"),
              "ERR:missing field `Polarization`"},
             {s2("<Polarization>vertical</Polarization>", "<Polarization/>"), "ERR:Fail to parse the enum"},
             {s2x("<Roll_off>0.15</Roll_off><Roll_off>0.15</Roll_off>"), "ERR:duplicate field `Roll_off`"},
             {s2("<input_stream_identifier>0", "<input_stream_identifier>256"), "ERR:invalid type: string \"256\", expected u8"},
             {s2("1222616", "-1"), "ERR:invalid type: string \"-1\", expected u32"},
             {s2("<Frequency>1222616", "<Frequency>"), "ERR:invalid type: string \"\", expected u32"},
             {t2("").replace(t2("").find("65535"), 5, "65536"), "ERR:invalid type: string \"65536\", expected u16"},
             {t2(longd("<other_frequency_flag>1</other_frequency_flag><tfs_flag>yes</tfs_flag>", cell)),
              "ERR:invalid type: string \"yes\", expected a boolean"},
             {t2(longd(flags, cell + cell)), "ERR:duplicate field `cell_idType`"},
             {t2(longd(flags, "")), "ERR:missing field `cell_idType`"},
         })
        EXPECT_EQ(delivery_json(c.doc), c.want) << c.doc;
    // 4294967295 is 2^32 - 1, the largest value the 32-bit Frequency can hold.
    EXPECT_NE(delivery_json(s2("1222616", "4294967295")).find(R"("Frequency":4294967295,)"), std::string::npos);
    // QPSK32 is accepted for this element and written back unchanged, while 32APSK is refused in
    // the table above.
    EXPECT_NE(delivery_json(s2("8PSK", "QPSK32")).find(R"("Modulation_Type":"QPSK32")"), std::string::npos);
}

TEST(NifReader, FailureIsLoggedQuotedAndReturnedWhole) {
    // The capture has to exist before the parse, since the records counted below include the one
    // logged when parsing starts.
    common::log::Capture cap;
    // The byte 0xff cannot occur in UTF-8. The newline, tab and quotes are there to show how the
    // error and the log line treat them differently.
    const std::string bad = "<a x=\"1\">\n\t\xff</a>";
    auto r = NIF::parse(bad);
    ASSERT_FALSE(r.ok());
    // The error quotes the document with its line break and tab as they are. Only the bad byte is
    // changed, to the replacement character U+FFFD (EF BF BD), so the message itself is valid
    // UTF-8.
    EXPECT_EQ(r.error().message, "Fail to parse NetworkInformationFile <a x=\"1\">\n\t\xEF\xBF\xBD</a> error :invalid UTF-8 in document");
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].message, "Parse NIF...");
    EXPECT_EQ(recs[0].level, common::log::Level::Debug);
    EXPECT_EQ(recs[1].level, common::log::Level::Error);
    EXPECT_EQ(recs[1].target, nif_target);
    // The log line holds the same message as a quoted string with escapes, so a document with line
    // breaks stays on one log line.
    EXPECT_EQ(recs[1].message, "\"Fail to parse NetworkInformationFile <a x=\\\"1\\\">\\n\\t\xEF\xBF\xBD</a> error :invalid UTF-8 in document\"");

    // A large broken document: the error keeps it whole, the log line is cut.
    cap.clear();
    // The mismatched end tag makes the document fail, and its 10007 characters are well beyond the
    // length a log line may have.
    const std::string big = "<a>" + std::string(10000, 'x') + "</b>";
    auto b = SIF::parse(big);
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().message.find(big), std::string::npos);
    ASSERT_EQ(cap.records().size(), 2u);
    // The bound leaves room above the cut text for the quoting and the size note that follow it.
    EXPECT_LT(cap.records()[1].message.size(), 4200u);
    // The cut line gives the size of the complete error message, not of the document, so a reader
    // of the log can tell how much is missing.
    EXPECT_NE(cap.records()[1].message.find("(" + std::to_string(b.error().message.size()) + " bytes)"), std::string::npos);
}

TEST(NifJson, Values) {
    // West_East_flag is included because its key follows the position in the JSON, and the comma
    // between them marks where the number ends.
    auto orbital = [](const std::string& text) {
        auto n = read<NIF>(nif_net("<SatellitePosition><OrbitalPosition>" + text +
                                   "</OrbitalPosition><West_East_flag>West</West_East_flag></SatellitePosition>"));
        auto j = n.to_json();
        auto at = j.find("OrbitalPosition");
        // The name has 15 characters, and the closing quote and colon make 17, so the result
        // starts at the first character of the number.
        return j.substr(at + 17, j.find(',', at) - at - 17);
    };
    // A whole number keeps a decimal part in JSON, 13 becoming 13.0, whereas the XML writer turns
    // 19.0 into 19. NaN and infinities are accepted on reading but have no form in JSON, so they
    // become null.
    EXPECT_EQ(orbital("19.2"), "19.2");
    EXPECT_EQ(orbital("13"), "13.0");
    EXPECT_EQ(orbital("NaN"), "null");
    EXPECT_EQ(orbital("-inf"), "null");

    auto lang = read<NIF>(nif(kHead + "<ActualBroadcastNetwork><NetworkType>Terrestrial</NetworkType><NetworkName></NetworkName>"
                                      "<NIPNetworkProviderName xml:lang='fr'>P</NIPNetworkProviderName><NIPNetworkID>65535</NIPNetworkID>"
                                      "</ActualBroadcastNetwork>"));
    // An empty NetworkName is kept as an empty string and not treated as missing. The language key
    // appears only because the attribute was given; other tests show the provider name with
    // `$text` alone.
    EXPECT_NE(lang.to_json().find(R"("NetworkName":"","NIPNetworkProviderName":{"$text":"P","@xml:lang":"fr"},"NIPNetworkID":65535)"),
              std::string::npos);

    // Copies share nothing.
    auto copy = lang;
    copy.actual_broadcast_network.nip_network_provider_name.text = "changed";
    EXPECT_EQ(lang.actual_broadcast_network.nip_network_provider_name.text, "P");
}

TEST(NifXml, ExactOutputAndLayout) {
    // The namespace value contains an escaped quote. It is decoded on reading and has to be
    // escaped again on writing, or it would end the attribute early.
    auto n = read<NIF>(nif(kHead + "<ActualBroadcastNetwork>" +
                               network("<SatellitePosition><OrbitalPosition>19.0</OrbitalPosition><West_East_flag>East</West_East_flag>"
                                       "</SatellitePosition>" + stream(kS2) + stream("<OtherDeliveryParameters/>")) +
                               "</ActualBroadcastNetwork>",
                           " schemaVersion='2' xmlns='a&quot;b'"));
    // Set on the record directly, so the writer alone is responsible for escaping it. In element
    // text the angle brackets and the ampersand are replaced, and the apostrophe is left as it is.
    n.actual_broadcast_network.network_name = "<A & B's>";
    // An empty text with a language gives a self-closed element that still carries its attribute.
    n.actual_broadcast_network.nip_network_provider_name = {"", "en"};
    // The argument is the indent width; 0 writes the whole document on one line.
    auto x0 = n.to_xml(0);
    ASSERT_TRUE(x0.ok());
    // Members come out in the record's order: SatellitePosition is written before NIPNetworkID
    // although the input had it after. The schema version is written with the ext prefix although
    // it was read without one.
    EXPECT_EQ(*x0,
              R"(<?xml version="1.0" encoding="UTF-8"?><NetworkInformationFile xmlns="a&quot;b" xmlns:mpeg7="urn:tva:metadata:2008" )"
              R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:ext="urn:dvb:metadata:Extensibility:2024" ext:schemaVersion="2">)"
              R"(<VersionUpdate>2025-01-10T11:36:58Z</VersionUpdate><NIFType>Physical Network</NIFType><ActualBroadcastNetwork>)"
              R"(<NetworkType>Satellite</NetworkType><NetworkName>&lt;A &amp; B's&gt;</NetworkName><NIPNetworkProviderName xml:lang="en"/>)"
              R"(<SatellitePosition><OrbitalPosition>19</OrbitalPosition><West_East_flag>East</West_East_flag></SatellitePosition>)"
              R"(<NIPNetworkID>1</NIPNetworkID><NIPStream><LinkLayerFormat>TS</LinkLayerFormat><NIPStreamProviderName>S</NIPStreamProviderName>)"
              R"(<NIPCarrierID>7600</NIPCarrierID><NIPLinkID>0</NIPLinkID><NIPServiceID>17702</NIPServiceID><DVBS2_NIPDeliveryParameters>)"
              R"(<Frequency>1222616</Frequency><Polarization>vertical</Polarization><Modulation_Type>8PSK</Modulation_Type>)"
              R"(<Roll_off>0.20</Roll_off><SymbolRate>27500</SymbolRate><FEC>3/4</FEC><input_stream_identifier>0</input_stream_identifier>)"
              R"(</DVBS2_NIPDeliveryParameters></NIPStream><NIPStream><LinkLayerFormat>TS</LinkLayerFormat>)"
              R"(<NIPStreamProviderName>S</NIPStreamProviderName><NIPCarrierID>7600</NIPCarrierID><NIPLinkID>0</NIPLinkID>)"
              R"(<NIPServiceID>17702</NIPServiceID><OtherDeliveryParameters/></NIPStream></ActualBroadcastNetwork></NetworkInformationFile>)");
    auto x2 = n.to_xml(2);
    ASSERT_TRUE(x2.ok());
    EXPECT_TRUE(x2->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NetworkInformationFile xmlns="));
    EXPECT_NE(x2->find("\n  <NIFType>Physical Network</NIFType>\n"), std::string::npos);
    // Frequency is four levels below the root (network, stream, delivery element, member), so at
    // width 2 it is indented by 8 spaces.
    EXPECT_NE(x2->find("\n        <Frequency>1222616</Frequency>\n"), std::string::npos);
    // The output ends with the root's end tag and no line break after it.
    EXPECT_TRUE(x2->ends_with("\n  </ActualBroadcastNetwork>\n</NetworkInformationFile>"));
}

// ---------------------------------------------------------------------------------------------
// Service information file.

TEST(SifReader, Cases) {
    const std::string app = "<InteractiveApplications><ApplicationType>MHEG5</ApplicationType>"
                            "<ApplicationID>18446744073709551615</ApplicationID><ApplicationURI>u</ApplicationURI></InteractiveApplications>";
    // Text before the first URI is ignored, but text between URIs is read as a further URI. The
    // second "a" is dropped, as a URI is held once per media element, while two identical
    // applications are both kept.
    auto s = read<SIF>(sif(media_stream("text<URI>a</URI><URI>b</URI>more<URI>a</URI>" + app + app), " xmlns:mpeg7='' xmlns:tva='t'") +
                       "");
    ASSERT_EQ(s.broadcast_media_stream.size(), 1u);
    const auto& m = s.broadcast_media_stream[0].broadcast_media;
    EXPECT_EQ(m.uri, (std::vector<std::string>{"a", "b", "more"}));
    ASSERT_EQ(m.interactive_applications.size(), 2u);
    EXPECT_EQ(m.interactive_applications[0].application_type, ApplicationType::MHEG5);
    EXPECT_EQ(s.xmlns_mpeg7, "");
    // The tva declaration of the input does not appear, since only the known prefixes are carried.
    // The 64-bit ApplicationID is written in full as a number.
    EXPECT_EQ(s.to_json(),
              R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:mpeg7":"","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
              R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","VersionUpdate":"2025-01-10T11:36:58Z",)"
              R"("NIPNetworkProviderName":{"$text":"P"},"BroadcastMediaStream":[{"NIPNetworkID":1,"NIPCarrierID":2,"NIPLinkID":3,)"
              R"("NIPServiceID":4,"BroadcastMedia":{"URI":["a","b","more"],"InteractiveApplications":[{"ApplicationType":"MHEG5",)"
              R"("ApplicationID":18446744073709551615,"ApplicationURI":"u"},{"ApplicationType":"MHEG5","ApplicationID":18446744073709551615,)"
              R"("ApplicationURI":"u"}]}}],"@ext:schemaVersion":0})");

    // Two streams with the provider name between them; an empty media element.
    auto two = read<SIF>("<S><VersionUpdate>2025-01-10T11:36:58Z</VersionUpdate>" + media_stream("") +
                         "<NIPNetworkProviderName>P</NIPNetworkProviderName>" + media_stream("") + "</S>");
    ASSERT_EQ(two.broadcast_media_stream.size(), 2u);
    // An empty media element becomes an empty object: neither the URI list nor the application
    // list gets a key when it has no items.
    EXPECT_NE(two.to_json().find(R"("BroadcastMedia":{}})"), std::string::npos);

    // It also lacks its id and URI, yet the table expects the enum fault, because the type is
    // checked when it is read and missing members only at the end.
    const std::string app_type = "<InteractiveApplications><ApplicationType>hbbtv</ApplicationType></InteractiveApplications>";
    // A stream needs its BroadcastMedia element even though that element may be empty. The x:URI
    // row shows that a list whose items change their prefix is refused as a duplicate. Stray text
    // is an error after an application, where a structure is expected, unlike after a URI, where
    // text is a valid item. An id given as an attribute does not replace the element.
    for (const NsCase& c : std::vector<NsCase>{
             {sif(""), "missing field `BroadcastMediaStream`"},
             {"<S/>", "missing field `VersionUpdate`"},
             {sif("<BroadcastMediaStream>" + kMedia + "</BroadcastMediaStream>"), "missing field `BroadcastMedia`"},
             {sif("<BroadcastMediaStream>" + kMedia + "<BroadcastMedia/><BroadcastMedia/></BroadcastMediaStream>"),
              "duplicate field `BroadcastMedia`"},
             {sif(media_stream(app_type)), "Fail to parse the enum"},
             {sif(media_stream("<URI>a</URI><x:URI>b</x:URI>")), "duplicate field `URI`"},
             {sif(media_stream(app + "text")), "invalid type: string \"text\", expected struct InteractiveApplications"},
             {sif(media_stream("", "<NIPNetworkID>1</NIPNetworkID><NIPCarrierID>2</NIPCarrierID><NIPLinkID>3</NIPLinkID>"
                                   "<NIPServiceID>65536</NIPServiceID>")),
              "invalid type: string \"65536\", expected u16"},
             {sif("<BroadcastMediaStream NIPNetworkID='1'><NIPCarrierID>2</NIPCarrierID><NIPLinkID>3</NIPLinkID>"
                  "<NIPServiceID>4</NIPServiceID><BroadcastMedia/></BroadcastMediaStream>"),
              "missing field `NIPNetworkID`"},
             {sif("", " ext:schemaVersion='1' schemaVersion='1'"), "duplicate field `@ext:schemaVersion`"},
             {sif(media_stream("<InteractiveApplications><ApplicationType>MHP</ApplicationType><ApplicationID>-1</ApplicationID>"
                               "<ApplicationURI/></InteractiveApplications>")),
              "invalid type: string \"-1\", expected u64"},
             {"", "Document is empty"},
         })
        EXPECT_EQ(sif_reason(c.doc), c.want) << c.doc;
}

TEST(SifXml, WriterForms) {
    SIF s;
    // Seconds since 1970 and nanoseconds. The quarter second is not written: the expected output
    // ends in 11:30:15Z.
    s.version_update = {1709292615, 250000000};  // 2024-03-01T11:30:15.25Z
    s.nip_network_provider_name = {"P", std::nullopt};
    // The writer puts the standard namespace in place of the empty string, since XML does not
    // allow a prefix to be declared empty.
    s.xmlns_xsi = "";
    auto empty = s.to_xml(0);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty,
              R"(<?xml version="1.0" encoding="UTF-8"?><ServiceInformationFile xmlns="urn:dvb:metadata:nativeip:2024" )"
              R"(xmlns:mpeg7="urn:tva:metadata:2008" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
              R"(xmlns:ext="urn:dvb:metadata:Extensibility:2024" ext:schemaVersion="0">)"
              R"(<VersionUpdate>2024-03-01T11:30:15Z</VersionUpdate><NIPNetworkProviderName>P</NIPNetworkProviderName>)"
              R"(</ServiceInformationFile>)");
    EXPECT_FALSE(SIF::parse(*empty).ok());  // the writer checks nothing: no stream

    // A stream with default media, next to a filled one, so both the self-closed and the nested
    // form are written by the same call.
    s.broadcast_media_stream.push_back({1, 2, 3, 4, {}});
    s.broadcast_media_stream.push_back({1, 2, 3, 5, {{"a", "b"}, {{ApplicationType::Proprietary, 7, "u"}}}});
    auto x = s.to_xml(2);
    ASSERT_TRUE(x.ok());
    EXPECT_NE(x->find("\n    <BroadcastMedia/>\n  </BroadcastMediaStream>"), std::string::npos) << *x;
    EXPECT_NE(x->find("<BroadcastMedia>\n      <URI>a</URI>\n      <URI>b</URI>\n      <InteractiveApplications>\n"
                      "        <ApplicationType>Proprietary</ApplicationType>"),
              std::string::npos)
        << *x;
    auto back = SIF::parse(*x);
    ASSERT_TRUE(back.ok());
    // Only the streams are compared. The version time has lost its fraction in writing, so it
    // could not come back equal.
    EXPECT_EQ(back->broadcast_media_stream, s.broadcast_media_stream);
}

// ---------------------------------------------------------------------------------------------
// Lookups.

TEST(NifSifLookups, ByMediaStreamTuneParamAndUri) {
    // Like network(), but with a name of its own for each network, because the lookups below have
    // to tell apart networks that share an id.
    auto net = [](std::uint16_t id, const std::string& name, const std::string& streams) {
        return "<NetworkType>Satellite</NetworkType><NetworkName>" + name +
               "</NetworkName><NIPNetworkProviderName>P</NIPNetworkProviderName><NIPNetworkID>" + std::to_string(id) +
               "</NIPNetworkID>" + streams;
    };
    auto st = [](int carrier, int link, int service) {
        return "<NIPStream><LinkLayerFormat>TS</LinkLayerFormat><NIPStreamProviderName>S</NIPStreamProviderName><NIPCarrierID>" +
               std::to_string(carrier) + "</NIPCarrierID><NIPLinkID>" + std::to_string(link) + "</NIPLinkID><NIPServiceID>" +
               std::to_string(service) + "</NIPServiceID><OtherDeliveryParameters/></NIPStream>";
    };
    // Ids are repeated on purpose: 1 belongs to the actual network and to another one, 2 to two
    // others, and two streams share carrier 5 and link 6. Each lookup then has more than one
    // candidate, and the order of preference becomes visible.
    auto n = read<NIF>(nif(kHead + "<ActualBroadcastNetwork>" + net(1, "actual", st(5, 6, 1) + st(5, 6, 2) + st(7, 8, 3)) +
                           "</ActualBroadcastNetwork><OtherBroadcastNetwork>" + net(1, "shadowed", "") +
                           "</OtherBroadcastNetwork><OtherBroadcastNetwork>" + net(2, "first", "") +
                           "</OtherBroadcastNetwork><OtherBroadcastNetwork>" + net(2, "second", "") + "</OtherBroadcastNetwork>"));
    auto ms = [](std::uint16_t network, std::uint16_t carrier, std::uint16_t link, std::uint16_t service) {
        return BroadcastMediaStream{network, carrier, link, service, {}};
    };
    // The actual network is tried before the others, so it hides the other network with id 1.
    // Among the others the first in document order is taken, and an unknown id gives a null
    // pointer.
    EXPECT_EQ(n.find_network(ms(1, 0, 0, 0))->network_name, "actual");
    EXPECT_EQ(n.find_network(ms(2, 0, 0, 0))->network_name, "first");
    EXPECT_EQ(n.find_network(ms(3, 0, 0, 0)), nullptr);
    const auto& actual = n.actual_broadcast_network;
    // A stream is matched by carrier and link only: service 2 is asked for, yet the first stream
    // with 5 and 6 is returned, whose service is 1.
    EXPECT_EQ(actual.find_stream(ms(1, 5, 6, 2))->nip_service_id, 1u);
    EXPECT_EQ(actual.find_stream(ms(1, 7, 8, 0))->nip_service_id, 3u);
    // Carrier 5 and link 8 both occur, but in different streams. Both have to match in the same
    // one.
    EXPECT_EQ(actual.find_stream(ms(1, 5, 8, 0)), nullptr);

    using signalling::others::TuneParam;
    TuneParam by_ids{signalling::others::TuneParamNIPStream{2, 5, 6, 9}};
    TuneParam direct{signalling::others::DirectTuneParam{std::nullopt, OtherDeliveryParameters{}}};
    EXPECT_EQ(n.find_network_from_tune_param(by_ids)->network_name, "first");
    // The parameters name network 2, yet the stream is found in network 1: the caller picks the
    // network first, and the stream lookup does not compare its id.
    EXPECT_EQ(actual.find_stream_from_tune_param(by_ids)->nip_service_id, 1u);
    EXPECT_EQ(n.find_network_from_tune_param(TuneParam{signalling::others::TuneParamNIPStream{9, 0, 0, 0}}), nullptr);
    // Opened only now, so that the count below covers just the three lookups with direct
    // parameters.
    common::log::Capture cap;
    EXPECT_EQ(n.find_network_from_tune_param(direct), nullptr);
    EXPECT_EQ(actual.find_stream_from_tune_param(direct), nullptr);
    EXPECT_EQ(n.other_broadcast_network[0].find_stream_from_tune_param(direct), nullptr);  // no streams: no warning
    auto recs = cap.records();
    // One record comes from the network lookup and one for each of the three streams of the actual
    // network, 1 + 3 = 4. The stream lookup warns while it goes through the streams, so a network
    // without any adds nothing.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].message, "DirectTune not supported");
    for (int i = 1; i < 4; ++i) EXPECT_EQ(recs[i].message, "TuneParam::NIPDeliveryParameters not supported");
    EXPECT_EQ(recs[0].level, common::log::Level::Warn);

    // The first stream lists the URI twice and must still be found once. The third has it in
    // second place, so the whole list has to be searched.
    auto s = read<SIF>(sif(media_stream("<URI>http://a/x</URI><URI>http://a/x</URI>") + media_stream("") +
                           media_stream("<URI>http://a/y</URI><URI>http://a/x</URI>")));
    auto found = s.find("http://a/x");
    ASSERT_EQ(found.size(), 2u);
    // The results point into the record's own list in document order, so they are valid only while
    // `s` lives and its list of streams is not changed.
    EXPECT_EQ(found[0], &s.broadcast_media_stream[0]);
    EXPECT_EQ(found[1], &s.broadcast_media_stream[2]);
    // URIs are compared character by character: neither a different case in the host nor a
    // trailing slash is evened out.
    EXPECT_TRUE(s.find("http://A/x").empty());
    EXPECT_TRUE(s.find("http://a/x/").empty());
}

TEST(NifSifXml, EmptyPrefixDeclarationsAreWrittenWithTheirNamespaces) {
    using signalling::testing::expect_empty_prefixes_written_declared;
    // Reading keeps these empty values, but a prefix declared empty is not namespace-well-formed,
    // so they must not reach the written XML unchanged.
    const std::string empty = " xmlns:mpeg7='' xmlns:xsi='' xmlns:ext=''";
    expect_empty_prefixes_written_declared<NIF>(
        nif(kHead + "<ActualBroadcastNetwork>" + network(stream(kS2)) + "</ActualBroadcastNetwork>", empty), "@xmlns:mpeg7");
    // The document needs at least one stream, as the reader refuses a service information file
    // without any.
    expect_empty_prefixes_written_declared<SIF>(sif(media_stream(""), empty), "@xmlns:xsi");
}

}  // namespace
