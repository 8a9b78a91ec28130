// Default namespace declarations of the DVB-I documents. A root record keeps each declaration
// it knows as an optional text exactly as received and writes the default when it was absent;
// the entry points and the service list share the "xsi" and "dvbi-types" ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/src/record.hpp"

namespace signalling::dvbi {

inline constexpr std::string_view ns_xsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view ns_dvbi_types = "urn:dvb:metadata:servicediscovery-types:2025";
inline constexpr std::string_view ns_service_list_discovery = "urn:dvb:metadata:servicelistdiscovery:2025";
inline constexpr std::string_view ns_service_discovery = "urn:dvb:metadata:servicediscovery:2025";
inline constexpr std::string_view ns_mpeg7 = "urn:tva:mpeg7:2008";
inline constexpr std::string_view ns_tva = "urn:tva:metadata:2024";

template <class R>
constexpr auto xmlns_xsi_field(std::optional<std::string> R::*member) {
    return common::record::field("@xmlns:xsi", member).or_default(ns_xsi);
}
template <class R>
constexpr auto xmlns_dvbi_types_field(std::optional<std::string> R::*member) {
    return common::record::field("@xmlns:dvbi-types", member).or_default(ns_dvbi_types);
}

}  // namespace signalling::dvbi
