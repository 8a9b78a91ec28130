// One transmission slot of the sender: one object (or FDT instance) at a time, packet by packet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "flute/src/common/udpendpoint.hpp"
#include "flute/src/sender/blockencoder.hpp"
#include "flute/src/sender/fdt.hpp"

namespace flute::sender {

class SenderSession {
public:
    SenderSession(std::uint32_t priority, std::uint64_t tsi, UDPEndpoint endpoint, std::size_t window, bool is_fdt,
                  bool legacy_fdt_version, std::uint16_t symbols_per_packet = 1)
        : endpoint_(std::move(endpoint)), tsi_(tsi), window_(window), priority_(priority), is_fdt_(is_fdt),
          legacy_fdt_(legacy_fdt_version), symbols_per_packet_(symbols_per_packet) {}

    // The next ALC packet of this slot, or nothing when nothing is due.
    std::optional<std::vector<std::uint8_t>> run(Fdt& fdt, SystemTime now);

private:
    UDPEndpoint endpoint_;
    std::optional<BlockEncoder> encoder_;
    std::shared_ptr<FileDesc> file_;
    std::uint64_t tsi_;
    std::size_t window_;
    std::uint32_t priority_;
    bool is_fdt_;
    bool legacy_fdt_;
    std::uint16_t symbols_per_packet_;
};

}  // namespace flute::sender
