// Which FLUTE sessions a multi-session receiver accepts: chosen TSIs on chosen endpoints, or
// every TSI of a bypass endpoint. Entries are reference counted: each add needs one remove.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "flute/src/common/udpendpoint.hpp"

namespace flute {

class TSIFilter {
public:
    TSIFilter() = default;

    void add(const UDPEndpoint& endpoint, std::uint64_t tsi);
    void remove(const UDPEndpoint& endpoint, std::uint64_t tsi);
    void add_endpoint_bypass(const UDPEndpoint& endpoint);
    void remove_endpoint_bypass(const UDPEndpoint& endpoint);

    // An exact bypass endpoint accepts any TSI; a TSI entry accepts its exact endpoint, and an
    // entry without source address accepts every source of that group and port.
    bool is_valid(const UDPEndpoint& endpoint, std::uint64_t tsi) const;

    bool contains_tsi(std::uint64_t tsi) const { return tsi_.count(tsi) != 0; }
    bool empty() const { return tsi_.empty() && bypass_.empty(); }

private:
    std::unordered_map<std::uint64_t, std::unordered_map<UDPEndpoint, std::uint64_t>> tsi_;
    std::unordered_map<UDPEndpoint, std::uint64_t> bypass_;
};

}  // namespace flute
