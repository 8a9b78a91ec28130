// One service list offered by a provider of the service list entry points: its names, URIs,
// delivery summary, languages, genres, target countries, related material, SRS support and
// identifier. Country lists are kept as written (one text per element, not split).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/audioattributes.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"

namespace signalling::dvbi {

struct ServiceListOfferingDvbiTypes {
    std::optional<std::string> lang;
    bool regulator_list_flag = false;
    std::vector<mpeg7::TextualMpeg7> service_list_name;
    std::vector<ServiceListURIDvbiTypes> service_list_uri;
    DeliveryDvbiTypes delivery;
    std::vector<tva::AudioLanguageTva> language;
    std::vector<tva::GenreTva> genre;
    std::vector<std::string> target_country;
    std::vector<tva::RelatedMaterialTva> related_material;
    std::optional<SRSSupportDvbiTypes> srs_support;
    std::optional<std::string> service_list_id;

    static constexpr std::string_view record_name = "ServiceListOfferingDvbiTypes";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceListOfferingDvbiTypes;
        return std::tuple{
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@regulatorListFlag", &R::regulator_list_flag).or_default(false),
            prefixed("dvbi-types:ServiceListName", &R::service_list_name).required(),
            prefixed("dvbi-types:ServiceListURI", &R::service_list_uri).required(),
            prefixed("dvbi-types:Delivery", &R::delivery),
            prefixed("dvbi-types:Language", &R::language),
            prefixed("dvbi-types:Genre", &R::genre),
            prefixed("dvbi-types:TargetCountry", &R::target_country),
            prefixed("dvbi-types:RelatedMaterial", &R::related_material),
            prefixed("dvbi-types:SRSSupport", &R::srs_support),
            prefixed("dvbi-types:ServiceListId", &R::service_list_id),
        };
    }
    bool operator==(const ServiceListOfferingDvbiTypes&) const = default;
};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::ServiceListOfferingDvbiTypes);
