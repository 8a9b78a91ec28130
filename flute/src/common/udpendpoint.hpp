// The UDP side of a FLUTE session: optional source address (source-specific multicast),
// destination group address and port. Equal and hashed over all three fields; two absent
// sources are equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace common {
class JsonWriter;
}

namespace flute {

struct UDPEndpoint {
    std::optional<std::string> source_address;  // "Network source adress"
    std::string destination_group_address;      // "Network destination group address (multicast ip)"
    std::uint16_t port = 0;

    UDPEndpoint() = default;
    UDPEndpoint(std::optional<std::string> source, std::string group, std::uint16_t p)
        : source_address(std::move(source)), destination_group_address(std::move(group)), port(p) {}

    bool operator==(const UDPEndpoint&) const = default;

    // The same endpoint without its source address.
    UDPEndpoint without_source() const { return UDPEndpoint(std::nullopt, destination_group_address, port); }
    // {"source_address":...,"destination_group_address":...,"port":...} (source null when absent).
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
    // UDPEndpoint { source_address: Some("..."), destination_group_address: "...", port: N }
    std::string debug() const;
};

}  // namespace flute

template <>
struct std::hash<flute::UDPEndpoint> {
    std::size_t operator()(const flute::UDPEndpoint& e) const noexcept {
        std::size_t h = e.source_address ? std::hash<std::string>{}(*e.source_address) ^ 0x9e3779b97f4a7c15ull : 0;
        h ^= std::hash<std::string>{}(e.destination_group_address) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint16_t>{}(e.port) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};
