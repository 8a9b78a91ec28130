// Twins of the gateway configuration transport session records whose child elements carry the
// prefix "ns:". Nothing reads or writes them as documents (the plain records already read any
// prefix by local name); they exist for the API description and convert into the plain records
// field for field with `into()`.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"

namespace signalling::dvbnip {

namespace ns_detail {
template <class To, class From>
std::vector<To> convert_all(std::vector<From>&& from) {
    std::vector<To> out;
    out.reserve(from.size());
    for (auto& f : from) out.push_back(std::move(f).into());
    return out;
}
template <class To, class From>
std::optional<To> convert_opt(std::optional<From>&& from) {
    if (!from) return std::nullopt;
    return std::move(*from).into();
}
}  // namespace ns_detail

struct MulticastTransportProtocolNs {
    ProtocolIdentifier protocol_identifier = ProtocolIdentifier::FLUTE;
    std::uint32_t protocol_version = 0;
    static constexpr std::string_view record_name = "MulticastTransportProtocolNs";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@protocolIdentifier", &MulticastTransportProtocolNs::protocol_identifier),
            field("@protocolVersion", &MulticastTransportProtocolNs::protocol_version),
        };
    }
    MulticastTransportProtocol into() && { return {protocol_identifier, protocol_version}; }
};

struct BitRateNs {
    std::optional<std::uint64_t> average;
    std::uint64_t maximum = 0;
    static constexpr std::string_view record_name = "BitRateNs";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("@average", &BitRateNs::average), field("@maximum", &BitRateNs::maximum)};
    }
    BitRate into() && { return {average, maximum}; }
};

struct ForwardErrorCorrectionParametersNs {
    std::string scheme_identifier;
    std::uint64_t overhead_percentage = 0;
    std::vector<EndpointAddressNs> endpoint_address;
    static constexpr std::string_view record_name = "ForwardErrorCorrectionParametersNs";
    static constexpr auto fields() {
        using R = ForwardErrorCorrectionParametersNs;
        using common::record::field;
        return std::tuple{
            field("ns:SchemeIdentifier", &R::scheme_identifier),
            field("ns:OverheadPercentage", &R::overhead_percentage),
            field("ns:EndpointAddress", &R::endpoint_address),
        };
    }
    ForwardErrorCorrectionParameters into() && {
        return {std::move(scheme_identifier), overhead_percentage,
                ns_detail::convert_all<EndpointAddress>(std::move(endpoint_address))};
    }
};

struct WeightedURINs {
    std::string value;
    std::optional<std::uint64_t> relative_weight;
    static constexpr std::string_view record_name = "WeightedURINs";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &WeightedURINs::value, mgc_detail::text_only),
            field("@relativeWeight", &WeightedURINs::relative_weight),
        };
    }
    WeightedURI into() && { return {std::move(value), relative_weight}; }
};

struct UnicastRepairParametersNs {
    std::optional<std::string> transport_object_base_uri;
    std::uint64_t transport_object_reception_timeout = 0;
    std::optional<std::uint64_t> fixed_back_off_period;
    std::optional<std::uint64_t> random_back_off_period;
    std::vector<WeightedURINs> base_url;
    static constexpr std::string_view record_name = "UnicastRepairParametersNs";
    static constexpr auto fields() {
        using R = UnicastRepairParametersNs;
        using common::record::field;
        return std::tuple{
            field("@transportObjectBaseURI", &R::transport_object_base_uri),
            field("@transportObjectReceptionTimeout", &R::transport_object_reception_timeout),
            field("@fixedBackOffPeriod", &R::fixed_back_off_period),
            field("@randomBackOffPeriod", &R::random_back_off_period),
            field("ns:BaseURL", &R::base_url),
        };
    }
    UnicastRepairParameters into() && {
        return {std::move(transport_object_base_uri), transport_object_reception_timeout, fixed_back_off_period,
                random_back_off_period, ns_detail::convert_all<WeightedURI>(std::move(base_url))};
    }
};

struct ReferencingCarouselMediaPresentationResourceNs {
    std::optional<Duration> target_acquisition_latency;
    std::optional<bool> compression_preferred;
    std::optional<std::string> service_id_ref;
    std::optional<std::string> transport_session_id_ref;
    static constexpr std::string_view record_name = "ReferencingCarouselMediaPresentationResourceNs";
    static constexpr auto fields() {
        using R = ReferencingCarouselMediaPresentationResourceNs;
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &R::target_acquisition_latency),
            field("@compressionPreferred", &R::compression_preferred),
            field("@serviceIdRef", &R::service_id_ref),
            field("@transportSessionIdRef", &R::transport_session_id_ref),
        };
    }
    ReferencingCarouselMediaPresentationResource into() && {
        return {target_acquisition_latency, compression_preferred, std::move(service_id_ref),
                std::move(transport_session_id_ref)};
    }
};

struct CarouselResourceLocatorNs {
    std::optional<Duration> target_acquisition_latency;
    std::optional<Duration> revalidation_period;
    std::optional<bool> compression_preferred;
    std::string value;
    static constexpr std::string_view record_name = "CarouselResourceLocatorNs";
    static constexpr auto fields() {
        using R = CarouselResourceLocatorNs;
        using common::record::field;
        return std::tuple{
            field("@targetAcquisitionLatency", &R::target_acquisition_latency),
            field("@revalidationPeriod", &R::revalidation_period),
            field("@compressionPreferred", &R::compression_preferred),
            field("$value", &R::value, mgc_detail::text_only),
        };
    }
    CarouselResourceLocator into() && {
        return {target_acquisition_latency, revalidation_period, compression_preferred, std::move(value)};
    }
};

struct ReferencingObjectCarouselNs {
    std::optional<std::string> xsi_type;
    std::optional<std::uint64_t> aggregate_transport_size;
    std::optional<std::uint64_t> aggregate_content_size;
    std::vector<ReferencingCarouselMediaPresentationResourceNs> presentation_manifests;
    std::vector<ReferencingCarouselMediaPresentationResourceNs> init_segments;
    std::vector<CarouselResourceLocatorNs> resource_locator;
    static constexpr std::string_view record_name = "ReferencingObjectCarouselNs";
    static constexpr auto fields() {
        using R = ReferencingObjectCarouselNs;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@aggregateTransportSize", &R::aggregate_transport_size),
            field("@aggregateContentSize", &R::aggregate_content_size),
            field("ns:PresentationManifests", &R::presentation_manifests),
            field("ns:InitSegments", &R::init_segments),
            field("ns:ResourceLocator", &R::resource_locator),
        };
    }
    ReferencingObjectCarousel into() && {
        using ns_detail::convert_all;
        return {std::move(xsi_type),
                aggregate_transport_size,
                aggregate_content_size,
                convert_all<ReferencingCarouselMediaPresentationResource>(std::move(presentation_manifests)),
                convert_all<ReferencingCarouselMediaPresentationResource>(std::move(init_segments)),
                convert_all<CarouselResourceLocator>(std::move(resource_locator))};
    }
};

struct MacroDefinitionNs {
    std::string value;
    std::string key;
    static constexpr std::string_view record_name = "MacroDefinitionNs";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &MacroDefinitionNs::value, mgc_detail::text_only),
            field("@key", &MacroDefinitionNs::key),
        };
    }
    MacroDefinition into() && { return {std::move(value), std::move(key)}; }
};

struct MulticastGatewayConfigurationTransportSessionNs {
    std::optional<std::string> xsi_type;
    std::optional<std::string> service_class;
    std::optional<std::string> tags;
    std::optional<TransportSecurity> transport_security;
    std::optional<std::string> profiles;
    MulticastTransportProtocolNs transport_protocol;
    std::vector<EndpointAddressNs> endpoint_address;
    BitRateNs bit_rate;
    std::vector<ForwardErrorCorrectionParametersNs> forward_error_correction_parameters;
    std::optional<UnicastRepairParametersNs> unicast_repair_parameters;
    std::optional<ReferencingObjectCarouselNs> object_carousel;
    std::vector<MacroDefinitionNs> multicast_gateway_configuration_macro;

    static constexpr std::string_view record_name = "MulticastGatewayConfigurationTransportSessionNs";
    static constexpr auto fields() {
        using R = MulticastGatewayConfigurationTransportSessionNs;
        using common::record::field;
        return std::tuple{
            field("@xsi:type", &R::xsi_type),
            field("@serviceClass", &R::service_class),
            field("@tags", &R::tags),
            field("@transportSecurity", &R::transport_security),
            field("@phase3:profiles", &R::profiles).alias("@profiles"),
            field("ns:TransportProtocol", &R::transport_protocol),
            field("ns:EndpointAddress", &R::endpoint_address),
            field("ns:BitRate", &R::bit_rate),
            field("ns:ForwardErrorCorrectionParameters", &R::forward_error_correction_parameters),
            field("ns:UnicastRepairParameters", &R::unicast_repair_parameters),
            field("ns:ObjectCarousel", &R::object_carousel),
            field("ns:MulticastGatewayConfigurationMacro", &R::multicast_gateway_configuration_macro),
        };
    }

    MulticastGatewayConfigurationTransportSession into() && {
        using ns_detail::convert_all;
        using ns_detail::convert_opt;
        return {std::move(xsi_type),
                std::move(service_class),
                std::move(tags),
                transport_security,
                std::move(profiles),
                std::move(transport_protocol).into(),
                convert_all<EndpointAddress>(std::move(endpoint_address)),
                std::move(bit_rate).into(),
                convert_all<ForwardErrorCorrectionParameters>(std::move(forward_error_correction_parameters)),
                convert_opt<UnicastRepairParameters>(std::move(unicast_repair_parameters)),
                convert_opt<ReferencingObjectCarousel>(std::move(object_carousel)),
                convert_all<MacroDefinition>(std::move(multicast_gateway_configuration_macro))};
    }
};

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::MulticastTransportProtocolNs);
RECORD_EXTERN(signalling::dvbnip::BitRateNs);
RECORD_EXTERN(signalling::dvbnip::ForwardErrorCorrectionParametersNs);
RECORD_EXTERN(signalling::dvbnip::WeightedURINs);
RECORD_EXTERN(signalling::dvbnip::UnicastRepairParametersNs);
RECORD_EXTERN(signalling::dvbnip::ReferencingCarouselMediaPresentationResourceNs);
RECORD_EXTERN(signalling::dvbnip::CarouselResourceLocatorNs);
RECORD_EXTERN(signalling::dvbnip::ReferencingObjectCarouselNs);
RECORD_EXTERN(signalling::dvbnip::MacroDefinitionNs);
RECORD_EXTERN(signalling::dvbnip::MulticastGatewayConfigurationTransportSessionNs);
