// The small records of the shared DVB-I types ("dvbi-types"): URIs with a content type,
// extension headers, the DVB triplet, SRS support, the delivery bases, application types and
// the delivery summary of a service list offering.
//
// Child elements of the "…DvbiTypes" records are written "dvbi-types:X" and read by local
// name. Identifiers and URIs are stored as written (an original network id of a DVB-T entry
// stays text, "0x…" included). A base that holds "@required" reads it from the names its
// holder set aside, with the attribute value reader ("\"x\" is not a valid bool").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/tva/tvafields.hpp"

namespace signalling::dvbi {

using tva::prefixed;

// ExtendedURI ("URI"), ExtendedURIDvbiTypes and ExtendedURIPathDvbiTypes ("dvbi-types:URI"):
// one table; the names differ.
template <class Names>
struct BasicExtendedURI {
    std::optional<std::string> content_type;
    std::string uri;

    static constexpr std::string_view record_name = Names::record;
    static constexpr auto fields() {
        using R = BasicExtendedURI;
        return std::tuple{common::record::field("@contentType", &R::content_type), prefixed(Names::uri, &R::uri)};
    }
    bool operator==(const BasicExtendedURI&) const = default;
};
namespace names {
struct ExtendedURI {
    static constexpr std::string_view record = "ExtendedURI";
    static constexpr std::string_view uri = "URI";
};
struct ExtendedURIDvbiTypes {
    static constexpr std::string_view record = "ExtendedURIDvbiTypes";
    static constexpr std::string_view uri = "dvbi-types:URI";
};
struct ExtendedURIPathDvbiTypes {
    static constexpr std::string_view record = "ExtendedURIPathDvbiTypes";
    static constexpr std::string_view uri = "dvbi-types:URI";
};
struct ExtensionBase {
    static constexpr std::string_view record = "ExtensionBase";
};
struct ExtensionBaseDvbiTypes {
    static constexpr std::string_view record = "ExtensionBaseDvbiTypes";
};
}  // namespace names
using ExtendedURI = BasicExtendedURI<names::ExtendedURI>;
using ExtendedURIDvbiTypes = BasicExtendedURI<names::ExtendedURIDvbiTypes>;
using ExtendedURIPathDvbiTypes = BasicExtendedURI<names::ExtendedURIPathDvbiTypes>;

// The header of an extension element; the rest of its content is not kept.
template <class Names>
struct BasicExtensionBase {
    std::string extension_name;
    std::optional<std::string> xsi_type;  // as written, prefix included

    static constexpr std::string_view record_name = Names::record;
    static constexpr auto fields() {
        using common::record::field;
        using R = BasicExtensionBase;
        return std::tuple{field("@extensionName", &R::extension_name), field("@xsi:type", &R::xsi_type).alias("@type")};
    }
    bool operator==(const BasicExtensionBase&) const = default;
};
using ExtensionBase = BasicExtensionBase<names::ExtensionBase>;
using ExtensionBaseDvbiTypes = BasicExtensionBase<names::ExtensionBaseDvbiTypes>;

struct DVBTripletDvbiTypes {
    std::optional<std::uint16_t> orig_net_id;
    std::optional<std::uint16_t> ts_id;
    std::uint16_t service_id = 0;

    static constexpr std::string_view record_name = "DVBTripletDvbiTypes";
    static constexpr auto fields() {
        using common::record::field;
        using R = DVBTripletDvbiTypes;
        return std::tuple{field("@origNetId", &R::orig_net_id), field("@tsId", &R::ts_id), field("@serviceId", &R::service_id)};
    }
    bool operator==(const DVBTripletDvbiTypes&) const = default;
};

struct SRSSupportDvbiTypes {
    bool postcode = false;
    bool region_id = false;
    bool received_multiplex = false;

    static constexpr std::string_view record_name = "SRSSupportDvbiTypes";
    static constexpr auto fields() {
        using common::record::field;
        using R = SRSSupportDvbiTypes;
        return std::tuple{
            field("@postcode", &R::postcode).or_default(false),
            field("@regionID", &R::region_id).alias("@regionId").or_default(false),
            field("@receivedMultiplex", &R::received_multiplex).or_default(false),
        };
    }
    bool operator==(const SRSSupportDvbiTypes&) const = default;
};

// Only ever an embedded base: the flag of every delivery entry.
struct AbstractDeliveryDvbiTypes {
    bool required = false;

    static constexpr std::string_view record_name = "AbstractDeliveryDvbiTypes";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{field("@required", &AbstractDeliveryDvbiTypes::required, flat<bool>).or_default(false)};
    }
    bool operator==(const AbstractDeliveryDvbiTypes&) const = default;
};

// Only ever an embedded base: an IP delivery entry.
struct AbstractIPDeliveryDvbiTypes {
    AbstractDeliveryDvbiTypes delivery;
    std::optional<std::uint32_t> minimum_bit_rate;

    static constexpr std::string_view record_name = "AbstractIPDeliveryDvbiTypes";
    static constexpr auto fields() {
        using namespace common::record;
        using R = AbstractIPDeliveryDvbiTypes;
        return std::tuple{base(&R::delivery), field("@minimumBitRate", &R::minimum_bit_rate, flat<std::uint32_t>)};
    }
    bool operator==(const AbstractIPDeliveryDvbiTypes&) const = default;
};

struct NoAdditionalIPParametersDvbiTypes {
    AbstractIPDeliveryDvbiTypes ip_delivery;

    static constexpr std::string_view record_name = "NoAdditionalIPParametersDvbiTypes";
    static constexpr auto fields() { return std::tuple{common::record::base(&NoAdditionalIPParametersDvbiTypes::ip_delivery)}; }
    bool operator==(const NoAdditionalIPParametersDvbiTypes&) const = default;
};

struct ApplicationTypeDvbiTypes {
    std::string content_type;
    std::optional<std::string> xml_ait_application_type;

    static constexpr std::string_view record_name = "ApplicationTypeDvbiTypes";
    static constexpr auto fields() {
        using common::record::field;
        using R = ApplicationTypeDvbiTypes;
        return std::tuple{field("@contentType", &R::content_type), field("@xmlAitApplicationType", &R::xml_ait_application_type)};
    }
    bool operator==(const ApplicationTypeDvbiTypes&) const = default;
};

struct ApplicationTypeListDvbiTypes {
    AbstractDeliveryDvbiTypes delivery;
    std::vector<ApplicationTypeDvbiTypes> application_type;

    static constexpr std::string_view record_name = "ApplicationTypeListDvbiTypes";
    static constexpr auto fields() {
        using R = ApplicationTypeListDvbiTypes;
        return std::tuple{common::record::base(&R::delivery), prefixed("dvbi-types:ApplicationType", &R::application_type).required()};
    }
    bool operator==(const ApplicationTypeListDvbiTypes&) const = default;
};

struct DVBTDeliveryDvbiTypes {
    AbstractDeliveryDvbiTypes delivery;
    std::optional<std::string> original_network_id;

    static constexpr std::string_view record_name = "DVBTDeliveryDvbiTypes";
    static constexpr auto fields() {
        using R = DVBTDeliveryDvbiTypes;
        return std::tuple{common::record::base(&R::delivery), common::record::field("@originalNetworkID", &R::original_network_id)};
    }
    bool operator==(const DVBTDeliveryDvbiTypes&) const = default;
};

struct DVBCDeliveryDvbiTypes {
    AbstractDeliveryDvbiTypes delivery;
    std::optional<std::string> network_id;

    static constexpr std::string_view record_name = "DVBCDeliveryDvbiTypes";
    static constexpr auto fields() {
        using R = DVBCDeliveryDvbiTypes;
        return std::tuple{common::record::base(&R::delivery), common::record::field("@networkID", &R::network_id)};
    }
    bool operator==(const DVBCDeliveryDvbiTypes&) const = default;
};

struct DVBSDeliveryDvbiTypes {
    AbstractDeliveryDvbiTypes delivery;
    std::vector<double> orbital_position;
    std::optional<std::uint32_t> original_network_id;

    static constexpr std::string_view record_name = "DVBSDeliveryDvbiTypes";
    static constexpr auto fields() {
        using R = DVBSDeliveryDvbiTypes;
        return std::tuple{
            common::record::base(&R::delivery),
            prefixed("dvbi-types:OrbitalPosition", &R::orbital_position).required(),
            common::record::field("@originalNetworkID", &R::original_network_id),
        };
    }
    bool operator==(const DVBSDeliveryDvbiTypes&) const = default;
};

// Which delivery systems the services of an offered list use.
struct DeliveryDvbiTypes {
    std::optional<NoAdditionalIPParametersDvbiTypes> dash_delivery;
    std::vector<DVBTDeliveryDvbiTypes> dvbt_delivery;
    std::vector<DVBCDeliveryDvbiTypes> dvbc_delivery;
    std::vector<DVBSDeliveryDvbiTypes> dvbs_delivery;
    std::optional<NoAdditionalIPParametersDvbiTypes> rtsp_delivery;
    std::optional<NoAdditionalIPParametersDvbiTypes> multicast_ts_delivery;
    std::optional<ApplicationTypeListDvbiTypes> application_delivery;
    std::vector<ExtensionBaseDvbiTypes> other_delivery_parameters;

    static constexpr std::string_view record_name = "DeliveryDvbiTypes";
    static constexpr auto fields() {
        using R = DeliveryDvbiTypes;
        return std::tuple{
            prefixed("dvbi-types:DASHDelivery", &R::dash_delivery),
            prefixed("dvbi-types:DVBTDelivery", &R::dvbt_delivery),
            prefixed("dvbi-types:DVBCDelivery", &R::dvbc_delivery),
            prefixed("dvbi-types:DVBSDelivery", &R::dvbs_delivery),
            prefixed("dvbi-types:RTSPDelivery", &R::rtsp_delivery),
            prefixed("dvbi-types:MulticastTSDelivery", &R::multicast_ts_delivery),
            prefixed("dvbi-types:ApplicationDelivery", &R::application_delivery),
            prefixed("dvbi-types:OtherDeliveryParameters", &R::other_delivery_parameters),
        };
    }
    bool operator==(const DeliveryDvbiTypes&) const = default;
};

struct ServiceListURIDvbiTypes {
    std::optional<std::string> standard_version;
    std::optional<std::string> content_type;
    std::string uri;

    static constexpr std::string_view record_name = "ServiceListURIDvbiTypes";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceListURIDvbiTypes;
        return std::tuple{field("@standardVersion", &R::standard_version), field("@contentType", &R::content_type),
                          prefixed("dvbi-types:URI", &R::uri)};
    }
    bool operator==(const ServiceListURIDvbiTypes&) const = default;
};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::ExtendedURI);
RECORD_EXTERN(signalling::dvbi::ExtendedURIDvbiTypes);
RECORD_EXTERN(signalling::dvbi::ExtendedURIPathDvbiTypes);
RECORD_EXTERN(signalling::dvbi::ExtensionBase);
RECORD_EXTERN(signalling::dvbi::ExtensionBaseDvbiTypes);
RECORD_EXTERN(signalling::dvbi::DVBTripletDvbiTypes);
RECORD_EXTERN(signalling::dvbi::SRSSupportDvbiTypes);
RECORD_EXTERN(signalling::dvbi::AbstractDeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::AbstractIPDeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::NoAdditionalIPParametersDvbiTypes);
RECORD_EXTERN(signalling::dvbi::ApplicationTypeDvbiTypes);
RECORD_EXTERN(signalling::dvbi::ApplicationTypeListDvbiTypes);
RECORD_EXTERN(signalling::dvbi::DVBTDeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::DVBCDeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::DVBSDeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::DeliveryDvbiTypes);
RECORD_EXTERN(signalling::dvbi::ServiceListURIDvbiTypes);
