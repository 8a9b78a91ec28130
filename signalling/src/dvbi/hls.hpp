// The HLS playlist reference: an "OtherDeliveryParameters" extension of a DVB-I service
// instance naming an HLS playlist ("hls:UriBasedLocation"). The playlist is not fetched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"

namespace signalling::dvbi {

inline constexpr std::string_view hls_extension_name = "vnd.apple.mpegurl";
inline constexpr std::string_view hls_xsi_type = "hls:m3u8RefType";
inline constexpr std::string_view hls_content_type = "application/vnd.apple.mpegurl";

struct M3u8RefHls {
    std::string extension_name;
    std::optional<std::string> xsi_type;  // as written, prefix included
    std::optional<ExtendedURI> uri_based_location;

    static constexpr std::string_view record_name = "M3u8RefHls";
    static constexpr auto fields() {
        using common::record::field;
        using R = M3u8RefHls;
        return std::tuple{
            field("@extensionName", &R::extension_name),
            field("@xsi:type", &R::xsi_type).alias("@type"),
            prefixed("hls:UriBasedLocation", &R::uri_based_location),
        };
    }
    bool operator==(const M3u8RefHls&) const = default;

    // The reference to the playlist at `uri`.
    static M3u8RefHls make(std::string uri) {
        return {std::string(hls_extension_name), std::string(hls_xsi_type),
                ExtendedURI{std::string(hls_content_type), std::move(uri)}};
    }
};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::M3u8RefHls);
