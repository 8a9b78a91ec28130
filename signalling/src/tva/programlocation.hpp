// The programme location table of a TV-Anytime document: where and when programmes can be
// found (schedules, broadcast events, on-demand programmes and services, push downloads).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/tvarecord.hpp"

namespace signalling::tva {

struct ProgramLocationTable {
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramLocationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProgramLocationTable;
        return std::tuple{
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramLocationTable&) const = default;
};

}  // namespace signalling::tva

TVA_EXTERN_RECORD(signalling::tva::ProgramLocationTable);
