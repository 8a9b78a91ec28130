// MPEG-7 preference values: one thing a user's preferences refer to, with the weight given to
// it ("@preferenceValue", a signed 64-bit integer written last; a record that was read holds
// 10 where the element gives none, a record built without one writes nothing). Either a base
// record flattened into the preference element (text, title, language, parental guidance,
// place, time) or fields of its own (string, term use, review, creator, media agent, media
// format).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/mediaformat.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// The preference value of any record R with the member `preference_value`.
template <class R>
constexpr auto preference_value_field() {
    using namespace common::record;
    return field("@preferenceValue", &R::preference_value, flat<std::int64_t>).read_default(std::int64_t{10});
}

// A record R that is a base flattened in, then the preference value.
template <class R, class B>
constexpr auto flattened_preference_fields(B R::*base_member) {
    return std::tuple{common::record::base(base_member), preference_value_field<R>()};
}

struct TextualPreferenceMpeg7 {
    TextualMpeg7 textual;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "TextualPreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&TextualPreferenceMpeg7::textual); }
    bool operator==(const TextualPreferenceMpeg7&) const = default;
};

struct TitlePreferenceMpeg7 {
    TitleMpeg7 title;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "TitlePreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&TitlePreferenceMpeg7::title); }
    bool operator==(const TitlePreferenceMpeg7&) const = default;
};

struct ExtendedLanguagePreferenceMpeg7 {
    ExtendedLanguageMpeg7 language;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "ExtendedLanguagePreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&ExtendedLanguagePreferenceMpeg7::language); }
    bool operator==(const ExtendedLanguagePreferenceMpeg7&) const = default;
};

struct ParentalGuidancePreferenceMpeg7 {
    ParentalGuidanceMpeg7 guidance;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "ParentalGuidancePreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&ParentalGuidancePreferenceMpeg7::guidance); }
    bool operator==(const ParentalGuidancePreferenceMpeg7&) const = default;
};

struct PlacePreferenceMpeg7 {
    PlaceMpeg7 place;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "PlacePreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&PlacePreferenceMpeg7::place); }
    bool operator==(const PlacePreferenceMpeg7&) const = default;
};

struct TimePreferenceMpeg7 {
    TimeMpeg7 time;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "TimePreferenceMpeg7";
    static constexpr auto fields() { return flattened_preference_fields(&TimePreferenceMpeg7::time); }
    bool operator==(const TimePreferenceMpeg7&) const = default;
};

namespace preference_detail {
struct StringPreferenceName {
    static constexpr std::string_view value = "StringPreferenceMpeg7";
};
struct SummaryTypePreferenceName {
    static constexpr std::string_view value = "SummaryTypePreferenceMpeg7";
};
}  // namespace preference_detail

// A preferred plain string (no language: an xml:lang attribute is not kept).
template <class Name>
struct BasicStringPreference {
    std::string text;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = Name::value;
    static constexpr auto fields() {
        return std::tuple{common::record::field("$text", &BasicStringPreference::text),
                          preference_value_field<BasicStringPreference>()};
    }
    bool operator==(const BasicStringPreference&) const = default;
};
using StringPreferenceMpeg7 = BasicStringPreference<preference_detail::StringPreferenceName>;
using SummaryTypePreferenceMpeg7 = BasicStringPreference<preference_detail::SummaryTypePreferenceName>;

// A preferred classification term.
struct TermUsePreferenceMpeg7 {
    std::vector<InlineTermDefinitionName> name;
    std::vector<Textual> definition;
    std::optional<std::string> href;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "TermUsePreferenceMpeg7";
    static constexpr auto fields() {
        return std::tuple_cat(term_use_fields<TermUsePreferenceMpeg7>(), std::tuple{preference_value_field<TermUsePreferenceMpeg7>()});
    }
    bool operator==(const TermUsePreferenceMpeg7&) const = default;
};

// A preferred review: a rating and who reviewed, each a single element.
struct ReviewPreferenceMpeg7 {
    std::optional<RatingMpeg7> rating;
    std::optional<AgentMpeg7> reviewer;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "ReviewPreferenceMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        using R = ReviewPreferenceMpeg7;
        return std::tuple{
            field("mpeg7:Rating", &R::rating).alias("Rating"),
            field("mpeg7:Reviewer", &R::reviewer).alias("Reviewer"),
            preference_value_field<R>(),
        };
    }
    bool operator==(const ReviewPreferenceMpeg7&) const = default;
};

// The fields of a media agent for any record R with `role`, `agent` and `agent_ref`. The role is
// the schema's "Role"; "role" is read too. The schema's choice between an agent and a reference
// is not enforced: both are independent optional fields.
template <class R>
constexpr auto media_agent_fields() {
    using common::record::field;
    return std::tuple{
        field("mpeg7:Role", &R::role).alias("Role").alias("role"),
        field("mpeg7:Agent", &R::agent).alias("Agent"),
        field("mpeg7:AgentRef", &R::agent_ref).alias("AgentRef"),
    };
}

struct MediaAgentPreferenceMpeg7 {
    ControlledTermUseMpeg7 role;
    std::optional<AgentMpeg7> agent;
    std::optional<ReferenceMpeg7> agent_ref;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "MediaAgentPreferenceMpeg7";
    static constexpr auto fields() {
        return std::tuple_cat(media_agent_fields<MediaAgentPreferenceMpeg7>(),
                              std::tuple{preference_value_field<MediaAgentPreferenceMpeg7>()});
    }
    bool operator==(const MediaAgentPreferenceMpeg7&) const = default;
};

// A media agent with the names of the characters the creator gave voice or shape to.
struct CreatorPreferenceMpeg7 {
    ControlledTermUseMpeg7 role;
    std::optional<AgentMpeg7> agent;
    std::optional<ReferenceMpeg7> agent_ref;
    std::vector<PersonNameMpeg7> character;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "CreatorPreferenceMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        using R = CreatorPreferenceMpeg7;
        return std::tuple_cat(media_agent_fields<R>(),
                              std::tuple{field("mpeg7:Character", &R::character).alias("Character"), preference_value_field<R>()});
    }
    bool operator==(const CreatorPreferenceMpeg7&) const = default;
};

// A preferred media format: the content kind (required), medium, file format and size, system,
// bit rate, visual and audio coding, and the scene, graphics and other coding formats.
struct MediaFormatPreferenceMpeg7 {
    DSTypeMpeg7 header;
    ControlledTermUseMpeg7 content;
    std::optional<ControlledTermUseMpeg7> medium;
    std::optional<ControlledTermUseMpeg7> file_format;
    std::optional<std::uint64_t> file_size;
    std::optional<ControlledTermUseMpeg7> system;
    std::optional<MediaFormatBitRateMpeg7> bit_rate;
    std::optional<MediaFormatVisualCodingMpeg7> visual_coding;
    std::optional<MediaFormatAudioCodingMpeg7> audio_coding;
    std::optional<ControlledTermUseMpeg7> scene_coding_format;
    std::optional<ControlledTermUseMpeg7> graphics_coding_format;
    std::optional<ControlledTermUseMpeg7> other_coding_format;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "MediaFormatPreferenceMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MediaFormatPreferenceMpeg7;
        return std::tuple{
            base(&R::header),
            field("mpeg7:Content", &R::content).alias("Content"),
            field("mpeg7:Medium", &R::medium).alias("Medium"),
            field("mpeg7:FileFormat", &R::file_format).alias("FileFormat"),
            field("mpeg7:FileSize", &R::file_size, num<std::uint64_t>).alias("FileSize"),
            field("mpeg7:System", &R::system).alias("System"),
            field("mpeg7:BitRate", &R::bit_rate).alias("BitRate"),
            field("mpeg7:VisualCoding", &R::visual_coding).alias("VisualCoding"),
            field("mpeg7:AudioCoding", &R::audio_coding).alias("AudioCoding"),
            field("mpeg7:SceneCodingFormat", &R::scene_coding_format).alias("SceneCodingFormat"),
            field("mpeg7:GraphicsCodingFormat", &R::graphics_coding_format).alias("GraphicsCodingFormat"),
            field("mpeg7:OtherCodingFormat", &R::other_coding_format).alias("OtherCodingFormat"),
            preference_value_field<R>(),
        };
    }
    bool operator==(const MediaFormatPreferenceMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::TextualPreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::TitlePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::ExtendedLanguagePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::ParentalGuidancePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::PlacePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::TimePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::StringPreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::SummaryTypePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::TermUsePreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::ReviewPreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaAgentPreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::CreatorPreferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatPreferenceMpeg7);
