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
#include <vector>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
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
struct MulticastTransportProtocol {
    ProtocolIdentifier protocol_identifier = ProtocolIdentifier::FLUTE;
    std::uint32_t protocol_version = 0;

    static constexpr std::string_view record_name = "MulticastTransportProtocol";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@protocolIdentifier", &MulticastTransportProtocol::protocol_identifier),
            field("@protocolVersion", &MulticastTransportProtocol::protocol_version),
        };
    }
    bool operator==(const MulticastTransportProtocol&) const = default;
};

// Element "BitRate". No unit is implied and no relation between the two is checked.
struct BitRate {
    std::optional<std::uint64_t> average;
    std::uint64_t maximum = 0;

    static constexpr std::string_view record_name = "BitRate";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@average", &BitRate::average),
            field("@maximum", &BitRate::maximum),
        };
    }
    bool operator==(const BitRate&) const = default;
};

// ---------------------------------------------------------------------------------------------
// FEC and unicast repair.

struct ForwardErrorCorrectionParameters {
    std::string scheme_identifier;
    std::uint64_t overhead_percentage = 0;
    std::vector<EndpointAddress> endpoint_address;

    static constexpr std::string_view record_name = "ForwardErrorCorrectionParameters";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("SchemeIdentifier", &ForwardErrorCorrectionParameters::scheme_identifier),
            field("OverheadPercentage", &ForwardErrorCorrectionParameters::overhead_percentage),
            field("EndpointAddress", &ForwardErrorCorrectionParameters::endpoint_address),
        };
    }
    bool operator==(const ForwardErrorCorrectionParameters&) const = default;
};

// Element "BaseURL": a repair server base URL with its relative weight (no default weight).
struct WeightedURI {
    std::string value;
    std::optional<std::uint64_t> relative_weight;

    static constexpr std::string_view record_name = "WeightedURI";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &WeightedURI::value, mgc_detail::text_only),
            field("@relativeWeight", &WeightedURI::relative_weight),
        };
    }
    bool operator==(const WeightedURI&) const = default;
};

struct UnicastRepairParameters {
    std::optional<std::string> transport_object_base_uri;
    std::uint64_t transport_object_reception_timeout = 0;
    std::optional<std::uint64_t> fixed_back_off_period;
    std::optional<std::uint64_t> random_back_off_period;
    std::vector<WeightedURI> base_url;

    static constexpr std::string_view record_name = "UnicastRepairParameters";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@transportObjectBaseURI", &UnicastRepairParameters::transport_object_base_uri),
            field("@transportObjectReceptionTimeout", &UnicastRepairParameters::transport_object_reception_timeout),
            field("@fixedBackOffPeriod", &UnicastRepairParameters::fixed_back_off_period),
            field("@randomBackOffPeriod", &UnicastRepairParameters::random_back_off_period),
            field("BaseURL", &UnicastRepairParameters::base_url),
        };
    }
    bool operator==(const UnicastRepairParameters&) const = default;
};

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

struct ReferencingCarouselMediaPresentationResource {
    std::optional<Duration> target_acquisition_latency;
    std::optional<bool> compression_preferred;
    std::optional<std::string> service_id_ref;
    std::optional<std::string> transport_session_id_ref;

    static constexpr std::string_view record_name = "ReferencingCarouselMediaPresentationResource";
    static constexpr auto fields() {
        using R = ReferencingCarouselMediaPresentationResource;
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &R::target_acquisition_latency),
            field("@compressionPreferred", &R::compression_preferred),
            field("@serviceIdRef", &R::service_id_ref),
            field("@transportSessionIdRef", &R::transport_session_id_ref),
        };
    }
    bool operator==(const ReferencingCarouselMediaPresentationResource&) const = default;
};

// Element "ResourceLocator": one further resource of a carousel, its locator as text.
struct CarouselResourceLocator {
    std::optional<Duration> target_acquisition_latency;
    std::optional<Duration> revalidation_period;
    std::optional<bool> compression_preferred;
    std::string value;

    static constexpr std::string_view record_name = "CarouselResourceLocator";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &CarouselResourceLocator::target_acquisition_latency),
            field("@revalidationPeriod", &CarouselResourceLocator::revalidation_period),
            field("@compressionPreferred", &CarouselResourceLocator::compression_preferred),
            field("$value", &CarouselResourceLocator::value, mgc_detail::text_only),
        };
    }
    bool operator==(const CarouselResourceLocator&) const = default;
};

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
struct ReferencingObjectCarousel {
    std::optional<std::string> xsi_type;
    std::optional<std::uint64_t> aggregate_transport_size;
    std::optional<std::uint64_t> aggregate_content_size;
    std::vector<ReferencingCarouselMediaPresentationResource> presentation_manifests;
    std::vector<ReferencingCarouselMediaPresentationResource> init_segments;
    std::vector<CarouselResourceLocator> resource_locator;

    static constexpr std::string_view record_name = "ReferencingObjectCarousel";
    static constexpr auto fields() {
        using R = ReferencingObjectCarousel;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@aggregateTransportSize", &R::aggregate_transport_size),
            field("@aggregateContentSize", &R::aggregate_content_size),
            field("PresentationManifests", &R::presentation_manifests),
            field("InitSegments", &R::init_segments),
            field("ResourceLocator", &R::resource_locator),
        };
    }
    bool operator==(const ReferencingObjectCarousel&) const = default;
};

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
struct MacroDefinition {
    std::string value;
    std::string key;

    static constexpr std::string_view record_name = "MacroDefinition";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &MacroDefinition::value, mgc_detail::text_only),
            field("@key", &MacroDefinition::key),
        };
    }
    bool operator==(const MacroDefinition&) const = default;
};

struct MulticastGatewayConfigurationTransportSession {
    std::optional<std::string> xsi_type;
    std::optional<std::string> service_class;  // the URN as written (see serviceclass.hpp)
    std::optional<std::string> tags;           // one text; the web interface splits it at commas
    std::optional<TransportSecurity> transport_security;
    std::optional<std::string> profiles;  // "@phase3:profiles", one text
    MulticastTransportProtocol transport_protocol;
    std::vector<EndpointAddress> endpoint_address;  // at least one after reading
    BitRate bit_rate;
    std::vector<ForwardErrorCorrectionParameters> forward_error_correction_parameters;
    std::optional<UnicastRepairParameters> unicast_repair_parameters;
    std::optional<ReferencingObjectCarousel> object_carousel;
    std::vector<MacroDefinition> multicast_gateway_configuration_macro;

    static constexpr std::string_view record_name = "MulticastGatewayConfigurationTransportSession";
    static constexpr auto fields() {
        using R = MulticastGatewayConfigurationTransportSession;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@serviceClass", &R::service_class),
            field("@tags", &R::tags),
            field("@transportSecurity", &R::transport_security),
            field("@phase3:profiles", &R::profiles).alias("@profiles"),
            field("TransportProtocol", &R::transport_protocol),
            field("EndpointAddress", &R::endpoint_address).show_empty_list(),
            field("BitRate", &R::bit_rate),
            field("ForwardErrorCorrectionParameters", &R::forward_error_correction_parameters),
            field("UnicastRepairParameters", &R::unicast_repair_parameters),
            field("ObjectCarousel", &R::object_carousel),
            field("MulticastGatewayConfigurationMacro", &R::multicast_gateway_configuration_macro),
        };
    }
    bool operator==(const MulticastGatewayConfigurationTransportSession&) const = default;
};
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
            field("@xmlns:xsi", &R::xmlns_xsi).or_default(mgc_xsi),
            field("@xmlns:ext", &R::xmlns_ext).or_default(mgc_ext),
            field("@xmlns:mpeg7", &R::xmlns_mpeg7).or_default(mgc_mpeg7),
            field("@xmlns:phase3", &R::xmlns_phase3).or_default(mgc_phase3),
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

    // Reads one complete document. On failure logs at error level
    // "Fail to parse MulticastGatewayConfiguration <document> error :<reason>" and returns
    // IoError{Other, that same text}.
    static common::Result<MulticastGatewayConfiguration> parse(std::string_view bytes);
    static common::Result<MulticastGatewayConfiguration> parse(std::span<const std::uint8_t> bytes);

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
