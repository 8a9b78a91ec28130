// TV-Anytime rights information table: per programme, segments or instance, the rights the
// publisher declares (expressions and links, their kind, whom to contact, when and where they
// apply, usage restrictions and the devices they concern).
//
// Held as data only: nothing is evaluated or enforced. References (`@programId`,
// `@segmentRefList`, `@InstanceMetadataIdRef`, `@deviceid`) are plain texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/agents.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// One link text with its language. An element with the text "terms" and `xml:lang="en"` gives text
// "terms" and lang "en". Without the attribute lang has no value, which == tells apart from a lang
// holding an empty text.
struct RightsLink {
    std::string text;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "RightsLink";
    // Each entry pairs a key with a pointer to the member it belongs to: "$text" is the element's
    // own text, a leading "@" marks an attribute, other keys are child elements. A member left out
    // of the table would still count in == but would not be carried between record and document,
    // so a new member needs an entry here too.
    static constexpr auto fields() {
        using common::record::field;
        // The alias is a second key accepted on reading; writing uses "@xml:lang".
        return std::tuple{field("$text", &RightsLink::text), field("@xml:lang", &RightsLink::lang).alias("@lang")};
    }
    bool operator==(const RightsLink&) const = default;
};

// An action a restriction concerns: a controlled term flattened in, and its activation flag.
struct ActionRestriction {
    mpeg7::ControlledTermUseMpeg7 term;
    std::optional<bool> activation_flag;

    static constexpr std::string_view record_name = "ActionRestriction";
    static constexpr auto fields() {
        using namespace common::record;
        // `base()` puts the term's keys on the ActionRestriction element itself, beside
        // `@activationFlag`, instead of in a child element. A key added here must therefore not
        // repeat one that the term uses.
        return std::tuple{base(&ActionRestriction::term), field("@activationFlag", &ActionRestriction::activation_flag)};
    }
    bool operator==(const ActionRestriction&) const = default;
};

// One restriction with the actions it concerns. Type, subtype and window are separate optionals
// and nothing here ties them together: a subtype can be held without a type, so test each before
// use.
struct UsageRestriction {
    std::optional<mpeg7::ControlledTermUse> restriction_type;
    std::optional<mpeg7::ControlledTermUse> restriction_sub_type;
    std::optional<RestrictionWindow> restriction_window;
    std::vector<ActionRestriction> action_restriction;
    // A plain bool, unlike the optional flags around it: a record built in code starts as false
    // and cannot show that no status was stated. The initializer also keeps the value from being
    // indeterminate.
    bool restriction_status = false;

    static constexpr std::string_view record_name = "UsageRestriction";
    static constexpr auto fields() {
        using common::record::field;
        using R = UsageRestriction;
        return std::tuple{
            field("RestrictionType", &R::restriction_type),
            field("RestrictionSubType", &R::restriction_sub_type),
            field("RestrictionWindow", &R::restriction_window),
            field("ActionRestriction", &R::action_restriction),
            field("RestrictionStatus", &R::restriction_status),
        };
    }
    bool operator==(const UsageRestriction&) const = default;
};

// An operating system of a device: a controlled term flattened in, and whether it is blocked.
struct DeviceOS {
    mpeg7::ControlledTermUseMpeg7 term;
    // Three states: no value, false and true. Reading no value as "not blocked" is a choice left
    // to the caller.
    std::optional<bool> blocked;

    static constexpr std::string_view record_name = "DeviceOS";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&DeviceOS::term), field("@blocked", &DeviceOS::blocked)};
    }
    bool operator==(const DeviceOS&) const = default;
};

// The blocked flag sits in a record of its own because it is an attribute of a child element of
// Device. With Device::access_status optional as well, a missing element and an element without
// `@blocked` are different, unequal states; check both levels before reading the flag.
struct AccessStatus {
    std::optional<bool> blocked;

    static constexpr std::string_view record_name = "AccessStatus";
    static constexpr auto fields() { return std::tuple{common::record::field("@blocked", &AccessStatus::blocked)}; }
    bool operator==(const AccessStatus&) const = default;
};

struct AccessSetting {
    std::string setting_description;
    // A flag in spite of its name, not a kind: it holds no value, false or true.
    std::optional<bool> type;

    static constexpr std::string_view record_name = "AccessSetting";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("SettingDescription", &AccessSetting::setting_description),
            field("@type", &AccessSetting::type),
        };
    }
    bool operator==(const AccessSetting&) const = default;
};

// A device described by name, brand, model, type and operating systems. Blocking can be stated in
// two places, on each DeviceOS entry and in access_status; nothing here reconciles them, so a
// device may hold a blocked system while its own status says false.
struct Device {
    std::optional<std::string> device_name;
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
    std::optional<mpeg7::ControlledTermUseMpeg7> device_type;
    std::vector<DeviceOS> device_os;
    std::optional<AccessStatus> access_status;
    std::optional<AccessSetting> access_setting;
    std::optional<std::string> device_id;

    static constexpr std::string_view record_name = "Device";
    static constexpr auto fields() {
        using common::record::field;
        using R = Device;
        // XML names are case-sensitive, so the keys must keep their exact spelling: `@deviceid` is
        // all lower case, unlike `@programId` in RightsStatement.
        return std::tuple{
            field("DeviceName", &R::device_name),
            field("DeviceBrand", &R::device_brand),
            field("DeviceModel", &R::device_model),
            field("DeviceType", &R::device_type),
            field("DeviceOS", &R::device_os),
            field("AccessStatus", &R::access_status),
            field("AccessSetting", &R::access_setting),
            field("@deviceid", &R::device_id),
        };
    }
    bool operator==(const Device&) const = default;
};

// One declaration of rights and what it applies to. Every member is a vector or an optional, so a
// default-constructed statement is valid as a value and states nothing; no member may be assumed
// present.
struct RightsStatement {
    std::vector<mpeg7::TextualMpeg7> rights_expression;
    std::vector<RightsLink> rights_link;
    std::optional<ControlledTerm> rights_type;
    std::vector<TVAAgent> rights_contact;
    std::optional<TemporalScope> temporal_scope;
    // This list and the exclusion list have the same type, so exchanging their member pointers in
    // fields() would compile and silently swap the two. A term may stand in both; neither takes
    // precedence here.
    std::vector<mpeg7::ControlledTermUseMpeg7> geographical_scope;
    std::vector<mpeg7::ControlledTermUseMpeg7> geographical_exclusion_scope;
    std::vector<UsageRestriction> usage_restriction;
    std::vector<Device> device;
    std::optional<std::string> program_id;
    std::optional<std::string> segment_ref_list;
    // An attribute holding at most one text, whereas SegmentInformation has child elements of
    // nearly the same name and keeps a vector of them.
    std::optional<std::string> instance_metadata_id_ref;

    static constexpr std::string_view record_name = "RightsStatement";
    static constexpr auto fields() {
        using common::record::field;
        using R = RightsStatement;
        return std::tuple{
            field("RightsExpression", &R::rights_expression),
            field("RightsLink", &R::rights_link),
            field("RightsType", &R::rights_type),
            field("RightsContact", &R::rights_contact),
            field("TemporalScope", &R::temporal_scope),
            field("GeographicalScope", &R::geographical_scope),
            field("GeographicalExclusionScope", &R::geographical_exclusion_scope),
            field("UsageRestriction", &R::usage_restriction),
            field("Device", &R::device),
            field("@programId", &R::program_id),
            field("@segmentRefList", &R::segment_ref_list),
            field("@InstanceMetadataIdRef", &R::instance_metadata_id_ref),
        };
    }
    bool operator==(const RightsStatement&) const = default;
};

// The root of these records. Statements stay in vector order and == depends on it: the same two
// statements in reverse order make an unequal table.
struct RightsInformationTable {
    std::vector<RightsStatement> rights_statement;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "RightsInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = RightsInformationTable;
        return std::tuple{
            field("RightsStatement", &R::rights_statement),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const RightsInformationTable&) const = default;
};

}  // namespace signalling::tva

// These stand after the namespace, where the types are complete, and so use full names. A new
// record needs an entry here and its partner in the .cpp file.
RECORD_EXTERN(signalling::tva::RightsLink);
RECORD_EXTERN(signalling::tva::ActionRestriction);
RECORD_EXTERN(signalling::tva::UsageRestriction);
RECORD_EXTERN(signalling::tva::DeviceOS);
RECORD_EXTERN(signalling::tva::AccessStatus);
RECORD_EXTERN(signalling::tva::AccessSetting);
RECORD_EXTERN(signalling::tva::Device);
RECORD_EXTERN(signalling::tva::RightsStatement);
RECORD_EXTERN(signalling::tva::RightsInformationTable);
