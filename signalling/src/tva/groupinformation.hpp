// TV-Anytime group information table: groups of programmes (series, shows, collections), each
// with its type, content description, memberships, identifiers and aggregation.
//
// Group types are free text (no list is held); `@groupId`, `@serviceIDRef` and
// `@metadataOriginIDRef` are plain texts, never resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/tva/contentdescription.hpp"
#include "signalling/src/tva/relations.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/tva/tvarefs.hpp"

namespace signalling::tva {

// The kind of a group: a type name (written `xsi:type`) and a value.
struct ProgramGroupType {
    // Both parts are optional, so an attribute that is absent stays distinct from one given as an
    // empty text.
    std::optional<std::string> type;
    std::optional<std::string> value;

    static constexpr std::string_view record_name = "ProgramGroupType";
    static constexpr auto fields() {
        using common::record::field;
        // `@xsi:type` is the main name and `@type` its alias; both stand for the one member
        // `type`.
        return std::tuple{
            field("@xsi:type", &ProgramGroupType::type).alias("@type"),
            field("@value", &ProgramGroupType::value),
        };
    }
    bool operator==(const ProgramGroupType&) const = default;
};

// "@ordered" is false when the element gives none, and always written.
struct GroupInformation {
    // Held by value and not optional, as is the description below: a group has exactly one of
    // each, even when their own parts are empty.
    ProgramGroupType group_type;
    BasicContentDescription basic_description;
    std::vector<BaseMemberOf> member_of;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::optional<std::string> part_of_aggregated_group;
    std::optional<AggregationOf> aggregation_of;
    // A plain string has no absent state. Nothing in this record compares identifiers, so two
    // groups with the same one can stand side by side.
    std::string group_id;
    // With no optional around it, a group that gives `false` and one that gives nothing compare
    // equal.
    bool ordered = false;
    // The count as stated, not derived from or checked against any list here. Zero is a value of
    // its own, different from none.
    std::optional<std::uint64_t> num_of_items;
    // Taken in through `base` below, so its fields count among the group's own and no element name
    // is given for it.
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;
    std::optional<std::string> service_id_ref;

    static constexpr std::string_view record_name = "GroupInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = GroupInformation;
        // Child elements come first, then the attributes, in the order of the members. A new
        // member must be named here too, or the record's field list does not know of it while
        // `operator==` already compares it.
        return std::tuple{
            field("GroupType", &R::group_type),
            field("BasicDescription", &R::basic_description),
            field("MemberOf", &R::member_of),
            field("OtherIdentifier", &R::other_identifier),
            field("PartOfAggregatedGroup", &R::part_of_aggregated_group),
            field("AggregationOf", &R::aggregation_of),
            field("@groupId", &R::group_id),
            field("@ordered", &R::ordered, flattened_xml_attr<bool>).or_default(false),
            field("@numOfItems", &R::num_of_items, flattened_xml_attr<std::uint64_t>),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@serviceIDRef", &R::service_id_ref),
        };
    }
    // Lists compare in order: the same memberships in another sequence make two groups unequal.
    bool operator==(const GroupInformation&) const = default;
};

// Groups stay in a plain list, with no index by `group_id`; a search has to walk it and decide
// what a repeated identifier means.
struct GroupInformationTable {
    std::vector<GroupInformation> group_information;
    std::optional<std::string> metadata_origin_id_ref;
    // The table's own language. It is held apart from the `lang` of each group, and nothing here
    // hands it down to a group without one.
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "GroupInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = GroupInformationTable;
        return std::tuple{
            field("GroupInformation", &R::group_information),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const GroupInformationTable&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ProgramGroupType);
RECORD_EXTERN(signalling::tva::GroupInformation);
RECORD_EXTERN(signalling::tva::GroupInformationTable);
