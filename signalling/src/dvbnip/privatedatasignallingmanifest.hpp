// Private data signalling manifest (PDS): the providers of private data, each with its private
// data sessions (optional version time, tag references). The twin of the content protection
// assets signalling manifest (signallingmanifest.hpp).
#pragma once

#include <string_view>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/signallingmanifest.hpp"

namespace signalling::dvbnip {

namespace pds_detail {
struct Names {
    static constexpr std::string_view root = "PrivateDataSignallingManifest";
    static constexpr std::string_view provider = "PrivateDataProvider";
    static constexpr std::string_view list_key = provider;
    static constexpr std::string_view session = "PrivateDataSession";
    static constexpr std::string_view provider_id_key = "@privateDataProviderID";
    static constexpr bool ext_before_xsi = false;
    static constexpr std::string_view target = "signalling::dvbnip::privatedatasignallingmanifest";
};
}  // namespace pds_detail

using PrivateDataSession = BasicSignallingSession<pds_detail::Names>;
using PrivateDataProvider = BasicSignallingProvider<pds_detail::Names>;
using PrivateDataSignallingManifest = BasicSignallingManifest<pds_detail::Names>;

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::PrivateDataSession);
RECORD_EXTERN(signalling::dvbnip::PrivateDataProvider);
RECORD_EXTERN(signalling::dvbnip::PrivateDataSignallingManifest);
