// TV-Anytime reference, time and term records that the document's tables share: references by
// CRID and by identifier, times and validity periods, media time points, temporal scopes,
// flags, keywords and the fragment identification attributes.
//
// References (`@crid`, `@ref`) are plain texts, never resolved; a time point of `TVATime` and
// the media time texts are kept as written (not parsed). No default of the schema is assumed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/mediatime.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/tvafields.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// The three fragment attributes a record of the document may carry; always flattened in.
struct FragmentIdentification {
    std::optional<std::string> fragment_id;
    std::optional<std::uint64_t> fragment_version;
    std::optional<DateTimeUtcWrap> fragment_expiration_date;

    static constexpr std::string_view record_name = "FragmentIdentification";
    static constexpr auto fields() {
        using common::record::field;
        using R = FragmentIdentification;
        return std::tuple{
            field("@fragmentId", &R::fragment_id),
            field("@fragmentVersion", &R::fragment_version, flattened_xml_attr<std::uint64_t>),
            field("@fragmentExpirationDate", &R::fragment_expiration_date),
        };
    }
    bool operator==(const FragmentIdentification&) const = default;
};

// A content item by CRID (`Program`, `ProgramRef`, `AggregatedProgram`; flattened into
// memberships).
struct CRIDRef {
    std::string crid;

    static constexpr std::string_view record_name = "CRIDRef";
    static constexpr auto fields() { return std::tuple{common::record::field("@crid", &CRIDRef::crid)}; }
    bool operator==(const CRIDRef&) const = default;
};

// A person or organisation name by its identifier (`PersonNameIDRef`, `OrganizationNameIDRef`).
struct TVAIDRefElement {
    std::string ref;

    static constexpr std::string_view record_name = "TVAIDRefElement";
    static constexpr auto fields() { return std::tuple{common::record::field("@ref", &TVAIDRefElement::ref)}; }
    bool operator==(const TVAIDRefElement&) const = default;
};

// A point in time (kept as written) with an optional length.
struct TVATime {
    std::string time_point;
    std::optional<Duration> duration;

    static constexpr std::string_view record_name = "TVATime";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("TimePoint", &TVATime::time_point), field("Duration", &TVATime::duration, mpeg7::child_duration)};
    }
    bool operator==(const TVATime&) const = default;
};

// A period of validity; either end may be open. Also read from a membership flattened into its
// host, where its children arrive set aside: the dates read their text either way.
struct ValidPeriod {
    std::optional<DateTimeUtcWrap> valid_from;
    std::optional<DateTimeUtcWrap> valid_to;

    static constexpr std::string_view record_name = "ValidPeriod";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("ValidFrom", &ValidPeriod::valid_from, direct<DateTimeUtcWrap>),
            field("ValidTo", &ValidPeriod::valid_to, direct<DateTimeUtcWrap>),
        };
    }
    bool operator==(const ValidPeriod&) const = default;
};

// A time in words or in a unit.
struct TextualExpression {
    std::string text;
    std::optional<std::string> unit;

    static constexpr std::string_view record_name = "TextualExpression";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$text", &TextualExpression::text), field("@unit", &TextualExpression::unit)};
    }
    bool operator==(const TextualExpression&) const = default;
};

// The time in which rights apply (`TemporalScope`) or a usage restriction holds
// (`RestrictionWindow`): one record, two element names.
struct TemporalScope {
    std::optional<TextualExpression> textual_expression;
    std::optional<ValidPeriod> validity_period;
    std::optional<Duration> validity_duration;

    static constexpr std::string_view record_name = "TemporalScope";
    static constexpr auto fields() {
        using common::record::field;
        using R = TemporalScope;
        return std::tuple{
            field("TextualExpression", &R::textual_expression),
            field("ValidityPeriod", &R::validity_period),
            field("ValidityDuration", &R::validity_duration, mpeg7::child_duration),
        };
    }
    bool operator==(const TemporalScope&) const = default;
};
using RestrictionWindow = TemporalScope;

// A boolean held in "@value" (the flags of schedule events and on-demand programmes).
struct Flag {
    bool value = false;

    static constexpr std::string_view record_name = "Flag";
    static constexpr auto fields() {
        return std::tuple{common::record::field("@value", &Flag::value, flattened_xml_attr<bool>)};
    }
    bool operator==(const Flag&) const = default;
};

enum class KeywordType : std::uint8_t { Main, Secondary, Other };
constexpr std::array<std::string_view, 3> enum_texts(KeywordType) { return {"main", "secondary", "other"}; }

// A keyword: an MPEG-7 text with its kind (no default) and metadata origin.
struct Keyword {
    mpeg7::TextualMpeg7 text;
    std::optional<KeywordType> type;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = "Keyword";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&Keyword::text),
            field("@type", &Keyword::type),
            field("@metadataOriginIDRef", &Keyword::metadata_origin_id_ref),
        };
    }
    bool operator==(const Keyword&) const = default;
};

// A media time point counted from the time base: the MPEG-7 point (count and unit) flattened
// in, and a unit of its own under the same attribute name. Reading gives the unit to the
// record's own field; a record holding both units cannot be written (see the .cpp).
struct TVAMediaRelIncrTimePoint {
    mpeg7::MediaRelIncrTimePointMpeg7 point;
    std::optional<std::string> media_time_unit;

    static constexpr std::string_view record_name = "TVAMediaRelIncrTimePoint";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&TVAMediaRelIncrTimePoint::point),
            field("@mediaTimeUnit", &TVAMediaRelIncrTimePoint::media_time_unit),
        };
    }
    bool operator==(const TVAMediaRelIncrTimePoint&) const = default;
};

// A point and a length on a media time line (`SegmentLocator`, `KeyFrameLocator`); any
// combination of the four, none included. Texts are kept as written.
struct TVAMediaTime {
    std::optional<std::string> media_rel_time_point;
    std::optional<TVAMediaRelIncrTimePoint> media_rel_incr_time_point;
    std::optional<std::string> media_duration;
    std::optional<mpeg7::MediaIncrDurationMpeg7> media_incr_duration;

    static constexpr std::string_view record_name = "TVAMediaTime";
    static constexpr auto fields() {
        using common::record::field;
        using R = TVAMediaTime;
        return std::tuple{
            field("MediaRelTimePoint", &R::media_rel_time_point),
            field("MediaRelIncrTimePoint", &R::media_rel_incr_time_point),
            field("MediaDuration", &R::media_duration),
            field("MediaIncrDuration", &R::media_incr_duration),
        };
    }
    bool operator==(const TVAMediaTime&) const = default;
};

}  // namespace signalling::tva

// Hook: one element carries each attribute name once, so a point with both units set is a
// write error instead of ill-formed XML.
template <>
void common::record::write_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    XmlOut& o, std::string_view name, const signalling::tva::TVAMediaRelIncrTimePoint& r);

RECORD_EXTERN(signalling::tva::FragmentIdentification);
RECORD_EXTERN(signalling::tva::CRIDRef);
RECORD_EXTERN(signalling::tva::TVAIDRefElement);
RECORD_EXTERN(signalling::tva::TVATime);
RECORD_EXTERN(signalling::tva::ValidPeriod);
RECORD_EXTERN(signalling::tva::TextualExpression);
RECORD_EXTERN(signalling::tva::TemporalScope);
RECORD_EXTERN(signalling::tva::Flag);
RECORD_EXTERN(signalling::tva::Keyword);
RECORD_EXTERN(signalling::tva::TVAMediaTime);
extern template void common::record::read_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::record::ReadCtx&, const common::xml::Node&, signalling::tva::TVAMediaRelIncrTimePoint&, bool);
extern template void common::record::write_json_record<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::JsonWriter&, const signalling::tva::TVAMediaRelIncrTimePoint&);
