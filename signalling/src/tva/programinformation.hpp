// The programme information table of a TV-Anytime document: one description per programme,
// found by its programme identifier (`find_program`: the first in document order whose
// identifier is byte for byte the one asked for; no index is kept).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/tva/contentdescription.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/relations.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/tva/tvarefs.hpp"

namespace signalling::tva {

struct ProgramInformation {
    BasicContentDescription basic_description;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::optional<AVAttributes> av_attributes;
    std::vector<MemberOf> member_of;
    std::optional<DerivedFrom> derived_from;
    std::optional<EpisodeOf> episode_of;
    std::optional<std::string> part_of_aggregated_program;
    std::optional<AggregationOf> aggregation_of;
    std::string program_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = ProgramInformation;
        return std::tuple{
            field("BasicDescription", &R::basic_description),
            field("OtherIdentifier", &R::other_identifier),
            field("AVAttributes", &R::av_attributes),
            field("MemberOf", &R::member_of),
            field("DerivedFrom", &R::derived_from),
            field("EpisodeOf", &R::episode_of),
            field("PartOfAggregatedProgram", &R::part_of_aggregated_program),
            field("AggregationOf", &R::aggregation_of),
            field("@programId", &R::program_id),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramInformation&) const = default;
};

struct ProgramInformationTable {
    std::vector<ProgramInformation> program_information;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProgramInformationTable;
        return std::tuple{
            field("ProgramInformation", &R::program_information),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramInformationTable&) const = default;

    // The first programme whose identifier equals `program_id` exactly, or nullptr. The pointer
    // lives as long as the table is unchanged.
    const ProgramInformation* find_program(std::string_view program_id) const;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ProgramInformation);
RECORD_EXTERN(signalling::tva::ProgramInformationTable);
