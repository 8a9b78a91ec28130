// The content description of a TV-Anytime programme or group (`BasicDescription`): titles,
// synopses, keywords, genres, parental guidance, languages, credits and awards, related
// material, production and release data, duration and purchase offers; with the short title
// and the release information and date that only it holds.
//
// Every member is optional; texts, codes and dates are kept as read, nothing is checked
// against a classification scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/agents.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/parentalguidance.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/relations.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/tva/tvarefs.hpp"

namespace signalling::tva {

// A short title: the title flattened in (its type "main" when the element names none), then
// its length.
struct ShortTitle {
    mpeg7::TitleMpeg7 title;
    std::uint32_t length = 0;

    static constexpr std::string_view record_name = "ShortTitle";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&ShortTitle::title), field("@length", &ShortTitle::length, flat<std::uint32_t>)};
    }
    bool operator==(const ShortTitle&) const = default;
};

// A release date: a full date-time, a year, or both.
struct ReleaseDate {
    std::optional<DateTimeUtcWrap> day_and_year;
    std::optional<std::uint32_t> year;

    static constexpr std::string_view record_name = "ReleaseDate";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("DayAndYear", &ReleaseDate::day_and_year),
            field("Year", &ReleaseDate::year, mpeg7::flat_text<std::uint32_t>),
        };
    }
    bool operator==(const ReleaseDate&) const = default;
};

struct ReleaseInformation {
    std::optional<ReleaseDate> release_date;
    std::optional<std::string> release_location;

    static constexpr std::string_view record_name = "ReleaseInformation";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("ReleaseDate", &ReleaseInformation::release_date),
            field("ReleaseLocation", &ReleaseInformation::release_location),
        };
    }
    bool operator==(const ReleaseInformation&) const = default;
};

struct BasicContentDescription {
    std::vector<mpeg7::TitleMpeg7> title;
    std::vector<mpeg7::TitleMediaMpeg7> media_title;
    std::vector<ShortTitle> short_title;
    std::vector<Synopsis> synopsis;
    std::vector<mpeg7::TextualMpeg7> promotional_information;
    std::vector<Keyword> keyword;
    std::vector<Genre> genre;
    std::vector<TVAParentalGuidance> parental_guidance;
    std::vector<mpeg7::ExtendedLanguageMpeg7> language;
    std::vector<CaptionLanguage> caption_language;
    std::vector<SignLanguage> sign_language;
    std::optional<CreditsList> credits_list;
    std::optional<CreditsList> awards_list;
    std::vector<RelatedMaterial> related_material;
    std::vector<TVATime> production_date;
    std::vector<std::string> production_location;
    std::vector<CreationCoordinates> creation_coordinates;
    std::vector<DepictedCoordinates> depicted_coordinates;
    std::vector<ReleaseInformation> release_information;
    std::optional<Duration> duration;
    std::optional<PurchaseList> purchase_list;

    static constexpr std::string_view record_name = "BasicContentDescription";
    static constexpr auto fields() {
        using common::record::field;
        using R = BasicContentDescription;
        return std::tuple{
            field("Title", &R::title),
            field("MediaTitle", &R::media_title),
            field("ShortTitle", &R::short_title),
            field("Synopsis", &R::synopsis),
            field("PromotionalInformation", &R::promotional_information),
            field("Keyword", &R::keyword),
            field("Genre", &R::genre),
            field("ParentalGuidance", &R::parental_guidance),
            field("Language", &R::language),
            field("CaptionLanguage", &R::caption_language),
            field("SignLanguage", &R::sign_language),
            field("CreditsList", &R::credits_list),
            field("AwardsList", &R::awards_list),
            field("RelatedMaterial", &R::related_material),
            field("ProductionDate", &R::production_date),
            field("ProductionLocation", &R::production_location),
            field("CreationCoordinates", &R::creation_coordinates),
            field("DepictedCoordinates", &R::depicted_coordinates),
            field("ReleaseInformation", &R::release_information),
            field("Duration", &R::duration, mpeg7::child_duration),
            field("PurchaseList", &R::purchase_list),
        };
    }
    bool operator==(const BasicContentDescription&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ShortTitle);
RECORD_EXTERN(signalling::tva::ReleaseDate);
RECORD_EXTERN(signalling::tva::ReleaseInformation);
RECORD_EXTERN(signalling::tva::BasicContentDescription);
