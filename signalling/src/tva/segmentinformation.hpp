// TV-Anytime segment information table: segments of programmes placed on their media time
// lines, with key frames and descriptions, and segment groups naming their segments or
// sub-groups.
//
// References between segments and groups (`@segmentId`, `@groupId`, `@refList`, `@ref`) are
// plain texts, neither resolved nor split; media time texts are kept as written. A group type
// holds nothing: what a `GroupType` element carries is not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/parentalguidance.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// The descriptive part shared by segments and segment groups. Everything in it may be missing, and
// both owners hold it as an optional, so an empty description and no description are unequal.
struct BasicSegmentDescription {
    std::vector<mpeg7::TitleMpeg7> title;
    std::vector<Synopsis> synopsis;
    std::vector<Genre> genre;
    std::vector<Keyword> keyword;
    std::vector<RelatedMaterial> related_material;
    std::optional<CreditsList> credits_list;

    static constexpr std::string_view record_name = "BasicSegmentDescription";
    static constexpr auto fields() {
        using common::record::field;
        using R = BasicSegmentDescription;
        return std::tuple{
            field("Title", &R::title),
            field("Synopsis", &R::synopsis),
            field("Genre", &R::genre),
            field("Keyword", &R::keyword),
            field("RelatedMaterial", &R::related_material),
            field("CreditsList", &R::credits_list),
        };
    }
    bool operator==(const BasicSegmentDescription&) const = default;
};

// The time base of a segment's media times.
struct TimeBaseReference {
    // Kept as text, and no arithmetic is done with it here: the locators of the owning segment or
    // group are not shifted by this base. Both members are plain values, so absence is expressed
    // only by the optional around the whole record.
    std::string media_time_point;
    mpeg7::MediaRelIncrTimePointMpeg7 media_rel_incr_time_point;

    static constexpr std::string_view record_name = "TimeBaseReference";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("MediaTimePoint", &TimeBaseReference::media_time_point),
            field("MediaRelIncrTimePoint", &TimeBaseReference::media_rel_incr_time_point),
        };
    }
    bool operator==(const TimeBaseReference&) const = default;
};

// One segment of a programme: what it belongs to, where it lies and how it is described. Its
// identifier is the text that groups refer to, but the record holds no pointer to a group, so
// finding the groups of a segment means searching their reference texts.
struct SegmentInformation {
    // Optional here but a plain member in SegmentGroupInformation, so code handling both must test
    // for a value only on segments.
    std::optional<CRIDRef> program_ref;
    std::vector<std::string> instance_metadata_id_ref;
    std::optional<TimeBaseReference> time_base_reference;
    std::optional<BasicSegmentDescription> description;
    std::optional<TVAMediaTime> segment_locator;
    std::vector<TVAMediaTime> key_frame_locator;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    // Not optional, so a record built in code starts with an empty identifier. Nothing in the
    // containing vector keeps two segments from having the same one; a lookup must decide what to
    // do with duplicates.
    std::string segment_id;
    // Merged in with `base()`: its keys lie on the SegmentInformation element itself and must not
    // collide with the keys listed below. The member is always there, so whether anything was
    // stated shows only inside it.
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;
    // No value means that the document did not say; any default has to be applied by the user of
    // the record.
    std::optional<bool> is_skippable;

    static constexpr std::string_view record_name = "SegmentInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = SegmentInformation;
        return std::tuple{
            field("ProgramRef", &R::program_ref),
            field("InstanceMetadataIdRef", &R::instance_metadata_id_ref),
            field("TimeBaseReference", &R::time_base_reference),
            field("Description", &R::description),
            field("SegmentLocator", &R::segment_locator),
            field("KeyFrameLocator", &R::key_frame_locator),
            field("OtherIdentifier", &R::other_identifier),
            field("@segmentId", &R::segment_id),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@isSkippable", &R::is_skippable),
        };
    }
    bool operator==(const SegmentInformation&) const = default;
};

// A `GroupType` element: nothing of it is kept.
struct BaseSegmentGroupType {
    static constexpr std::string_view record_name = "BaseSegmentGroupType";
    // The empty tuple means no content is mapped. The records still count: two GroupType elements
    // give a vector of two equal, empty entries, which is unequal to a vector of one.
    static constexpr auto fields() { return std::tuple{}; }
    bool operator==(const BaseSegmentGroupType&) const = default;
};

// Holds one reference as text. The owner's optional and this one together separate a missing
// element from an element without `@ref`.
struct GroupInterval {
    std::optional<std::string> ref;

    static constexpr std::string_view record_name = "GroupInterval";
    static constexpr auto fields() { return std::tuple{common::record::field("@ref", &GroupInterval::ref)}; }
    bool operator==(const GroupInterval&) const = default;
};

// The members of a group (`Segments`, `Groups`): the references as one text.
struct SegmentRefList {
    // The text "s1 s2" stays one string of five characters, not two entries. Comparison is textual
    // too: "s1 s2" and "s2 s1" are unequal though they name the same members.
    std::string ref_list;

    // The element name comes from the key in the owner's table, "Segments" or "Groups", not from
    // this name. Both aliases are one C++ type, so overloads or templates cannot tell a list of
    // segments from a list of groups.
    static constexpr std::string_view record_name = "SegmentRefList";
    static constexpr auto fields() { return std::tuple{common::record::field("@refList", &SegmentRefList::ref_list)}; }
    bool operator==(const SegmentRefList&) const = default;
};
using Segments = SegmentRefList;
using Groups = SegmentRefList;

// A group of segments or of other groups. The members are named by text only, so following them
// means splitting the text and looking up each identifier, and nothing here rules out a group that
// refers back to itself.
struct SegmentGroupInformation {
    CRIDRef program_ref;
    std::optional<TimeBaseReference> time_base_reference;
    std::vector<BaseSegmentGroupType> group_type;
    std::optional<BasicSegmentDescription> description;
    std::optional<GroupInterval> group_interval;
    // segments and groups are separate optionals: the record can hold either, both or neither.
    std::optional<Segments> segments;
    std::optional<Groups> groups;
    std::vector<TVAMediaTime> key_frame_locator;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::string group_id;
    std::optional<bool> ordered;
    // The count as stated, not derived: with `@numberOfSegments` 4 and the reference text "s1 s2
    // s3", the record holds both as they are. Do not use it as a bound when walking the
    // references. The type ends at 4294967295.
    std::optional<std::uint32_t> number_of_segments;
    std::optional<std::uint32_t> number_of_key_frames;
    // Held as a Duration, unlike the text in media_time_point, and not computed from the segments'
    // locators.
    std::optional<Duration> duration;
    std::optional<bool> top_level;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "SegmentGroupInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = SegmentGroupInformation;
        // GroupType is the one entry marked `required()`, even though its member is a vector and
        // its records hold nothing. Keep the mark when changing the table, since an empty vector
        // alone cannot express that rule.
        return std::tuple{
            field("ProgramRef", &R::program_ref),
            field("TimeBaseReference", &R::time_base_reference),
            field("GroupType", &R::group_type).required(),
            field("Description", &R::description),
            field("GroupInterval", &R::group_interval),
            field("Segments", &R::segments),
            field("Groups", &R::groups),
            field("KeyFrameLocator", &R::key_frame_locator),
            field("OtherIdentifier", &R::other_identifier),
            field("@groupId", &R::group_id),
            field("@ordered", &R::ordered),
            field("@numberOfSegments", &R::number_of_segments),
            field("@numberOfKeyFrames", &R::number_of_key_frames),
            field("@duration", &R::duration),
            field("@topLevel", &R::top_level),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const SegmentGroupInformation&) const = default;
};

// A record of its own because the document nests the segments one level below the table. An absent
// list and a list without segments are therefore different values in SegmentInformationTable.
struct SegmentList {
    std::vector<SegmentInformation> segment_information;

    static constexpr std::string_view record_name = "SegmentList";
    static constexpr auto fields() {
        return std::tuple{common::record::field("SegmentInformation", &SegmentList::segment_information)};
    }
    bool operator==(const SegmentList&) const = default;
};

struct SegmentGroupList {
    std::vector<SegmentGroupInformation> segment_group_information;

    static constexpr std::string_view record_name = "SegmentGroupList";
    static constexpr auto fields() {
        return std::tuple{common::record::field("SegmentGroupInformation", &SegmentGroupList::segment_group_information)};
    }
    bool operator==(const SegmentGroupList&) const = default;
};

// Joins the segments and the groups that refer to them. The two lists are independent optionals:
// groups can be present without any segment list, so a reference may have no target in the same
// table.
struct SegmentInformationTable {
    std::optional<SegmentList> segment_list;
    std::optional<SegmentGroupList> segment_group_list;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "SegmentInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = SegmentInformationTable;
        return std::tuple{
            field("SegmentList", &R::segment_list),
            field("SegmentGroupList", &R::segment_group_list),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const SegmentInformationTable&) const = default;
};

}  // namespace signalling::tva

// Keep this list in step with the RECORD_INSTANTIATE entries in the .cpp file.
RECORD_EXTERN(signalling::tva::BasicSegmentDescription);
RECORD_EXTERN(signalling::tva::TimeBaseReference);
RECORD_EXTERN(signalling::tva::SegmentInformation);
RECORD_EXTERN(signalling::tva::BaseSegmentGroupType);
RECORD_EXTERN(signalling::tva::GroupInterval);
RECORD_EXTERN(signalling::tva::SegmentRefList);
RECORD_EXTERN(signalling::tva::SegmentGroupInformation);
RECORD_EXTERN(signalling::tva::SegmentList);
RECORD_EXTERN(signalling::tva::SegmentGroupList);
RECORD_EXTERN(signalling::tva::SegmentInformationTable);
