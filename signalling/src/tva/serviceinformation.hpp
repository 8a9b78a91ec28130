// The service information table of a TV-Anytime document: the services (channels) that the
// document's programmes belong to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/tvarecord.hpp"

namespace signalling::tva {

struct ServiceInformationTable {
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ServiceInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ServiceInformationTable;
        return std::tuple{
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ServiceInformationTable&) const = default;
};

}  // namespace signalling::tva

TVA_EXTERN_RECORD(signalling::tva::ServiceInformationTable);
