// The satellite operator's offline-content reference: an "OtherDeliveryParameters" extension
// of a DVB-I service instance naming content that is delivered for offline use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"

namespace signalling::dvbi {

// The operator's extension name: its domain name and ".offlinecontent".
inline constexpr std::string_view offline_content_extension_name = "ses.com.offlinecontent";
inline constexpr std::string_view offline_content_xsi_type = "tarvo:OfflineContentRefType";

struct OfflineContentRef {
    std::string extension_name;
    std::optional<std::string> xsi_type;  // as written, prefix included
    std::optional<ExtendedURIDvbiTypes> uri_based_location;

    static constexpr std::string_view record_name = "OfflineContentRef";
    static constexpr auto fields() {
        using common::record::field;
        using R = OfflineContentRef;
        return std::tuple{
            field("@extensionName", &R::extension_name),
            field("@xsi:type", &R::xsi_type).alias("@type"),
            field("UriBasedLocation", &R::uri_based_location),
        };
    }
    bool operator==(const OfflineContentRef&) const = default;

    // The reference to the content at `uri`, of `content_type` when one is given.
    static OfflineContentRef make(std::string uri, std::optional<std::string> content_type) {
        return {std::string(offline_content_extension_name), std::string(offline_content_xsi_type),
                ExtendedURIDvbiTypes{std::move(content_type), std::move(uri)}};
    }
};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::OfflineContentRef);
