/*
 * Checks the Ns twins of the gateway configuration records and the schemas made from the record
 * descriptions. A twin is filled by hand, converted with into() and compared with an ordinary
 * record holding the same values. The schema test registers a single top record and expects the
 * records nested in it to be registered along with it, under their own names. No XML is read in
 * either test.
 */
#include <gtest/gtest.h>

#include "common/src/record.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfigurationns.hpp"

namespace {

using namespace signalling::dvbnip;

// Fills nested records, lists and optionals on both sides. Neighbouring numbers differ, such as 3
// and 4 in the bit rate or 7 and 8 in the repair parameters, so a conversion that swaps them makes
// the comparison fail.
TEST(MgcTwins, ConvertFieldForField) {
    MulticastGatewayConfigurationTransportSessionNs ns;
    ns.service_class = "urn:x";
    ns.transport_security = TransportSecurity::Integrity;
    ns.profiles = "p";
    ns.transport_protocol = {ProtocolIdentifier::NORM, 2};
    ns.endpoint_address = {EndpointAddressNs{"s", "d", 1, 2}};
    ns.bit_rate = {3, 4};
    // The inner endpoint leaves its first and last parts empty, so the conversion has to carry
    // absent values through a list within a list.
    ns.forward_error_correction_parameters = {{"fec", 5, {EndpointAddressNs{std::nullopt, "e", 6, std::nullopt}}}};
    ns.unicast_repair_parameters = UnicastRepairParametersNs{"u", 7, 8, std::nullopt, {{"b", 9}}};
    ReferencingObjectCarouselNs oc;
    oc.aggregate_content_size = 10;
    // Optional parts are left empty next to a set flag and a text, which shows that gaps stay
    // gaps.
    oc.presentation_manifests = {{std::nullopt, true, "svc", std::nullopt}};
    oc.resource_locator = {{std::nullopt, std::nullopt, false, "r"}};
    ns.object_carousel = oc;
    ns.multicast_gateway_configuration_macro = {{"v", "k"}};

    MulticastGatewayConfigurationTransportSession want;
    want.service_class = "urn:x";
    want.transport_security = TransportSecurity::Integrity;
    want.profiles = "p";
    want.transport_protocol = {ProtocolIdentifier::NORM, 2};
    want.endpoint_address = {EndpointAddress{"s", "d", 1, 2}};
    want.bit_rate = {3, 4};
    want.forward_error_correction_parameters = {{"fec", 5, {EndpointAddress{std::nullopt, "e", 6, std::nullopt}}}};
    want.unicast_repair_parameters = UnicastRepairParameters{"u", 7, 8, std::nullopt, {{"b", 9}}};
    ReferencingObjectCarousel woc;
    woc.aggregate_content_size = 10;
    woc.presentation_manifests = {{std::nullopt, true, "svc", std::nullopt}};
    woc.resource_locator = {{std::nullopt, std::nullopt, false, "r"}};
    want.object_carousel = woc;
    want.multicast_gateway_configuration_macro = {{"v", "k"}};

    // into() is called on an rvalue, so ns gives up its content and must not be used afterwards.
    EXPECT_TRUE(std::move(ns).into() == want);
}

TEST(MgcSchema, RecordsAndEnumsAreDescribed) {
    common::record::SchemaSet s;
    // Only the top record is named here; the names looked up below must arrive through its fields.
    common::record::schema<MulticastGatewayConfiguration>(s);
    for (const char* name : {"MulticastGatewayConfiguration", "MulticastGatewayConfigurationTransportSession", "MulticastSession",
                             "MulticastTransportSession", "ServiceComponentIdentifier", "PresentationManifestLocator",
                             "MulticastTransportProtocol", "BitRate", "EndpointAddress", "ForwardErrorCorrectionParameters",
                             "UnicastRepairParameters", "WeightedURI", "ObjectCarousel", "ReferencingObjectCarousel",
                             "CarouselResourceLocator", "MulticastGatewaySessionReporting", "ReportingLocator", "MacroDefinition"})
        EXPECT_TRUE(s.has(name)) << name;
    // Schemas are kept as JSON text under the record's name, so the checks search for fragments of
    // it. The enum must list its URN text, not the name of its enumerator.
    const auto& tp = s.schemas().find("MulticastTransportProtocol")->second;
    EXPECT_NE(tp.find("\"urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:MSync\""), std::string::npos) << tp;
    const auto& ts = s.schemas().find("MulticastTransportSession")->second;
    EXPECT_NE(ts.find("\"integrityAndAuthenticity\""), std::string::npos);
    // The whole list is matched, including its order; fields that may be absent do not belong in
    // it.
    EXPECT_NE(ts.find(R"("required":["@id","@sessionIdleTimeout","TransportProtocol","BitRate"])"), std::string::npos) << ts;

    // A separate set, so that these names can only come from the twin.
    common::record::SchemaSet twins;
    common::record::schema<MulticastGatewayConfigurationTransportSessionNs>(twins);
    EXPECT_TRUE(twins.has("EndpointAddressNs"));
    EXPECT_TRUE(twins.has("ReferencingObjectCarouselNs"));
}

}  // namespace
