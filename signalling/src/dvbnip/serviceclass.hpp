// The DVB-NIP service classes a transport session can announce in its "@serviceClass" URN. The
// records keep that attribute as text; this conversion is for the callers that classify
// sessions (the bitrate groups, the NIP transport session).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "common/src/result.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view serviceclass_target = "signalling::dvbnip::serviceclass";

enum class ServiceClass : std::uint8_t {
    ContentGuide,
    ServiceGuide,
    RelatedMaterial,
    Private,
    ContentProtection,
    AnnouncementChannel,
    HbbtvApplication,
};

inline constexpr std::array<std::string_view, 7> service_class_urns = {
    "urn:dvb:metadata:nativeip:ContentGuide",
    "urn:dvb:metadata:nativeip:ServiceGuide",
    "urn:dvb:metadata:nativeip:dvb-i-slep-sl-related-material",
    "urn:dvb:metadata:nativeip:PrivateDataManifest",
    "urn:dvb:metadata:nativeip:ContentProtectionAssets",
    "urn:dvb:metadata:nativeip:AnnouncementChannel",
    "urn:dvb:metadata:nativeip:HbbTVApplication",
};

// The value names, as the record mapping names a service class ("RelatedMaterial").
inline constexpr std::array<std::string_view, 7> service_class_names = {
    "ContentGuide", "ServiceGuide", "RelatedMaterial", "Private", "ContentProtection", "AnnouncementChannel",
    "HbbtvApplication",
};

// The value whose URN equals `text` byte for byte. Otherwise logs "\"Unknown Service Class\""
// at error level and fails with IoError{Other, "Unknown Service Class"}.
common::Result<ServiceClass> service_class_from_str(std::string_view text);

// The URN of the value (its display text).
constexpr std::string_view to_urn(ServiceClass c) { return service_class_urns[static_cast<std::size_t>(c)]; }
constexpr std::string_view name_of(ServiceClass c) { return service_class_names[static_cast<std::size_t>(c)]; }

}  // namespace signalling::dvbnip

// `{}` prints the URN, with no width or fill.
template <>
struct fmt::formatter<signalling::dvbnip::ServiceClass> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(signalling::dvbnip::ServiceClass c, Ctx& ctx) const {
        auto t = signalling::dvbnip::to_urn(c);
        return std::copy(t.begin(), t.end(), ctx.out());
    }
};
