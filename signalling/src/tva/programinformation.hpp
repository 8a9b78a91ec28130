// The programme information table of a TV-Anytime document: one description per programme,
// found by its programme identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/tvarecord.hpp"

namespace signalling::tva {

struct ProgramInformationTable {
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProgramInformationTable;
        return std::tuple{
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramInformationTable&) const = default;
};

}  // namespace signalling::tva

TVA_EXTERN_RECORD(signalling::tva::ProgramInformationTable);
