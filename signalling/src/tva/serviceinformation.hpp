// The service information table of a TV-Anytime document: the services (channels) that the
// document's programmes belong to, with their names, owners, addresses, types, logos,
// descriptions, genres, languages, parent services, related material and purchase offers.
//
// The table holds a list of services, as the schema allows; a parent service's validity periods
// are the schema's `ValidPeriod` elements (`valid_period` is read too). Addresses and
// identifiers are stored as written, never resolved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/tva/tvarefs.hpp"

namespace signalling::tva {

// The kind of network a service address belongs to.
enum class ServiceURLType : std::uint8_t { DTT, CATV, DTH, WWW, IPTV, Other };
constexpr std::array<std::string_view, 6> enum_texts(ServiceURLType) { return {"DTT", "CATV", "DTH", "WWW", "IPTV", "other"}; }

// One name of the service in one language (the text flattened in), with its length class as
// written.
struct ServiceInformationName {
    mpeg7::TextualMpeg7 text;
    std::optional<std::string> length;

    static constexpr std::string_view record_name = "ServiceInformationName";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&ServiceInformationName::text), field("@length", &ServiceInformationName::length)};
    }
    bool operator==(const ServiceInformationName&) const = default;
};

// An address of the service. The kind is required on reading, so every record holds one and
// writes it: what is written reads back.
struct ServiceURL {
    std::string url;
    ServiceURLType name = ServiceURLType::Other;

    static constexpr std::string_view record_name = "ServiceURL";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$text", &ServiceURL::url), field("@name", &ServiceURL::name)};
    }
    bool operator==(const ServiceURL&) const = default;
};

// A service this one is part of, with the periods in which that holds.
struct ServiceRef {
    std::vector<ValidPeriod> valid_period;
    std::string service_id_ref;

    static constexpr std::string_view record_name = "ServiceRef";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("ValidPeriod", &ServiceRef::valid_period).alias("valid_period"),
            field("@serviceIDRef", &ServiceRef::service_id_ref),
        };
    }
    bool operator==(const ServiceRef&) const = default;
};

struct ServiceInformation {
    std::vector<ServiceInformationName> name;
    std::vector<std::string> owner;
    std::vector<ServiceURL> service_url;
    std::vector<mpeg7::ControlledTermUseMpeg7> service_type;
    std::vector<TVAMediaLocator> logo;
    std::vector<Synopsis> service_description;
    std::vector<Genre> service_genre;
    std::vector<std::string> service_language;
    std::vector<ServiceRef> parent_service;
    std::vector<RelatedMaterial> related_material;
    std::vector<PurchaseList> purchase_list;
    std::vector<std::string> group_purchase_id_ref;
    std::string service_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ServiceInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = ServiceInformation;
        return std::tuple{
            field("Name", &R::name),
            field("Owner", &R::owner),
            field("ServiceURL", &R::service_url),
            field("ServiceType", &R::service_type),
            field("Logo", &R::logo),
            field("ServiceDescription", &R::service_description),
            field("ServiceGenre", &R::service_genre),
            field("ServiceLanguage", &R::service_language),
            field("ParentService", &R::parent_service),
            field("RelatedMaterial", &R::related_material),
            field("PurchaseList", &R::purchase_list),
            field("GroupPurchaseIDRef", &R::group_purchase_id_ref),
            field("@serviceId", &R::service_id),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ServiceInformation&) const = default;
};

struct ServiceInformationTable {
    std::vector<ServiceInformation> service_information;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ServiceInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceInformationTable;
        return std::tuple{
            field("ServiceInformation", &R::service_information),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ServiceInformationTable&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ServiceInformationName);
RECORD_EXTERN(signalling::tva::ServiceURL);
RECORD_EXTERN(signalling::tva::ServiceRef);
RECORD_EXTERN(signalling::tva::ServiceInformation);
RECORD_EXTERN(signalling::tva::ServiceInformationTable);
