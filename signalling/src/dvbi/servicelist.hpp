// The DVB-I service list: the list's names and namespaces, its services and test services with
// their service instances and delivery parameters, LCN tables, regions and postcodes, content
// guide sources, availability, content and video attributes, content protection, prominence,
// subscription packages, parental ratings and NVOD. Received as a FLUTE object and shown
// parsed; nothing in it is resolved (service references, region identifiers, content guide
// source references stay text) or acted upon.
//
// Names, cardinalities and enumeration texts follow the DVB-I schema; where another description
// spells a name differently (CA systems as "AltServiceName") that spelling is also read. Values
// the schema defaults are filled on reading where the schema gives the default (an instance's
// priority, an interval's days and times, the selectable and visible flags); the others stay
// absent. Namespace declarations the record knows are kept as read; "xmlns", "xmlns:xsi",
// "xmlns:tva" and "xmlns:dvbi-types" are written with their defaults when absent; the schema
// location is kept as the document gave it and written only then.
//
// Memory: the record owns copies of the document's texts; the reader's node tree holds the
// document for one parse, in storage the thread keeps for its next one (the tokenizer caps
// document size, depth and node count).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbi/deliveryparameters.hpp"
#include "signalling/src/dvbi/dvbinamespaces.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/accessibility.hpp"
#include "signalling/src/tva/audioattributes.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/videoattributes.hpp"

namespace signalling::dvbi {

inline constexpr std::string_view service_list_target = "signalling::dvbi::servicelist";

// ---------------------------------------------------------------------------------------------
// Enumerations.

enum class ResponseStatus : std::uint8_t {
    OK, ErrorInvalidMuxInfo, ErrorInvalidRequest, ErrorBusy, ErrorGenericFailure, ErrorInvalidPostcode, ErrorInvalidRegionId,
};
constexpr std::array<std::string_view, 7> enum_texts(ResponseStatus) {
    return {"OK", "ERROR_INVALID_MUX_INFO", "ERROR_INVALID_REQUEST", "ERROR_BUSY", "ERROR_GENERIC_FAILURE",
            "ERROR_INVALID_POSTCODE", "ERROR_INVALID_REGION_ID"};
}

enum class EncryptionScheme : std::uint8_t { Cenc, Cbcs, Cbcs10 };
constexpr std::array<std::string_view, 3> enum_texts(EncryptionScheme) { return {"cenc", "cbcs", "cbcs-10"}; }

enum class NVODMode : std::uint8_t { Reference, Timeshifted };
constexpr std::array<std::string_view, 2> enum_texts(NVODMode) { return {"reference", "timeshifted"}; }

// ---------------------------------------------------------------------------------------------
// Availability.

// The weekdays of an interval: numbers separated by spaces, kept as written (no range check).
struct DayList {
    std::vector<std::uint32_t> days;
    bool operator==(const DayList&) const = default;
};
// The schema's default: every day of the week.
struct AllDays {
    operator DayList() const { return DayList{{1, 2, 3, 4, 5, 6, 7}}; }
};
struct DayListCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, DayList& out) const;
    void to_text(const DayList& v, std::string& out) const;
    void write_json(common::JsonWriter& j, const DayList& v) const;
    void read_json(const common::json::Reader& r, const common::json::Value& v, DayList& out) const;
    void schema(common::JsonWriter& j) const;
};

struct Interval {
    DayList days;
    std::uint32_t recurrence = 1;
    std::string start_time;  // as written, not parsed
    std::string end_time;

    static constexpr std::string_view record_name = "Interval";
    static constexpr auto fields() {
        using common::record::field;
        using R = Interval;
        return std::tuple{
            field("@days", &R::days, DayListCodec{}).or_default(AllDays{}),
            field("@recurrence", &R::recurrence).or_default(std::uint32_t{1}),
            field("@startTime", &R::start_time).or_default("00:00:00Z"),
            field("@endTime", &R::end_time).or_default("23:59:59.999Z"),
        };
    }
    bool operator==(const Interval&) const = default;
};

struct Period {
    std::vector<Interval> interval;
    std::optional<std::string> valid_from;  // as written, not parsed
    std::optional<std::string> valid_to;

    static constexpr std::string_view record_name = "Period";
    static constexpr auto fields() {
        using common::record::field;
        using R = Period;
        return std::tuple{field("Interval", &R::interval), field("@validFrom", &R::valid_from), field("@validTo", &R::valid_to)};
    }
    bool operator==(const Period&) const = default;
};

struct ServiceAvailability {
    std::vector<Period> period;

    static constexpr std::string_view record_name = "ServiceAvailability";
    static constexpr auto fields() { return std::tuple{common::record::field("Period", &ServiceAvailability::period).required()}; }
    bool operator==(const ServiceAvailability&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Content and video attributes.

// The TV-Anytime video attributes (plain names, taken in as a base) and a colorimetry.
struct ServiceListVideoAttributes {
    tva::VideoAttributes video;
    std::optional<tva::ControlledTermTva> colorimetry;

    static constexpr std::string_view record_name = "ServiceListVideoAttributes";
    static constexpr auto fields() {
        using namespace common::record;
        using R = ServiceListVideoAttributes;
        return std::tuple{base(&R::video), field("Colorimetry", &R::colorimetry, tva::direct<tva::ControlledTermTva>)};
    }
    bool operator==(const ServiceListVideoAttributes&) const = default;
};

struct ContentAttributes {
    std::vector<tva::AudioAttributesTva> audio_attributes;
    std::vector<tva::ControlledTermTva> audio_conformance_point;
    std::vector<ServiceListVideoAttributes> video_attributes;
    std::vector<tva::ControlledTermTva> video_conformance_point;
    std::vector<tva::AccessibilityAttributesTva> accessibility_attributes;

    static constexpr std::string_view record_name = "ContentAttributes";
    static constexpr auto fields() {
        using common::record::field;
        using R = ContentAttributes;
        return std::tuple{
            field("AudioAttributes", &R::audio_attributes),
            field("AudioConformancePoint", &R::audio_conformance_point),
            field("VideoAttributes", &R::video_attributes),
            field("VideoConformancePoint", &R::video_conformance_point),
            field("AccessibilityAttributes", &R::accessibility_attributes),
        };
    }
    bool operator==(const ContentAttributes&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Content protection and free-to-air content management.

// A CA or DRM system: its identifier is the element's text; child elements are ignored.
struct CASystem {
    std::string value;
    std::optional<std::string> cps_index;

    static constexpr std::string_view record_name = "CASystem";
    static constexpr auto fields() {
        using common::record::field;
        using R = CASystem;
        return std::tuple{field("$value", &R::value).alias("$text").by_names(), field("@cpsIndex", &R::cps_index)};
    }
    bool operator==(const CASystem&) const = default;
};

struct DRMSystem {
    std::string value;
    std::optional<std::string> cps_index;
    EncryptionScheme encryption_scheme = EncryptionScheme::Cenc;

    static constexpr std::string_view record_name = "DRMSystem";
    static constexpr auto fields() {
        using common::record::field;
        using R = DRMSystem;
        return std::tuple{field("$value", &R::value).alias("$text").by_names(), field("@cpsIndex", &R::cps_index),
                          field("@encryptionScheme", &R::encryption_scheme)};
    }
    bool operator==(const DRMSystem&) const = default;
};

struct ContentProtection {
    std::vector<CASystem> ca_system_id;
    std::vector<DRMSystem> drm_system_id;

    static constexpr std::string_view record_name = "ContentProtection";
    static constexpr auto fields() {
        using common::record::field;
        using R = ContentProtection;
        return std::tuple{field("CASystemId", &R::ca_system_id).alias("AltServiceName"), field("DRMSystemId", &R::drm_system_id)};
    }
    bool operator==(const ContentProtection&) const = default;
};

struct FTAContentManagement {
    bool user_defined = false;
    bool do_not_scramble = false;
    std::optional<std::uint8_t> control_remote_access_over_internet;  // 0-3 in the schema; any u8 kept
    bool do_not_apply_revocation = false;

    static constexpr std::string_view record_name = "FTAContentManagement";
    static constexpr auto fields() {
        using common::record::field;
        using R = FTAContentManagement;
        return std::tuple{
            field("@userDefined", &R::user_defined),
            field("@doNotScramble", &R::do_not_scramble),
            field("@controlRemoteAccessOverInternet", &R::control_remote_access_over_internet),
            field("@doNotApplyRevocation", &R::do_not_apply_revocation),
        };
    }
    bool operator==(const FTAContentManagement&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Service instance.

struct ServiceInstance {
    std::optional<std::string> lang;
    std::optional<std::string> id;
    std::uint64_t priority = 0;
    std::vector<mpeg7::TextualMpeg7> display_name;
    std::vector<tva::RelatedMaterialTva> related_material;
    std::vector<ContentProtection> content_protection;
    std::optional<ContentAttributes> content_attributes;
    std::optional<ServiceAvailability> availability;
    std::vector<mpeg7::TextualMpeg7> subscription_package;
    std::optional<FTAContentManagement> fta_content_management;
    std::optional<std::string> source_type;
    std::vector<std::string> alt_service_name;
    std::optional<DeliveryParameterChoice> delivery;  // none for an application-only instance
    std::optional<SATIPDeliveryParameters> satip_delivery_parameters;
    std::optional<MulticastTSDeliveryParameters> multicast_ts_delivery_parameters;

    static constexpr std::string_view record_name = "ServiceInstance";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceInstance;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@id", &R::id),
            field("@priority", &R::priority).or_default(std::uint64_t{0}),
            field("DisplayName", &R::display_name),
            field("RelatedMaterial", &R::related_material),
            field("ContentProtection", &R::content_protection),
            field("ContentAttributes", &R::content_attributes),
            field("Availability", &R::availability),
            field("SubscriptionPackage", &R::subscription_package),
            field("FTAContentManagement", &R::fta_content_management),
            field("SourceType", &R::source_type),
            field("AltServiceName", &R::alt_service_name),
            // The delivery element; other unknown children are skipped as anywhere else.
            field("$value", &R::delivery, delivery_parameter_choice)
                .alias("DVBTDeliveryParameters")
                .alias("DVBSDeliveryParameters")
                .alias("DVBCDeliveryParameters")
                .alias("RTSPDeliveryParameters")
                .alias("DASHDeliveryParameters")
                .alias("OtherDeliveryParameters")
                .alias("IdentifierBasedDeliveryParameters")
                .by_names(),
            field("SATIPDeliveryParameters", &R::satip_delivery_parameters),
            field("MulticastTSDeliveryParameters", &R::multicast_ts_delivery_parameters),
        };
    }
    bool operator==(const ServiceInstance&) const = default;
};


// ---------------------------------------------------------------------------------------------
// LCN tables.

struct LCNTableEntry {
    std::uint32_t channel_number = 0;
    std::string service_ref;
    bool selectable = true;
    bool visible = true;

    static constexpr std::string_view record_name = "LCNTableEntry";
    static constexpr auto fields() {
        using common::record::field;
        using R = LCNTableEntry;
        return std::tuple{
            field("@channelNumber", &R::channel_number),
            field("@serviceRef", &R::service_ref),
            field("@selectable", &R::selectable).or_default(true),
            field("@visible", &R::visible).or_default(true),
        };
    }
    bool operator==(const LCNTableEntry&) const = default;
};

struct LCNRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;
    std::optional<std::uint64_t> priority;
    std::optional<std::string> fill_method;  // texts as written
    std::optional<std::string> service_origin;
    std::optional<std::string> service_type;
    std::optional<std::string> service_genre;

    static constexpr std::string_view record_name = "LCNRange";
    static constexpr auto fields() {
        using common::record::field;
        using R = LCNRange;
        return std::tuple{
            field("@start", &R::start),
            field("@end", &R::end),
            field("@priority", &R::priority),
            field("@fillMethod", &R::fill_method),
            field("@serviceOrigin", &R::service_origin),
            field("@serviceType", &R::service_type),
            field("@serviceGenre", &R::service_genre),
        };
    }
    bool operator==(const LCNRange&) const = default;
};

struct LCNTable {
    std::vector<std::string> target_region;
    std::vector<mpeg7::TextualMpeg7> subscription_package;
    std::vector<LCNTableEntry> lcn;
    std::vector<LCNRange> lcn_range;
    std::optional<bool> preserve_broadcast_lcn;

    static constexpr std::string_view record_name = "LCNTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = LCNTable;
        return std::tuple{
            field("TargetRegion", &R::target_region),
            field("SubscriptionPackage", &R::subscription_package),
            field("LCN", &R::lcn),
            field("LCNRange", &R::lcn_range),
            field("@preserveBroadcastLCN", &R::preserve_broadcast_lcn),
        };
    }
    bool operator==(const LCNTable&) const = default;
};

struct LCNTableList {
    std::vector<LCNTable> lcn_table;

    static constexpr std::string_view record_name = "LCNTableList";
    static constexpr auto fields() { return std::tuple{common::record::field("LCNTable", &LCNTableList::lcn_table)}; }
    bool operator==(const LCNTableList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Regions and postcodes.

struct PostcodeRange {
    std::string from;
    std::string to;

    static constexpr std::string_view record_name = "PostcodeRange";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("@from", &PostcodeRange::from), field("@to", &PostcodeRange::to)};
    }
    bool operator==(const PostcodeRange&) const = default;
};

struct Coordinates {
    double latitude = 0;
    double longitude = 0;
    std::uint32_t radius = 0;

    static constexpr std::string_view record_name = "Coordinates";
    static constexpr auto fields() {
        using common::record::field;
        using R = Coordinates;
        return std::tuple{field("Latitude", &R::latitude), field("Longitude", &R::longitude), field("Radius", &R::radius)};
    }
    bool operator==(const Coordinates&) const = default;
};

// Postcode, wildcard postcode, postcode range or circle, told by the element's name.
using PostCodeChoice = std::variant<std::string, std::string, PostcodeRange, Coordinates>;
inline constexpr auto postcode_choice = common::record::choice<PostCodeChoice>(
    common::record::alt("Postcode"), common::record::alt("WildcardPostcode"), common::record::alt("PostcodeRange"),
    common::record::alt("Coordinates"));

// The region levels: a country region holds primary regions, which hold secondary ones, which
// hold tertiary ones. One table over the level.
struct NoRegionLevel {
    bool operator==(const NoRegionLevel&) const = default;
};
template <class Level>
struct BasicRegion {
    std::optional<std::string> lang;
    std::string region_id;
    bool selectable = true;
    std::vector<mpeg7::TextualMpeg7> region_name;
    std::vector<PostCodeChoice> area;
    std::optional<std::string> country_codes;  // country regions only; one text, not split
    std::vector<typename Level::Next> region;

    static constexpr std::string_view record_name = Level::name;
    static constexpr auto fields() {
        using namespace common::record;
        using R = BasicRegion;
        auto common_fields = std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@regionID", &R::region_id),
            field("@selectable", &R::selectable, flat<bool>).or_default(true),
            field("RegionName", &R::region_name),
            field("$value", &R::area, postcode_choice)
                .alias("Postcode")
                .alias("WildcardPostcode")
                .alias("PostcodeRange")
                .alias("Coordinates")
                .by_names(),
        };
        if constexpr (Level::country) {
            if constexpr (std::is_same_v<typename Level::Next, NoRegionLevel>)
                return std::tuple_cat(common_fields, std::tuple{field("@countryCodes", &R::country_codes)});
            else
                return std::tuple_cat(common_fields,
                                      std::tuple{field("@countryCodes", &R::country_codes), field("Region", &R::region)});
        } else if constexpr (std::is_same_v<typename Level::Next, NoRegionLevel>) {
            return common_fields;
        } else {
            return std::tuple_cat(common_fields, std::tuple{field("Region", &R::region)});
        }
    }
    bool operator==(const BasicRegion&) const = default;
};
namespace region_levels {
struct Tertiary {
    static constexpr std::string_view name = "TertiaryRegion";
    static constexpr bool country = false;
    using Next = NoRegionLevel;
};
struct Secondary {
    static constexpr std::string_view name = "SecondaryRegion";
    static constexpr bool country = false;
    using Next = BasicRegion<Tertiary>;
};
struct Primary {
    static constexpr std::string_view name = "PrimaryRegion";
    static constexpr bool country = false;
    using Next = BasicRegion<Secondary>;
};
struct Country {
    static constexpr std::string_view name = "CountryRegion";
    static constexpr bool country = true;
    using Next = BasicRegion<Primary>;
};
}  // namespace region_levels
using TertiaryRegion = BasicRegion<region_levels::Tertiary>;
using SecondaryRegion = BasicRegion<region_levels::Secondary>;
using PrimaryRegion = BasicRegion<region_levels::Primary>;
using CountryRegion = BasicRegion<region_levels::Country>;

struct RegionList {
    std::uint64_t version = 0;
    std::optional<std::string> lang;
    std::vector<CountryRegion> region;

    static constexpr std::string_view record_name = "RegionList";
    static constexpr auto fields() {
        using common::record::field;
        using R = RegionList;
        return std::tuple{field("@version", &R::version), field("@xml:lang", &R::lang).alias("@lang"),
                          field("Region", &R::region).required()};
    }
    bool operator==(const RegionList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Content guide sources.

struct ContentGuideSource {
    std::optional<std::string> lang;
    std::string cgsid;
    std::optional<Duration> minimum_metadata_update_period;
    std::vector<mpeg7::TextualMpeg7> name;
    std::vector<mpeg7::TextualMpeg7> provider_name;
    std::vector<tva::RelatedMaterialTva> related_material;
    ExtendedURIDvbiTypes schedule_info_endpoint;
    std::optional<ExtendedURIDvbiTypes> program_info_endpoint;
    std::optional<ExtendedURIPathDvbiTypes> group_info_endpoint;
    std::optional<ExtendedURIDvbiTypes> more_episodes_endpoint;

    static constexpr std::string_view record_name = "ContentGuideSource";
    static constexpr auto fields() {
        using common::record::field;
        using R = ContentGuideSource;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@CGSID", &R::cgsid),
            field("@minimumMetadataUpdatePeriod", &R::minimum_metadata_update_period),
            field("Name", &R::name),
            field("ProviderName", &R::provider_name).required(),
            field("RelatedMaterial", &R::related_material),
            field("ScheduleInfoEndpoint", &R::schedule_info_endpoint),
            field("ProgramInfoEndpoint", &R::program_info_endpoint),
            field("GroupInfoEndpoint", &R::group_info_endpoint),
            field("MoreEpisodesEndpoint", &R::more_episodes_endpoint),
        };
    }
    bool operator==(const ContentGuideSource&) const = default;
};

struct ContentGuideSourceList {
    std::optional<std::string> lang;
    std::vector<ContentGuideSource> content_guide_source;

    static constexpr std::string_view record_name = "ContentGuideSourceList";
    static constexpr auto fields() {
        using common::record::field;
        using R = ContentGuideSourceList;
        return std::tuple{field("@xml:lang", &R::lang).alias("@lang"), field("ContentGuideSource", &R::content_guide_source)};
    }
    bool operator==(const ContentGuideSourceList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Prominence, subscription packages, parental rating, NVOD, languages.

struct ServiceProminenceEntry {
    std::string value;  // not interpreted
    std::optional<std::string> country;
    std::optional<std::string> region;
    std::optional<std::int32_t> ranking;

    static constexpr std::string_view record_name = "ServiceProminenceEntry";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceProminenceEntry;
        // An empty entry is an empty string, as the schema's string content allows.
        return std::tuple{field("$value", &R::value, text_only).or_default(""), field("@country", &R::country), field("@region", &R::region),
                          field("@ranking", &R::ranking)};
    }
    bool operator==(const ServiceProminenceEntry&) const = default;
};

struct ServiceProminenceList {
    std::vector<ServiceProminenceEntry> prominence;

    static constexpr std::string_view record_name = "ServiceProminenceList";
    static constexpr auto fields() { return std::tuple{common::record::field("Prominence", &ServiceProminenceList::prominence).required()}; }
    bool operator==(const ServiceProminenceList&) const = default;
};

struct SubscriptionPackageList {
    bool allow_no_package = true;
    std::vector<mpeg7::TextualMpeg7> subscription_package;

    static constexpr std::string_view record_name = "SubscriptionPackageList";
    static constexpr auto fields() {
        using common::record::field;
        using R = SubscriptionPackageList;
        return std::tuple{field("@allowNoPackage", &R::allow_no_package).or_default(true),
                          field("SubscriptionPackage", &R::subscription_package)};
    }
    bool operator==(const SubscriptionPackageList&) const = default;
};

struct MinimumAge {
    std::uint32_t value = 0;
    std::optional<std::string> country_codes;  // one text, not split

    static constexpr std::string_view record_name = "MinimumAge";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$value", &MinimumAge::value, mpeg7::content_num<std::uint32_t>),
                          field("@countryCodes", &MinimumAge::country_codes)};
    }
    bool operator==(const MinimumAge&) const = default;
};

struct ParentalRating {
    std::vector<MinimumAge> minimum_age;

    static constexpr std::string_view record_name = "ParentalRating";
    static constexpr auto fields() { return std::tuple{common::record::field("MinimumAge", &ParentalRating::minimum_age).required()}; }
    bool operator==(const ParentalRating&) const = default;
};

struct NVOD {
    NVODMode mode = NVODMode::Reference;
    std::optional<std::string> reference;
    std::optional<Duration> offset;

    static constexpr std::string_view record_name = "NVOD";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("@mode", &NVOD::mode), field("@reference", &NVOD::reference), field("@offset", &NVOD::offset)};
    }
    bool operator==(const NVOD&) const = default;
};

struct LanguageList {
    std::vector<tva::AudioLanguageTva> language;

    static constexpr std::string_view record_name = "LanguageList";
    static constexpr auto fields() { return std::tuple{common::record::field("Language", &LanguageList::language).required()}; }
    bool operator==(const LanguageList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Service.

struct Service {
    std::optional<std::string> lang;
    std::optional<bool> dynamic;
    std::uint64_t version = 0;
    std::optional<bool> replay_available;
    std::string unique_identifier;
    std::vector<ServiceInstance> service_instance;
    std::vector<std::string> target_region;
    std::vector<mpeg7::TextualMpeg7> service_name;
    std::vector<mpeg7::TextualMpeg7> provider_name;
    std::vector<tva::RelatedMaterialTva> related_material;
    std::vector<tva::GenreTva> service_genre;
    std::optional<tva::ControlledTermTva> service_type;
    std::vector<tva::SynopsisTva> service_description;
    std::optional<tva::ControlledTermTva> recording_info;
    std::optional<ContentGuideSource> content_guide_source;
    std::optional<std::string> content_guide_source_ref;
    std::optional<std::string> content_guide_service_ref;
    std::vector<ExtensionBase> additional_service_parameters;
    std::optional<NVOD> nvod;
    std::optional<ServiceProminenceList> prominence_list;
    std::optional<ParentalRating> parental_rating;

    static constexpr std::string_view record_name = "Service";
    static constexpr auto fields() {
        using common::record::field;
        using R = Service;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@dynamic", &R::dynamic),
            field("@version", &R::version),
            field("@replayAvailable", &R::replay_available),
            field("UniqueIdentifier", &R::unique_identifier),
            field("ServiceInstance", &R::service_instance),
            field("TargetRegion", &R::target_region),
            field("ServiceName", &R::service_name).required(),
            field("ProviderName", &R::provider_name).required(),
            field("RelatedMaterial", &R::related_material),
            field("ServiceGenre", &R::service_genre),
            field("ServiceType", &R::service_type),
            field("ServiceDescription", &R::service_description),
            field("RecordingInfo", &R::recording_info),
            field("ContentGuideSource", &R::content_guide_source),
            field("ContentGuideSourceRef", &R::content_guide_source_ref),
            field("ContentGuideServiceRef", &R::content_guide_service_ref),
            field("AdditionalServiceParameters", &R::additional_service_parameters),
            field("NVOD", &R::nvod),
            field("ProminenceList", &R::prominence_list),
            field("ParentalRating", &R::parental_rating),
        };
    }
    bool operator==(const Service&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The document.

struct ServiceList {
    std::optional<std::string> lang;
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_dvbisd;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_tva;
    std::optional<std::string> xmlns_dvbi_types;
    std::optional<std::string> xmlns_hls;
    std::optional<std::string> xmlns_tarvo;
    std::optional<std::string> xsi_schema_location;
    std::optional<std::string> id;
    std::uint64_t version = 0;  // the schema's positiveInteger: lists use timestamps
    std::optional<ResponseStatus> response_status;
    std::vector<std::string> standard_version;
    std::vector<mpeg7::TextualMpeg7> name;
    std::vector<mpeg7::TextualMpeg7> provider_name;
    std::optional<LanguageList> language_list;
    std::vector<tva::RelatedMaterialTva> related_material;
    std::optional<RegionList> region_list;
    std::vector<std::string> target_region;
    std::optional<LCNTableList> lcn_table_list;
    std::optional<ContentGuideSourceList> content_guide_source_list;
    std::optional<ContentGuideSource> content_guide_source;
    std::vector<Service> service;
    std::vector<Service> test_service;
    std::optional<SubscriptionPackageList> subscription_package_list;

    static constexpr std::string_view record_name = "ServiceList";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceList;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@xmlns", &R::xmlns).or_default(ns_service_discovery),
            field("@xmlns:dvbisd", &R::xmlns_dvbisd),
            xmlns_xsi_field(&R::xmlns_xsi),
            prefix_declaration("@xmlns:tva", &R::xmlns_tva, ns_tva),
            xmlns_dvbi_types_field(&R::xmlns_dvbi_types),
            field("@xmlns:hls", &R::xmlns_hls),
            field("@xmlns:tarvo", &R::xmlns_tarvo),
            field("@xsi:schemaLocation", &R::xsi_schema_location).alias("@schemaLocation"),
            field("@id", &R::id),
            field("@version", &R::version),
            field("@responseStatus", &R::response_status),
            field("StandardVersion", &R::standard_version),
            field("Name", &R::name).required().show_empty_list(),
            field("ProviderName", &R::provider_name).required().show_empty_list(),
            field("LanguageList", &R::language_list),
            field("RelatedMaterial", &R::related_material),
            field("RegionList", &R::region_list),
            field("TargetRegion", &R::target_region),
            field("LCNTableList", &R::lcn_table_list),
            field("ContentGuideSourceList", &R::content_guide_source_list),
            field("ContentGuideSource", &R::content_guide_source),
            field("Service", &R::service),
            field("TestService", &R::test_service),
            field("SubscriptionPackageList", &R::subscription_package_list),
        };
    }
    bool operator==(const ServiceList&) const = default;

    // Reads one complete document. On failure logs at error level
    // "Fail to parse ServiceList <document> error :<reason>" and returns IoError{Other, that text}.
    // `failure`, when given, is filled on a failure.
    static common::Result<ServiceList> parse(std::string_view bytes, ParseFailure* failure = nullptr);
    static common::Result<ServiceList> parse(std::span<const std::uint8_t> bytes, ParseFailure* failure = nullptr);

    // The JSON object the REST API shows (keys are the XML names, namespace defaults filled in).
    std::string to_json(bool pretty = false) const;
    void write_json(common::JsonWriter& j) const;

    // The document as XML: declaration, then the root "ServiceList"; `indent` blanks per level,
    // 0 for none. An element written with the "hls" prefix needs its declaration: without it the
    // write fails.
    common::Result<std::string> to_xml(int indent = 2) const;
};

// Record name -> OpenAPI schema as JSON text, for every record the service list reaches.
std::vector<std::pair<std::string, std::string>> service_list_schemas();

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::Interval);
RECORD_EXTERN(signalling::dvbi::Period);
RECORD_EXTERN(signalling::dvbi::ServiceAvailability);
RECORD_EXTERN(signalling::dvbi::ServiceListVideoAttributes);
RECORD_EXTERN(signalling::dvbi::ContentAttributes);
RECORD_EXTERN(signalling::dvbi::CASystem);
RECORD_EXTERN(signalling::dvbi::DRMSystem);
RECORD_EXTERN(signalling::dvbi::ContentProtection);
RECORD_EXTERN(signalling::dvbi::FTAContentManagement);
RECORD_EXTERN(signalling::dvbi::ServiceInstance);
RECORD_EXTERN(signalling::dvbi::LCNTableEntry);
RECORD_EXTERN(signalling::dvbi::LCNRange);
RECORD_EXTERN(signalling::dvbi::LCNTable);
RECORD_EXTERN(signalling::dvbi::LCNTableList);
RECORD_EXTERN(signalling::dvbi::PostcodeRange);
RECORD_EXTERN(signalling::dvbi::Coordinates);
RECORD_EXTERN(signalling::dvbi::TertiaryRegion);
RECORD_EXTERN(signalling::dvbi::SecondaryRegion);
RECORD_EXTERN(signalling::dvbi::PrimaryRegion);
RECORD_EXTERN(signalling::dvbi::CountryRegion);
RECORD_EXTERN(signalling::dvbi::RegionList);
RECORD_EXTERN(signalling::dvbi::ContentGuideSource);
RECORD_EXTERN(signalling::dvbi::ContentGuideSourceList);
RECORD_EXTERN(signalling::dvbi::ServiceProminenceEntry);
RECORD_EXTERN(signalling::dvbi::ServiceProminenceList);
RECORD_EXTERN(signalling::dvbi::SubscriptionPackageList);
RECORD_EXTERN(signalling::dvbi::MinimumAge);
RECORD_EXTERN(signalling::dvbi::ParentalRating);
RECORD_EXTERN(signalling::dvbi::NVOD);
RECORD_EXTERN(signalling::dvbi::LanguageList);
RECORD_EXTERN(signalling::dvbi::Service);
RECORD_EXTERN(signalling::dvbi::ServiceList);
