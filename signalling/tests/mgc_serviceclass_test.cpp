/*
 * Checks how service class URNs turn into enum values and how transport sessions are wrapped
 * together with that value. The conversion is tested in both directions first, then its failure,
 * which returns an error and also logs one record. The wrapper tests build on this:
 * new_transport_session looks up the class from the session's text and leaves it empty when the
 * text is unknown or absent, while new_multicast_session leaves it empty for its session. Log
 * checks use a Capture object that must be alive when the call under test runs.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/niptransportsession.hpp"
#include "signalling/src/dvbnip/serviceclass.hpp"

namespace {

using namespace signalling::dvbnip;

TEST(MgcServiceClass, UrnsConvertBothWays) {
    const std::pair<const char*, ServiceClass> all[] = {
        {"urn:dvb:metadata:nativeip:ContentGuide", ServiceClass::ContentGuide},
        {"urn:dvb:metadata:nativeip:ServiceGuide", ServiceClass::ServiceGuide},
        {"urn:dvb:metadata:nativeip:dvb-i-slep-sl-related-material", ServiceClass::RelatedMaterial},
        {"urn:dvb:metadata:nativeip:PrivateDataManifest", ServiceClass::Private},
        {"urn:dvb:metadata:nativeip:ContentProtectionAssets", ServiceClass::ContentProtection},
        {"urn:dvb:metadata:nativeip:AnnouncementChannel", ServiceClass::AnnouncementChannel},
        {"urn:dvb:metadata:nativeip:HbbTVApplication", ServiceClass::HbbtvApplication},
    };
    // Each pair is read from the URN and formatted back, so both directions have to agree on the
    // same spelling.
    for (const auto& [urn, value] : all) {
        auto r = service_class_from_str(urn);
        ASSERT_TRUE(r.ok()) << urn;
        EXPECT_EQ(*r, value);
        EXPECT_EQ(fmt::format("{}", value), urn);
    }
    // name_of gives the enumerator's name, which can differ from the end of the URN, here
    // dvb-i-slep-sl-related-material.
    EXPECT_EQ(name_of(ServiceClass::RelatedMaterial), "RelatedMaterial");
}

TEST(MgcServiceClass, UnknownTextsFailAndLogOnce) {
    // The match is exact: a lower-case letter, a trailing space, an empty text and the bare last
    // part are all refused.
    for (const char* bad : {"urn:dvb:metadata:nativeip:contentguide", "urn:dvb:metadata:nativeip:ContentGuide ", "",
                            "ContentGuide"}) {
        // A new Capture for each text keeps the count below at one per failed call.
        common::log::Capture cap;
        auto r = service_class_from_str(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
        EXPECT_EQ(r.error().message, "Unknown Service Class");
        auto recs = cap.records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].level, common::log::Level::Error);
        EXPECT_EQ(recs[0].target, serviceclass_target);
        // The logged text includes the quotation marks; the returned error message does not.
        EXPECT_EQ(recs[0].message, "\"Unknown Service Class\"");
    }
}

// Builds a small session whose service class is the part that varies; the other values only need
// to be recognisable in comparisons.
MulticastGatewayConfigurationTransportSession gateway_session(std::optional<std::string> service_class) {
    MulticastGatewayConfigurationTransportSession t;
    t.service_class = std::move(service_class);
    t.endpoint_address = {EndpointAddress{std::nullopt, "224.0.0.1", 1, 2}};
    t.bit_rate.maximum = 5;
    return t;
}

TEST(MgcNipTransportSession, Constructors) {
    auto src = gateway_session("urn:dvb:metadata:nativeip:ServiceGuide");
    auto n = NIPTransportSession::new_transport_session(src);
    EXPECT_EQ(n.service_class, ServiceClass::ServiceGuide);
    // The session is a variant: index 0 holds a gateway configuration transport session, index 1 a
    // multicast transport session.
    ASSERT_EQ(n.session.index(), 0u);
    EXPECT_EQ(std::get<0>(n.session), src);
    // An independent copy.
    src.endpoint_address.clear();
    src.service_class = "changed";
    EXPECT_EQ(std::get<0>(n.session).endpoint_address.size(), 1u);
    EXPECT_EQ(std::get<0>(n.session).service_class, "urn:dvb:metadata:nativeip:ServiceGuide");

    {
        common::log::Capture cap;
        auto unknown = NIPTransportSession::new_transport_session(gateway_session("urn:other"));
        EXPECT_FALSE(unknown.service_class);
        EXPECT_EQ(std::get<0>(unknown.session).service_class, "urn:other");
        // The unknown class costs one log record but no failure: the session is still built and
        // keeps its original text.
        EXPECT_EQ(cap.records().size(), 1u);
    }
    EXPECT_FALSE(NIPTransportSession::new_transport_session(gateway_session(std::nullopt)).service_class);

    MulticastTransportSession mts;
    mts.id = "t";
    mts.service_class = "urn:dvb:metadata:nativeip:ContentGuide";
    auto m = NIPTransportSession::new_multicast_session(mts);
    // The class stays empty even though the session's own text is a known URN.
    EXPECT_FALSE(m.service_class);
    ASSERT_EQ(m.session.index(), 1u);
    EXPECT_EQ(std::get<1>(m.session), mts);
}

}  // namespace
