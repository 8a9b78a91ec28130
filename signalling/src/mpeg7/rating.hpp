// MPEG-7 ratings (a value judged on a scheme with its best and worst values and direction) and
// the parental guidance part (a parental rating term, a minimum age, regions), which records
// that extend it flatten in.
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
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

enum class Style : std::uint8_t { HigherBetter, LowerBetter };
constexpr std::array<std::string_view, 2> enum_texts(Style) { return {"higherBetter", "lowerBetter"}; }

// The scale of a rating: a term use with best and worst values and a style.
struct RatingSchemeMpeg7 {
    std::vector<InlineTermDefinitionName> name;
    std::vector<Textual> definition;
    std::optional<std::string> href;
    std::optional<double> best;
    std::optional<double> worst;
    Style style = Style::HigherBetter;

    static constexpr std::string_view record_name = "RatingSchemeMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple_cat(term_use_fields<RatingSchemeMpeg7>(),
                              std::tuple{
                                  field("@best", &RatingSchemeMpeg7::best, flat<double>),
                                  field("@worst", &RatingSchemeMpeg7::worst, flat<double>),
                                  field("@style", &RatingSchemeMpeg7::style),
                              });
    }
    bool operator==(const RatingSchemeMpeg7&) const = default;
};

// A rating: its value (the schema's child element `RatingValue`; text content is read as the
// same value) and its scheme.
struct RatingMpeg7 {
    double value = 0;
    RatingSchemeMpeg7 rating_scheme;

    static constexpr std::string_view record_name = "RatingMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:RatingValue", &RatingMpeg7::value, num<double>).alias("RatingValue").alias("$text"),
            field("mpeg7:RatingScheme", &RatingMpeg7::rating_scheme).alias("RatingScheme"),
        };
    }
    bool operator==(const RatingMpeg7&) const = default;
};

// Parental guidance, flattened into the records that extend it. Regions are a list, as the
// schema has them.
struct ParentalGuidanceMpeg7 {
    std::optional<ControlledTermUseMpeg7> parental_rating;
    std::optional<Flatten<std::uint64_t>> minimum_age;
    std::vector<std::string> region;

    static constexpr std::string_view record_name = "ParentalGuidanceMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:ParentalRating", &ParentalGuidanceMpeg7::parental_rating).alias("ParentalRating"),
            field("mpeg7:MinimumAge", &ParentalGuidanceMpeg7::minimum_age).alias("MinimumAge"),
            field("mpeg7:Region", &ParentalGuidanceMpeg7::region, any_text).alias("Region"),
        };
    }
    bool operator==(const ParentalGuidanceMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::RatingSchemeMpeg7);
RECORD_EXTERN(signalling::mpeg7::RatingMpeg7);
RECORD_EXTERN(signalling::mpeg7::ParentalGuidanceMpeg7);
