// The identity of one FLUTE session: optional sender address, destination group address,
// destination UDP port and the LCT transport session identifier (TSI). It keys every
// per-session structure (carousels, NIP tree nodes, bitrate meters), so equality and hashing
// cover all four fields and compare the address texts exactly as read: they are never parsed or
// canonicalised. Components that want to ignore the sender clear the source before using the
// record as a key.
//
// Also a record of the gateway configuration document (child element "EndpointAddress") and the
// `endpoint` member of every REST input and output about a session: JSON is an object with the
// four XML names as keys (absent ones left out); the reader also takes an array of four values
// in field order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/mgctwins.hpp"

namespace signalling::dvbnip {

template <class N>
struct BasicEndpointAddress {
    std::optional<std::string> network_source_address;
    std::string network_destination_group_address;
    std::uint16_t transport_destination_port = 0;
    std::optional<std::uint64_t> media_transport_session_identifier;

    static constexpr std::string_view record_name = mgc_detail::twin_name<N>("EndpointAddressNs");
    static constexpr auto fields() {
        using R = BasicEndpointAddress;
        using mgc_detail::child;
        return std::tuple{
            child<N>("ns:NetworkSourceAddress", &R::network_source_address),
            child<N>("ns:NetworkDestinationGroupAddress", &R::network_destination_group_address),
            child<N>("ns:TransportDestinationPort", &R::transport_destination_port),
            child<N>("ns:MediaTransportSessionIdentifier", &R::media_transport_session_identifier),
        };
    }

    bool operator==(const BasicEndpointAddress&) const = default;

    // The plain record only (endpointaddress.cpp):
    // `EndpointAddress { network_source_address: None, network_destination_group_address:
    // "224.0.23.14", transport_destination_port: 3937, media_transport_session_identifier: Some(1) }`
    std::string debug() const requires(!N::prefixed);
    // The JSON object (compact).
    std::string to_json() const requires(!N::prefixed);
    void write_json(common::JsonWriter& j) const requires(!N::prefixed);
    // From a JSON object or a four-item array; errors are the JSON reader's texts with position.
    static common::Result<BasicEndpointAddress> from_json(std::string_view text) requires(!N::prefixed);

    // The "ns:" twin, for the prefixed variant of the transport session records: the plain record.
    auto into() && requires N::prefixed { return mgc_detail::plain_twin(std::move(*this)); }
};
using EndpointAddress = BasicEndpointAddress<MgcNames>;
using EndpointAddressNs = BasicEndpointAddress<MgcNsNames>;

// Hash over the four fields in order, presence flags included (a present empty text and an
// absent one differ). Not noexcept on purpose (here and in std::hash below): libstdc++ then keeps
// each key's hash in its node, so a lookup walks a bucket comparing stored hashes instead of
// hashing every neighbour's texts again.
struct EndpointAddressHash {
    std::size_t operator()(const EndpointAddress& e) const;
};

}  // namespace signalling::dvbnip

template <>
struct std::hash<signalling::dvbnip::EndpointAddress> {
    std::size_t operator()(const signalling::dvbnip::EndpointAddress& e) const {
        return signalling::dvbnip::EndpointAddressHash{}(e);
    }
};

// `{}` in log messages prints the debug text.
template <>
struct fmt::formatter<signalling::dvbnip::EndpointAddress> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const signalling::dvbnip::EndpointAddress& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.debug(), ctx);
    }
};

RECORD_EXTERN(signalling::dvbnip::EndpointAddress);
RECORD_EXTERN(signalling::dvbnip::EndpointAddressNs);
