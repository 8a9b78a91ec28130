// One packet count for the bitrate monitor: the packet's session, its whole length as the packet
// source delivered it and its capture time.
#pragma once

#include <cstdint>

#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "src/bitrate/sample.hpp"

namespace skerrow::bitrate {

using signalling::dvbnip::EndpointAddress;

struct BitrateData {
    EndpointAddress endpoint;
    std::uint64_t size = 0;
    Time time{};
};

}  // namespace skerrow::bitrate
