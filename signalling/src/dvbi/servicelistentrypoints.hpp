// DVB-I service list entry points: the registry that publishes the document and, for each
// provider, the service lists it offers (where to fetch them, how their services are
// delivered). Received as a FLUTE object and shown parsed; nothing is fetched from it.
//
// Namespace declarations are kept as read; "xmlns", "xmlns:mpeg7", "xmlns:xsi" and
// "xmlns:dvbi-types" are written with their defaults when absent. The schema location is kept
// as the document gave it and written only then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbi/dvbinamespaces.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"
#include "signalling/src/dvbi/servicelistoffering.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/electronicaddress.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"

namespace signalling::dvbi {

inline constexpr std::string_view slep_target = "signalling::dvbi::servicelistentrypoints";

enum class OrganisationNameType : std::uint8_t { Former, Variant, Main };
constexpr std::array<std::string_view, 3> enum_texts(OrganisationNameType) { return {"former", "variant", "main"}; }

struct OrganisationName {
    mpeg7::TextualMpeg7 text;
    std::optional<OrganisationNameType> type;

    static constexpr std::string_view record_name = "OrganisationName";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&OrganisationName::text), field("@type", &OrganisationName::type)};
    }
    bool operator==(const OrganisationName&) const = default;
};

// The registry or a provider.
struct Organization {
    mpeg7::DSTypeMpeg7 header;
    std::vector<mpeg7::MediaLocatorMpeg7> icon;
    bool regulator_flag = false;
    std::vector<OrganisationName> name;
    std::optional<mpeg7::TermUseMpeg7> kind;
    std::optional<mpeg7::PersonNameMpeg7> contact_name;
    std::optional<mpeg7::PlaceMpeg7> jurisdiction;
    std::optional<mpeg7::PlaceMpeg7> address;
    std::optional<mpeg7::ElectronicAddressMpeg7> electronic_address;

    static constexpr std::string_view record_name = "Organization";
    static constexpr auto fields() {
        using namespace common::record;
        using R = Organization;
        return std::tuple{
            base(&R::header),
            prefixed("mpeg7:Icon", &R::icon),
            field("@regulatorFlag", &R::regulator_flag).or_default(false),
            field("Name", &R::name).required(),
            field("Kind", &R::kind),
            field("ContactName", &R::contact_name),
            field("Jurisdiction", &R::jurisdiction),
            field("Address", &R::address),
            field("ElectronicAddress", &R::electronic_address),
        };
    }
    bool operator==(const Organization&) const = default;
};

struct ProviderOffering {
    std::optional<std::string> lang;
    Organization provider;
    std::vector<ServiceListOfferingDvbiTypes> service_list_offering;

    static constexpr std::string_view record_name = "ProviderOffering";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProviderOffering;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("Provider", &R::provider),
            field("ServiceListOffering", &R::service_list_offering).required(),
        };
    }
    bool operator==(const ProviderOffering&) const = default;
};

struct ServiceListEntryPoints {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_mpeg7;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_dvbi_types;
    std::optional<std::string> xmlns_nip;
    std::optional<std::string> xmlns_tva;
    std::optional<std::string> xsi_schema_location;
    Organization service_list_registry_entity;
    std::vector<ProviderOffering> provider_offering;
    std::vector<ExtensionBaseDvbiTypes> extension;
    std::optional<std::uint64_t> version;
    std::string lang;

    static constexpr std::string_view record_name = "ServiceListEntryPoints";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceListEntryPoints;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(ns_service_list_discovery),
            prefix_declaration("@xmlns:mpeg7", &R::xmlns_mpeg7, ns_mpeg7),
            xmlns_xsi_field(&R::xmlns_xsi),
            xmlns_dvbi_types_field(&R::xmlns_dvbi_types),
            field("@xmlns:nip", &R::xmlns_nip),
            field("@xmlns:tva", &R::xmlns_tva, PrefixDeclCodec{{}, ns_tva}),
            field("@xsi:schemaLocation", &R::xsi_schema_location).alias("@schemaLocation"),
            field("ServiceListRegistryEntity", &R::service_list_registry_entity),
            field("ProviderOffering", &R::provider_offering),
            field("Extension", &R::extension),
            field("@version", &R::version),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ServiceListEntryPoints&) const = default;

    // Reads one complete document. On failure logs at error level
    // "Fail to parse ServiceListEntryPoints <document> error :<reason>" and returns
    // IoError{Other, that same text}.
    // `failure`, when given, is filled on a failure.
    static common::Result<ServiceListEntryPoints> parse(std::string_view bytes, ParseFailure* failure = nullptr);
    static common::Result<ServiceListEntryPoints> parse(std::span<const std::uint8_t> bytes, ParseFailure* failure = nullptr);

    // The JSON object the REST API shows (keys are the XML names, namespace defaults filled in).
    std::string to_json(bool pretty = false) const;
    void write_json(common::JsonWriter& j) const;

    // The document as XML: declaration, then the root "ServiceListEntryPoints" with its
    // namespace declarations (defaults for absent ones, "tva" declared when a TV-Anytime element
    // is written); `indent` blanks per level, 0 for none.
    common::Result<std::string> to_xml(int indent = 2) const;
};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::OrganisationName);
RECORD_EXTERN(signalling::dvbi::Organization);
RECORD_EXTERN(signalling::dvbi::ProviderOffering);
RECORD_EXTERN(signalling::dvbi::ServiceListEntryPoints);
