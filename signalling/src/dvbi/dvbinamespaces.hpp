// Default namespace declarations of the DVB-I documents. A root record keeps each declaration
// it knows as an optional text exactly as received and writes the default when it was absent
// (a prefix declared empty too: `prefix_declaration`); the entry points and the service list
// share the "xsi" and "dvbi-types" ones. A prefix with no default declared empty is a writer
// failure (`empty_prefix_declaration`).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"

namespace signalling::dvbi {

inline constexpr std::string_view ns_xsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view ns_dvbi_types = "urn:dvb:metadata:servicediscovery-types:2025";
inline constexpr std::string_view ns_service_list_discovery = "urn:dvb:metadata:servicelistdiscovery:2025";
inline constexpr std::string_view ns_service_discovery = "urn:dvb:metadata:servicediscovery:2025";
inline constexpr std::string_view ns_mpeg7 = "urn:tva:mpeg7:2008";
inline constexpr std::string_view ns_tva = "urn:tva:metadata:2024";

template <class R>
constexpr auto xmlns_xsi_field(std::optional<std::string> R::*member) {
    return prefix_declaration("@xmlns:xsi", member, ns_xsi);
}
template <class R>
constexpr auto xmlns_dvbi_types_field(std::optional<std::string> R::*member) {
    return prefix_declaration("@xmlns:dvbi-types", member, ns_dvbi_types);
}

// The first of `decls` (prefix, declaration as read) declared empty, for the writer's failure
// "cannot declare the prefix `p` with an empty namespace name"; none when all are sound.
inline std::optional<std::string> empty_prefix_declaration(
    std::initializer_list<std::pair<std::string_view, const std::optional<std::string>*>> decls) {
    for (const auto& [prefix, decl] : decls)
        if (*decl && (*decl)->empty()) return "cannot declare the prefix `" + std::string(prefix) + "` with an empty namespace name";
    return std::nullopt;
}

}  // namespace signalling::dvbi
