// Content protection assets signalling manifest: the content protection providers, each with
// the sessions that carry its assets (optional version time, tag references). The twin of the
// private data signalling manifest (signallingmanifest.hpp); its namespace declarations stand in
// the order xmlns, xmlns:ext, xmlns:xsi. Read and written on request only: no object writer
// parses it and the REST API shows it as XML text.
#pragma once

#include <string_view>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/signallingmanifest.hpp"

namespace signalling::dvbnip {

namespace cpasm_detail {
struct Names {
    static constexpr std::string_view root = "ContentProtectionAssetsSignallingManifest";
    static constexpr std::string_view provider = "ContentProtectionProvider";
    static constexpr std::string_view list_key = provider;
    static constexpr std::string_view session = "ContentProtectionAssetsSession";
    static constexpr std::string_view provider_id_key = "@contentProtectionProviderID";
    static constexpr bool ext_before_xsi = true;
    static constexpr std::string_view target = "signalling::dvbnip::contentprotectionassetssignallingmanifest";
};
}  // namespace cpasm_detail

using ContentProtectionAssetsSession = BasicSignallingSession<cpasm_detail::Names>;
using ContentProtectionProvider = BasicSignallingProvider<cpasm_detail::Names>;
using ContentProtectionAssetsSignallingManifest = BasicSignallingManifest<cpasm_detail::Names>;

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::ContentProtectionAssetsSession);
RECORD_EXTERN(signalling::dvbnip::ContentProtectionProvider);
RECORD_EXTERN(signalling::dvbnip::ContentProtectionAssetsSignallingManifest);
