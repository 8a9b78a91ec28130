// Multicast Gateway Configuration (MGC) documents: the FLUTE sessions a broadcast carries (the
// gateway's own transport sessions, the multicast sessions with their media and presentation
// manifests) and how reception is reported.
//
// Every record is a plain struct with one field table for the record engine; the keys are the
// XML names, which are also the JSON keys. Reading follows the signalling rules: names by local
// part (a document's prefixes are ignored, namespaces are not resolved), attributes as "@" and
// their local name, unknown names skipped, list items gathered wherever they stand among their
// siblings, the first missing required field reported in declared order. Values are stored as
// read; nothing interprets URNs, URLs, content types or macro texts.
//
// Twins (mgctwins.hpp): the transport session records are templates over their names;
// the aliases here are the plain records, multicastgatewayconfigurationns.hpp names the "ns:" twins.
//
// Hooks beside the engine (each marked where used):
//  - RequiredListCodec: a list that must hold at least one item ("missing field `K`"), reported
//    in its place among the record's required fields;
//  - TextOnlyCodec: a "$value" element that holds text only; a child element inside it fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "signalling/src/dvbnip/mgctwins.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/iso8601.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view mgc_target = "signalling::dvbnip::multicastgatewayconfiguration";

// ---------------------------------------------------------------------------------------------
// Hooks.

namespace mgc_detail {

inline bool has_child_named(const common::record::ReadCtx& c, const common::xml::Node& el, std::string_view local) {
    for (const common::xml::Node* ch = c.doc.first_child(el); ch; ch = c.doc.next_sibling(*ch))
        if (ch->is_element() && common::xml::local_name(ch->name) == local) return true;
    return false;
}

// Hook: the engine treats a list as optional; these lists must have an item. The engine checks
// the record's other required fields at the end tag, so a required field declared after the
// list (`after_key`) would be reported first: that report is replaced by the list's.
template <class R, class L>
struct RequiredListCodec : common::record::NestedCodec<R> {
    std::vector<L> R::*list = nullptr;
    std::string_view list_key;
    std::string_view after_key;

    void read(common::record::ReadCtx& c, const common::record::Value& v, R& out) const {
        using namespace common;
        if (!v.is_element())
            record::fail(errtext::invalid_type(errtext::unexpected_string(v.text), errtext::expected_struct(R::record_name)));
        try {
            record::read_element(c, *v.node, out, v.buffered);
        } catch (const record::ReadError& e) {
            if (!after_key.empty() && e.message == errtext::missing_field(after_key) && !has_child_named(c, *v.node, list_key))
                record::fail(errtext::missing_field(list_key));
            throw;
        }
        if ((out.*list).empty()) record::fail(errtext::missing_field(list_key));
    }
};
template <class R, class L>
constexpr RequiredListCodec<R, L> required_list(std::vector<L> R::*list, std::string_view list_key,
                                                std::string_view after_key = {}) {
    RequiredListCodec<R, L> c{};
    c.list = list;
    c.list_key = list_key;
    c.after_key = after_key;
    return c;
}

// Hook: locators, base URLs and macros hold text only (a child element fails).
inline constexpr const signalling::TextOnlyCodec& text_only = signalling::text_only;

}  // namespace mgc_detail

// ---------------------------------------------------------------------------------------------
// Transport protocol, transport security, bit rate.

enum class ProtocolIdentifier : std::uint8_t { FLUTE, ROUTE, NORM, MSync, RTP };
constexpr std::array<std::string_view, 5> enum_texts(ProtocolIdentifier) {
    return {
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:FLUTE",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2019:ROUTE",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:NORM",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:MSync",
        "urn:dvb:metadata:cs:MulticastTransportProtocolCS:2022:RTP",
    };
}

enum class TransportSecurity : std::uint8_t { None, Integrity, IntegrityAndAuthenticity };
constexpr std::array<std::string_view, 3> enum_texts(TransportSecurity) {
    return {"none", "integrity", "integrityAndAuthenticity"};
}

// Element "TransportProtocol".
template <class N>
struct BasicMulticastTransportProtocol {
    ProtocolIdentifier protocol_identifier = ProtocolIdentifier::FLUTE;
    std::uint32_t protocol_version = 0;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("MulticastTransportProtocolNs");
    static constexpr auto fields() {
        using R = BasicMulticastTransportProtocol;
        using common::record::field;
        return std::tuple{
            field("@protocolIdentifier", &R::protocol_identifier),
            field("@protocolVersion", &R::protocol_version),
        };
    }
    bool operator==(const BasicMulticastTransportProtocol&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using MulticastTransportProtocol = BasicMulticastTransportProtocol<MgcNames>;

// Element "BitRate". No unit is implied and no relation between the two is checked.
template <class N>
struct BasicBitRate {
    std::optional<std::uint64_t> average;
    std::uint64_t maximum = 0;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("BitRateNs");
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@average", &BasicBitRate::average),
            field("@maximum", &BasicBitRate::maximum),
        };
    }
    bool operator==(const BasicBitRate&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using BitRate = BasicBitRate<MgcNames>;

// ---------------------------------------------------------------------------------------------
// FEC and unicast repair.

template <class N>
struct BasicForwardErrorCorrectionParameters {
    std::string scheme_identifier;
    std::uint64_t overhead_percentage = 0;
    std::vector<BasicEndpointAddress<N>> endpoint_address;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("ForwardErrorCorrectionParametersNs");
    static constexpr auto fields() {
        using R = BasicForwardErrorCorrectionParameters;
        using mgc_detail::child;
        return std::tuple{
            child<N>("ns:SchemeIdentifier", &R::scheme_identifier),
            child<N>("ns:OverheadPercentage", &R::overhead_percentage),
            child<N>("ns:EndpointAddress", &R::endpoint_address),
        };
    }
    bool operator==(const BasicForwardErrorCorrectionParameters&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using ForwardErrorCorrectionParameters = BasicForwardErrorCorrectionParameters<MgcNames>;

// Element "BaseURL": a repair server base URL with its relative weight (no default weight).
template <class N>
struct BasicWeightedURI {
    std::string value;
    std::optional<std::uint64_t> relative_weight;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("WeightedURINs");
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &BasicWeightedURI::value, mgc_detail::text_only),
            field("@relativeWeight", &BasicWeightedURI::relative_weight),
        };
    }
    bool operator==(const BasicWeightedURI&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using WeightedURI = BasicWeightedURI<MgcNames>;

template <class N>
struct BasicUnicastRepairParameters {
    std::optional<std::string> transport_object_base_uri;
    std::uint64_t transport_object_reception_timeout = 0;
    std::optional<std::uint64_t> fixed_back_off_period;
    std::optional<std::uint64_t> random_back_off_period;
    std::vector<BasicWeightedURI<N>> base_url;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("UnicastRepairParametersNs");
    static constexpr auto fields() {
        using R = BasicUnicastRepairParameters;
        using common::record::field;
        return std::tuple{
            field("@transportObjectBaseURI", &R::transport_object_base_uri),
            field("@transportObjectReceptionTimeout", &R::transport_object_reception_timeout),
            field("@fixedBackOffPeriod", &R::fixed_back_off_period),
            field("@randomBackOffPeriod", &R::random_back_off_period),
            mgc_detail::child<N>("ns:BaseURL", &R::base_url),
        };
    }
    bool operator==(const BasicUnicastRepairParameters&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using UnicastRepairParameters = BasicUnicastRepairParameters<MgcNames>;

// ---------------------------------------------------------------------------------------------
// Object carousels. "@xsi:type" is kept for the writers; a document's xsi:type attribute
// arrives as "@type" and does not reach it.

struct CarouselMediaPresentationResource {
    std::optional<Duration> target_acquisition_latency;
    std::optional<bool> compression_preferred;

    static constexpr std::string_view record_name = "CarouselMediaPresentationResource";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &CarouselMediaPresentationResource::target_acquisition_latency),
            field("@compressionPreferred", &CarouselMediaPresentationResource::compression_preferred),
        };
    }
    bool operator==(const CarouselMediaPresentationResource&) const = default;
};

template <class N>
struct BasicReferencingCarouselMediaPresentationResource {
    std::optional<Duration> target_acquisition_latency;
    std::optional<bool> compression_preferred;
    std::optional<std::string> service_id_ref;
    std::optional<std::string> transport_session_id_ref;

    static constexpr std::string_view record_name =
        mgc_detail::twin_name<N>("ReferencingCarouselMediaPresentationResourceNs");
    static constexpr auto fields() {
        using R = BasicReferencingCarouselMediaPresentationResource;
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &R::target_acquisition_latency),
            field("@compressionPreferred", &R::compression_preferred),
            field("@serviceIdRef", &R::service_id_ref),
            field("@transportSessionIdRef", &R::transport_session_id_ref),
        };
    }
    bool operator==(const BasicReferencingCarouselMediaPresentationResource&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using ReferencingCarouselMediaPresentationResource = BasicReferencingCarouselMediaPresentationResource<MgcNames>;

// Element "ResourceLocator": one further resource of a carousel, its locator as text.
template <class N>
struct BasicCarouselResourceLocator {
    std::optional<Duration> target_acquisition_latency;
    std::optional<Duration> revalidation_period;
    std::optional<bool> compression_preferred;
    std::string value;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("CarouselResourceLocatorNs");
    static constexpr auto fields() {
        using R = BasicCarouselResourceLocator;
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &R::target_acquisition_latency),
            field("@revalidationPeriod", &R::revalidation_period),
            field("@compressionPreferred", &R::compression_preferred),
            field("$value", &R::value, mgc_detail::text_only),
        };
    }
    bool operator==(const BasicCarouselResourceLocator&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using CarouselResourceLocator = BasicCarouselResourceLocator<MgcNames>;

// The carousel of a multicast transport session.
struct ObjectCarousel {
    std::optional<std::string> xsi_type;
    std::optional<std::uint64_t> aggregate_transport_size;
    std::optional<std::uint64_t> aggregate_content_size;
    std::vector<CarouselMediaPresentationResource> presentation_manifests;
    std::vector<CarouselMediaPresentationResource> init_segments;
    std::vector<CarouselResourceLocator> resource_locator;

    static constexpr std::string_view record_name = "ObjectCarousel";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &ObjectCarousel::xsi_type),
            field("@aggregateTransportSize", &ObjectCarousel::aggregate_transport_size),
            field("@aggregateContentSize", &ObjectCarousel::aggregate_content_size),
            field("PresentationManifests", &ObjectCarousel::presentation_manifests),
            field("InitSegments", &ObjectCarousel::init_segments),
            field("ResourceLocator", &ObjectCarousel::resource_locator),
        };
    }
    bool operator==(const ObjectCarousel&) const = default;
};

// The carousel of a gateway configuration transport session: its manifest and init-segment
// entries may name a service and a transport session.
template <class N>
struct BasicReferencingObjectCarousel {
    std::optional<std::string> xsi_type;
    std::optional<std::uint64_t> aggregate_transport_size;
    std::optional<std::uint64_t> aggregate_content_size;
    std::vector<BasicReferencingCarouselMediaPresentationResource<N>> presentation_manifests;
    std::vector<BasicReferencingCarouselMediaPresentationResource<N>> init_segments;
    std::vector<BasicCarouselResourceLocator<N>> resource_locator;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("ReferencingObjectCarouselNs");
    static constexpr auto fields() {
        using R = BasicReferencingObjectCarousel;
        using common::record::field;
        using mgc_detail::child;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@aggregateTransportSize", &R::aggregate_transport_size),
            field("@aggregateContentSize", &R::aggregate_content_size),
            child<N>("ns:PresentationManifests", &R::presentation_manifests),
            child<N>("ns:InitSegments", &R::init_segments),
            child<N>("ns:ResourceLocator", &R::resource_locator),
        };
    }
    bool operator==(const BasicReferencingObjectCarousel&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using ReferencingObjectCarousel = BasicReferencingObjectCarousel<MgcNames>;

// ---------------------------------------------------------------------------------------------
// Session reporting.

struct ReportingLocator {
    std::optional<std::string> xsi_type;
    std::optional<double> proportion;
    Duration period;
    std::uint64_t random_delay = 0;
    std::optional<bool> report_session_running_events;
    std::string value;

    static constexpr std::string_view record_name = "ReportingLocator";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &ReportingLocator::xsi_type),
            field("@proportion", &ReportingLocator::proportion),
            field("@period", &ReportingLocator::period),
            field("@randomDelay", &ReportingLocator::random_delay),
            field("@reportSessionRunningEvents", &ReportingLocator::report_session_running_events),
            field("$value", &ReportingLocator::value, mgc_detail::text_only),
        };
    }
    bool operator==(const ReportingLocator&) const = default;
};

struct MulticastGatewaySessionReporting {
    std::vector<ReportingLocator> reporting_locator;  // at least one after reading

    static constexpr std::string_view record_name = "MulticastGatewaySessionReporting";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("ReportingLocator", &MulticastGatewaySessionReporting::reporting_locator).show_empty_list(),
        };
    }
    bool operator==(const MulticastGatewaySessionReporting&) const = default;
};
inline constexpr auto reporting_codec =
    mgc_detail::required_list(&MulticastGatewaySessionReporting::reporting_locator, "ReportingLocator");

// ---------------------------------------------------------------------------------------------
// Gateway configuration transport session.

// Element "MulticastGatewayConfigurationMacro": stored and shown, never expanded.
template <class N>
struct BasicMacroDefinition {
    std::string value;
    std::string key;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("MacroDefinitionNs");
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &BasicMacroDefinition::value, mgc_detail::text_only),
            field("@key", &BasicMacroDefinition::key),
        };
    }
    bool operator==(const BasicMacroDefinition&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using MacroDefinition = BasicMacroDefinition<MgcNames>;

template <class N>
struct BasicMulticastGatewayConfigurationTransportSession {
    std::optional<std::string> xsi_type;
    std::optional<std::string> service_class;  // the URN as written (see serviceclass.hpp)
    std::optional<std::string> tags;           // one text; the web interface splits it at commas
    std::optional<TransportSecurity> transport_security;
    std::optional<std::string> profiles;  // "@phase3:profiles", one text
    BasicMulticastTransportProtocol<N> transport_protocol;
    std::vector<BasicEndpointAddress<N>> endpoint_address;  // at least one after reading
    BasicBitRate<N> bit_rate;
    std::vector<BasicForwardErrorCorrectionParameters<N>> forward_error_correction_parameters;
    std::optional<BasicUnicastRepairParameters<N>> unicast_repair_parameters;
    std::optional<BasicReferencingObjectCarousel<N>> object_carousel;
    std::vector<BasicMacroDefinition<N>> multicast_gateway_configuration_macro;

    static constexpr std::string_view record_name =
        mgc_detail::twin_name<N>("MulticastGatewayConfigurationTransportSessionNs");
    static constexpr auto fields() {
        using R = BasicMulticastGatewayConfigurationTransportSession;
        using common::record::field;
        using mgc_detail::child;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@serviceClass", &R::service_class),
            field("@tags", &R::tags),
            field("@transportSecurity", &R::transport_security),
            field("@phase3:profiles", &R::profiles).alias("@profiles"),
            child<N>("ns:TransportProtocol", &R::transport_protocol),
            child<N>("ns:EndpointAddress", &R::endpoint_address).show_empty_list(),
            child<N>("ns:BitRate", &R::bit_rate),
            child<N>("ns:ForwardErrorCorrectionParameters", &R::forward_error_correction_parameters),
            child<N>("ns:UnicastRepairParameters", &R::unicast_repair_parameters),
            child<N>("ns:ObjectCarousel", &R::object_carousel),
            child<N>("ns:MulticastGatewayConfigurationMacro", &R::multicast_gateway_configuration_macro),
        };
    }
    bool operator==(const BasicMulticastGatewayConfigurationTransportSession&) const = default;
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using MulticastGatewayConfigurationTransportSession = BasicMulticastGatewayConfigurationTransportSession<MgcNames>;
inline constexpr auto gateway_transport_session_codec = mgc_detail::required_list(
    &MulticastGatewayConfigurationTransportSession::endpoint_address, "EndpointAddress", "BitRate");

// ---------------------------------------------------------------------------------------------
// Multicast sessions.

// The identifier types a service component may name; "@xsi:type" stays free text.
enum class ServiceComponentIdentifierType : std::uint8_t {
    DASHComponentIdentifierType,
    HLSComponentIdentifierType,
    GenericComponentIdentifierType,
};
constexpr std::array<std::string_view, 3> enum_texts(ServiceComponentIdentifierType) {
    return {"DASHComponentIdentifierType", "HLSComponentIdentifierType", "GenericComponentIdentifierType"};
}

// One record for every kind of component identifier (the union of their attributes).
struct ServiceComponentIdentifier {
    std::string xsi_type;
    std::string manifest_id_ref;
    std::optional<std::string> period_identifier;
    std::optional<std::uint64_t> adaptation_set_identifier;
    std::optional<std::string> representation_identifier;
    std::optional<std::string> media_playlist_locator;
    std::optional<std::string> component_identifier;

    static constexpr std::string_view record_name = "ServiceComponentIdentifier";
    static constexpr auto fields() {
        using R = ServiceComponentIdentifier;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type).alias("@type"),
            field("@manifestIdRef", &R::manifest_id_ref),
            field("@periodIdentifier", &R::period_identifier),
            field("@adaptationSetIdentifier", &R::adaptation_set_identifier),
            field("@representationIdentifier", &R::representation_identifier),
            field("@mediaPlaylistLocator", &R::media_playlist_locator),
            field("@componentIdentifier", &R::component_identifier),
        };
    }
    bool operator==(const ServiceComponentIdentifier&) const = default;
};

struct MulticastTransportSession {
    std::optional<std::string> xsi_type;
    std::optional<std::string> service_class;  // the URN as written, never converted here
    std::string id;
    std::optional<std::string> start;  // as written, not parsed as a date-time
    std::optional<Duration> duration;
    std::optional<std::string> content_ingest_method;
    std::optional<std::string> transmission_mode;
    std::optional<TransportSecurity> transport_security;
    std::optional<std::string> profiles;  // "@phase3:profiles", one text
    std::uint64_t session_idle_timeout = 0;
    MulticastTransportProtocol transport_protocol;
    std::vector<EndpointAddress> endpoint_address;  // at least one after reading
    BitRate bit_rate;
    std::vector<ForwardErrorCorrectionParameters> forward_error_correction_parameters;
    std::optional<UnicastRepairParameters> unicast_repair_parameters;
    std::vector<ServiceComponentIdentifier> service_component_identifier;
    std::optional<ObjectCarousel> object_carousel;

    static constexpr std::string_view record_name = "MulticastTransportSession";
    static constexpr auto fields() {
        using R = MulticastTransportSession;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@serviceClass", &R::service_class),
            field("@id", &R::id),
            field("@start", &R::start),
            field("@duration", &R::duration),
            field("@contentIngestMethod", &R::content_ingest_method),
            field("@transmissionMode", &R::transmission_mode),
            field("@transportSecurity", &R::transport_security),
            field("@phase3:profiles", &R::profiles).alias("@profiles"),
            field("@sessionIdleTimeout", &R::session_idle_timeout),
            field("TransportProtocol", &R::transport_protocol),
            field("EndpointAddress", &R::endpoint_address).show_empty_list(),
            field("BitRate", &R::bit_rate),
            field("ForwardErrorCorrectionParameters", &R::forward_error_correction_parameters),
            field("UnicastRepairParameters", &R::unicast_repair_parameters),
            field("ServiceComponentIdentifier", &R::service_component_identifier),
            field("ObjectCarousel", &R::object_carousel),
        };
    }
    bool operator==(const MulticastTransportSession&) const = default;
};
inline constexpr auto multicast_transport_session_codec =
    mgc_detail::required_list(&MulticastTransportSession::endpoint_address, "EndpointAddress", "BitRate");

// One presentation manifest (DASH MPD, HLS playlist) of a multicast session.
struct PresentationManifestLocator {
    std::string manifest_id;
    std::string content_type;
    std::optional<std::string> transport_object_uri;
    std::optional<std::string> content_playback_path_pattern;
    std::optional<std::string> value;  // the manifest's locator URL

    static constexpr std::string_view record_name = "PresentationManifestLocator";
    static constexpr auto fields() {
        using R = PresentationManifestLocator;
        using common::record::field;
        return std::tuple{
            field("@manifestId", &R::manifest_id),
            field("@contentType", &R::content_type),
            field("@transportObjectURI", &R::transport_object_uri),
            field("@contentPlaybackPathPattern", &R::content_playback_path_pattern),
            field("$value", &R::value, mgc_detail::text_only),
        };
    }
    bool operator==(const PresentationManifestLocator&) const = default;
};

struct MulticastSession {
    std::string service_identifier;
    std::optional<Duration> content_playback_availability_offset;
    std::vector<PresentationManifestLocator> presentation_manifest_locator;  // at least one after reading
    std::optional<MulticastGatewaySessionReporting> multicast_gateway_session_reporting;
    std::vector<MulticastTransportSession> multicast_transport_session;

    static constexpr std::string_view record_name = "MulticastSession";
    static constexpr auto fields() {
        using R = MulticastSession;
        using common::record::field;
        return std::tuple{
            field("@serviceIdentifier", &R::service_identifier),
            field("@contentPlaybackAvailabilityOffset", &R::content_playback_availability_offset),
            field("PresentationManifestLocator", &R::presentation_manifest_locator).show_empty_list(),
            field("MulticastGatewaySessionReporting", &R::multicast_gateway_session_reporting, reporting_codec),
            field("MulticastTransportSession", &R::multicast_transport_session, multicast_transport_session_codec),
        };
    }
    bool operator==(const MulticastSession&) const = default;
};
inline constexpr auto multicast_session_codec =
    mgc_detail::required_list(&MulticastSession::presentation_manifest_locator, "PresentationManifestLocator");

// ---------------------------------------------------------------------------------------------
// The document.

inline constexpr std::string_view mgc_xmlns = "urn:dvb:metadata:MulticastSessionConfiguration:2024";
inline constexpr std::string_view mgc_xsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view mgc_ext = "urn:dvb:metadata:Extensibility:2024";
inline constexpr std::string_view mgc_mpeg7 = "urn:mpeg:mpeg7:schema:2001";
inline constexpr std::string_view mgc_phase3 = "urn:dvb:metadata:MulticastSessionConfiguration:Extensions:Phase3";
inline constexpr std::uint32_t mgc_schema_version = 3;

struct MulticastGatewayConfiguration {
    // Namespace declarations as read; the writers put the defaults above in place of absent ones.
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    std::optional<std::string> xmlns_mpeg7;
    std::optional<std::string> xmlns_phase3;
    std::optional<std::string> xsi_type;  // a child element named "xsi_type"
    std::optional<std::uint32_t> schema_version;  // written as 3 when absent
    std::optional<Duration> validity_period;
    std::optional<std::string> valid_until;  // as written, not parsed as a date
    std::optional<std::string> profiles;     // "@phase3:profiles", one text
    std::vector<MulticastGatewayConfigurationTransportSession> multicast_gateway_configuration_transport_session;
    std::vector<MulticastSession> multicast_session;
    std::vector<MulticastGatewaySessionReporting> multicast_gateway_session_reporting;

    static constexpr std::string_view record_name = "MulticastGatewayConfiguration";
    static constexpr auto fields() {
        using R = MulticastGatewayConfiguration;
        using common::record::field;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(mgc_xmlns),
            prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, mgc_xsi),
            prefix_declaration("@xmlns:ext", &R::xmlns_ext, mgc_ext),
            prefix_declaration("@xmlns:mpeg7", &R::xmlns_mpeg7, mgc_mpeg7),
            prefix_declaration("@xmlns:phase3", &R::xmlns_phase3, mgc_phase3),
            field("xsi_type", &R::xsi_type),
            field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(mgc_schema_version),
            field("@validityPeriod", &R::validity_period),
            field("@validUntil", &R::valid_until),
            field("@phase3:profiles", &R::profiles).alias("@profiles"),
            field("MulticastGatewayConfigurationTransportSession", &R::multicast_gateway_configuration_transport_session,
                  gateway_transport_session_codec),
            field("MulticastSession", &R::multicast_session, multicast_session_codec),
            field("MulticastGatewaySessionReporting", &R::multicast_gateway_session_reporting, reporting_codec),
        };
    }
    bool operator==(const MulticastGatewayConfiguration&) const = default;

    // Reads one complete document. On failure returns IoError{Other,
    // "Fail to parse MulticastGatewayConfiguration <document> error :<reason>"} and logs that text
    // at error level, escaped and cut at 4 KiB (with its full length).
    // `failure`, when given, is filled on a failure.
    static common::Result<MulticastGatewayConfiguration> parse(std::string_view bytes, ParseFailure* failure = nullptr);
    static common::Result<MulticastGatewayConfiguration> parse(std::span<const std::uint8_t> bytes, ParseFailure* failure = nullptr);

    // The JSON object the REST API shows (keys are the XML names, namespace defaults filled in).
    std::string to_json(bool pretty = false) const;
    void write_json(common::JsonWriter& j) const;

    // The document as XML: declaration, then the root "MulticastGatewayConfiguration" with every
    // namespace declaration (defaults for absent ones); `indent` blanks per level, 0 for none.
    common::Result<std::string> to_xml(int indent = 2) const;
};

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::MulticastTransportProtocol);
RECORD_EXTERN(signalling::dvbnip::BitRate);
RECORD_EXTERN(signalling::dvbnip::ForwardErrorCorrectionParameters);
RECORD_EXTERN(signalling::dvbnip::WeightedURI);
RECORD_EXTERN(signalling::dvbnip::UnicastRepairParameters);
RECORD_EXTERN(signalling::dvbnip::CarouselMediaPresentationResource);
RECORD_EXTERN(signalling::dvbnip::ReferencingCarouselMediaPresentationResource);
RECORD_EXTERN(signalling::dvbnip::CarouselResourceLocator);
RECORD_EXTERN(signalling::dvbnip::ObjectCarousel);
RECORD_EXTERN(signalling::dvbnip::ReferencingObjectCarousel);
RECORD_EXTERN(signalling::dvbnip::ReportingLocator);
RECORD_EXTERN(signalling::dvbnip::MulticastGatewaySessionReporting);
RECORD_EXTERN(signalling::dvbnip::MacroDefinition);
RECORD_EXTERN(signalling::dvbnip::MulticastGatewayConfigurationTransportSession);
RECORD_EXTERN(signalling::dvbnip::ServiceComponentIdentifier);
RECORD_EXTERN(signalling::dvbnip::MulticastTransportSession);
RECORD_EXTERN(signalling::dvbnip::PresentationManifestLocator);
RECORD_EXTERN(signalling::dvbnip::MulticastSession);
RECORD_EXTERN(signalling::dvbnip::MulticastGatewayConfiguration);
