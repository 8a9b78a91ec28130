// The real gateway configurations of two satellite captures: one with default namespaces, one
// with prefixed element names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::dvbnip;

// Reads in binary mode so the parser gets the bytes unaltered. A file that cannot be opened gives
// an empty string and no error here; load turns that into a failed check.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Parses one sample from below samples/nip/. The checks are EXPECT because gtest's ASSERT macros
// need a function that returns void; after a parse failure the caller gets a default configuration
// and carries on into its own checks.
MulticastGatewayConfiguration load(const char* rel) {
    auto text = slurp(std::string(SKERROW_SHARED_DIR) + "/samples/nip/" + rel);
    EXPECT_FALSE(text.empty()) << rel;
    // As the object writer hands it over: the object's bytes.
    auto r = MulticastGatewayConfiguration::parse(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // A long message is cut to its last 300 characters: with 1000 characters the text from offset
    // 700 on is shown, while one of 300 or fewer is shown whole.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message.substr(r.error().message.size() > 300 ? r.error().message.size() - 300 : 0));
    return r.ok() ? *r : MulticastGatewayConfiguration{};
}

// Writes the record, reads the text back and compares the records as well as their JSON. A failing
// ASSERT leaves only this helper, not the test that called it.
void expect_round_trip(const MulticastGatewayConfiguration& m) {
    // The result must not depend on the layout, so the same checks run for both indents.
    for (int indent : {0, 2}) {
        auto xml = m.to_xml(indent);
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        EXPECT_EQ(signalling::testing::namespace_errors(*xml), "");
        auto back = MulticastGatewayConfiguration::parse(*xml);
        ASSERT_TRUE(back.ok()) << back.error().message;
        // Absent namespace declarations come back as the written defaults; all else is equal.
        auto want = m;
        // value_or fills in only what is absent, so a declared value must survive unchanged. In
        // the first sample xmlns_phase3 is absent and is expected back as mgc_phase3; in the
        // second, schema_version is present as 0 and has to stay 0.
        want.xmlns = want.xmlns.value_or(std::string(mgc_xmlns));
        want.xmlns_xsi = want.xmlns_xsi.value_or(std::string(mgc_xsi));
        want.xmlns_ext = want.xmlns_ext.value_or(std::string(mgc_ext));
        want.xmlns_mpeg7 = want.xmlns_mpeg7.value_or(std::string(mgc_mpeg7));
        want.xmlns_phase3 = want.xmlns_phase3.value_or(std::string(mgc_phase3));
        want.schema_version = want.schema_version.value_or(mgc_schema_version);
        EXPECT_TRUE(*back == want) << "indent " << indent;
        // Compared with m, not with want: the JSON of a record that lacks the declarations must
        // already show the defaults.
        EXPECT_EQ(back->to_json(), m.to_json());
    }
}

EndpointAddress ep(std::string src, std::string dst, std::uint16_t port, std::uint64_t tsi) {
    return EndpointAddress{std::move(src), std::move(dst), port, tsi};
}

TEST(MgcSamples, DefaultNamespacesWithCarousels) {
    auto m = load("test-197/test-197.bootstrap.xml");
    // Comparing an optional with a plain value also fails when the optional is empty, so no
    // separate check for presence is needed.
    EXPECT_EQ(m.xmlns, "urn:dvb:metadata:MulticastSessionConfiguration:2024");
    EXPECT_EQ(m.schema_version, 2u);
    EXPECT_EQ(m.valid_until, "2099-06-26T07:01:50:000F1000");  // kept as written
    EXPECT_FALSE(m.xmlns_phase3);
    EXPECT_TRUE(m.multicast_session.empty());
    const auto& ts = m.multicast_gateway_configuration_transport_session;
    // An ASSERT, since the indexing further down relies on these entries being there.
    ASSERT_EQ(ts.size(), 14u);

    // The announcement channel (summary: source 192.168.200.180, destination 224.0.23.14:3937,
    // TSI 0) and the carousel of its signalling files.
    const auto& ac = ts[0];
    ASSERT_EQ(ac.endpoint_address.size(), 1u);
    EXPECT_EQ(ac.endpoint_address[0], ep("192.168.200.180", "224.0.23.14", 3937, 0));
    EXPECT_EQ(ac.transport_security, TransportSecurity::Integrity);
    EXPECT_EQ(ac.transport_protocol.protocol_identifier, ProtocolIdentifier::FLUTE);
    EXPECT_EQ(ac.bit_rate.maximum, 1048576u);
    EXPECT_FALSE(ac.bit_rate.average);
    ASSERT_TRUE(ac.object_carousel);
    EXPECT_EQ(ac.object_carousel->aggregate_transport_size, 26659u);
    const auto& rl = ac.object_carousel->resource_locator;
    ASSERT_EQ(rl.size(), 9u);
    // Gathered into plain strings so that std::find can look them up. Seven of the nine locators
    // are named below, and their order is left open.
    std::vector<std::string> locators;
    for (const auto& l : rl) locators.push_back(l.value);
    // Files the summary lists in session #1.
    for (const char* want : {"http://dvb.gw/ses.com/dvbi/cg/manifest.xml", "http://dvb.gw/ses.com/dvbi/service_list_full.xml",
                             "http://dvb.gw/ses.com/dvbi/service_list_tp1045.xml",
                             "urn:dvb:metadata:nativeip:NetworkInformationFile", "urn:dvb:metadata:nativeip:ServiceInformationFile",
                             "urn:dvb:metadata:nativeip:TimeOffsetFile", "urn:dvb:metadata:nativeip:dvb-i-slep"})
        EXPECT_NE(std::find(locators.begin(), locators.end(), want), locators.end()) << want;
    // The latency is held as a duration, so its text form shows that the five thousandths of a
    // second survive parsing.
    EXPECT_EQ(signalling::duration_text(*rl[0].target_acquisition_latency), "PT5.005S");

    // Session #11 of the summary carries the multicast gateway configuration of the services.
    EXPECT_EQ(ts[1].endpoint_address[0], ep("192.168.200.180", "224.0.49.1", 49001, 49001));
    const auto& oc = *ts[1].object_carousel;
    ASSERT_EQ(oc.presentation_manifests.size(), 3u);
    ASSERT_EQ(oc.init_segments.size(), 3u);
    EXPECT_EQ(oc.presentation_manifests[2].service_id_ref, "tag:ses.com,2024:C1.3");
    // This carousel names its content through manifests and init segments; they must not show up
    // among the plain resource locators as well.
    EXPECT_TRUE(oc.resource_locator.empty());

    EXPECT_EQ(ts[2].service_class, "urn:dvb:metadata:nativeip:ContentGuide");
    EXPECT_EQ(ts[2].tags, "http://dvb.gw/ses.com/dvbi/cg/CoreSet");
    EXPECT_EQ(ts.back().service_class, "urn:dvb:metadata:nativeip:HbbTVApplication");

    auto json = m.to_json();
    EXPECT_NE(json.find(R"("@transportSecurity":"integrity")"), std::string::npos);
    EXPECT_NE(json.find(R"("@ext:schemaVersion":2)"), std::string::npos);
    // The record has no xmlns_phase3, as checked above, yet the JSON carries the default.
    EXPECT_NE(json.find(R"("@xmlns:phase3":"urn:dvb:metadata:MulticastSessionConfiguration:Extensions:Phase3")"),
              std::string::npos);
    expect_round_trip(m);
}

TEST(MgcSamples, PrefixedElementNames) {
    auto m = load("test-198/test-198.bootstrap.xml");
    // Only prefixed declarations: the record's namespace fields stay absent.
    EXPECT_FALSE(m.xmlns);
    EXPECT_FALSE(m.xmlns_ext);
    // Zero is a value of its own here: an absent version would be an empty optional and would not
    // equal 0u.
    EXPECT_EQ(m.schema_version, 0u);  // ns3:schemaVersion
    ASSERT_TRUE(m.validity_period);
    // Years, months and days come back as separate parts and are not folded into one total.
    EXPECT_EQ(signalling::duration_text(*m.validity_period), "P99Y11M30D");
    const auto& ts = m.multicast_gateway_configuration_transport_session;
    ASSERT_EQ(ts.size(), 3u);
    // Sessions #1, #3 and #2 of the summary.
    EXPECT_EQ(ts[0].endpoint_address.at(0), ep("10.31.30.11", "224.0.23.14", 3937, 0));
    EXPECT_EQ(ts[1].endpoint_address.at(0), ep("10.31.30.11", "225.80.232.176", 50001, 9));
    EXPECT_EQ(ts[2].endpoint_address.at(0), ep("10.31.30.11", "225.80.232.176", 50000, 8));
    EXPECT_EQ(ts[0].bit_rate.average, 500000u);
    EXPECT_EQ(ts[2].service_class, "urn:3gpp:metadata:2005:MBMS:envelope");
    EXPECT_FALSE(ts[0].object_carousel);
    // The default namespace appears in the JSON although the xmlns field was found empty above.
    EXPECT_NE(m.to_json().find(R"("@xmlns":"urn:dvb:metadata:MulticastSessionConfiguration:2024")"), std::string::npos);
    expect_round_trip(m);
}

}  // namespace
