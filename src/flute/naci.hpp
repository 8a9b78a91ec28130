// NIP announcement channel information: the identifiers of the NIP network, carrier, link and
// service and the stream provider's name, carried in LCT header extension 68 (EXT_NACI) of the
// announcement channel's NACI session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/src/json_writer.hpp"
#include "common/src/loglimit.hpp"
#include "flute/src/common/alc.hpp"

namespace skerrow::flute {

// Where the lines about malformed EXT_NACI go: every packet of the announcement channel can
// carry one, so a reader of an input limits them on its time (`now`, the packet's).
struct NaciLog {
    common::log::Limiter* limiter = nullptr;  // none: said as they come
    std::chrono::nanoseconds now{};
};

struct Naci {
    std::uint16_t nip_network_id = 0;
    std::uint16_t nip_carrier_id = 0;
    std::uint16_t nip_link_id = 0;
    std::uint16_t nip_service_id = 0;
    std::optional<std::string> nip_stream_provider_name;

    bool operator==(const Naci&) const = default;

    // The record of a packet's EXT_NACI; none without the extension or when it is malformed
    // (sizes logged at error level). A name that is not UTF-8 is left out.
    static std::optional<Naci> create(const ::flute::AlcPkt& pkt, NaciLog log = {});
    // The same from the extension's bytes (HET and HEL included).
    static std::optional<Naci> from_extension(std::span<const std::uint8_t> ext, NaciLog log = {});

    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

}  // namespace skerrow::flute
