// Tests on the endpoint address of a FLUTE session for the two sessions of the DVB-NIP
// bootstrap address 224.0.23.14:3937: the announcement channel (TSI 0) and the NIP announcement
// channel information (NACI, TSI 1), and the copy of an endpoint that the NIP tree keys on.
//
// Written over any endpoint record with the fields of EndpointAddress
// (network_source_address, network_destination_group_address, transport_destination_port,
// media_transport_session_identifier).
#pragma once

#include <cstdint>
#include <string_view>

namespace skerrow {

inline constexpr std::string_view kBootstrapGroup = "224.0.23.14";
inline constexpr std::uint16_t kBootstrapPort = 3937;
inline constexpr std::uint64_t kAnnouncementTsi = 0;
inline constexpr std::uint64_t kNaciTsi = 1;

namespace detail {
// The destination is compared as text: another written form of the address does not match.
template <class E>
bool is_bootstrap_session(const E& e, std::uint64_t tsi) {
    return std::string_view(e.network_destination_group_address) == kBootstrapGroup &&
           e.transport_destination_port == kBootstrapPort && e.media_transport_session_identifier.has_value() &&
           *e.media_transport_session_identifier == tsi;
}
}  // namespace detail

template <class E>
bool is_announcement_channel(const E& e) {
    return detail::is_bootstrap_session(e, kAnnouncementTsi);
}

template <class E>
bool is_naci_channel(const E& e) {
    return detail::is_bootstrap_session(e, kNaciTsi);
}

// A full copy for the two bootstrap sessions; otherwise a copy without the source address.
template <class E>
E clone_or_strip_source_address(const E& e) {
    E copy = e;
    if (!is_announcement_channel(e) && !is_naci_channel(e)) copy.network_source_address.reset();
    return copy;
}

}  // namespace skerrow
