// Read-only view of one 188-byte MPEG transport stream packet header (ISO/IEC 13818-1 2.4.3.2).
// Transport error indicator, priority and scrambling control are not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/src/result.hpp"

namespace skerrow::receiver::ts {

class TSPkt {
public:
    static constexpr std::size_t kSize = 188;
    static constexpr std::uint8_t kSyncByte = 0x47;

    // InvalidData "Invalid packet size" unless 188 bytes, "Invalid sync byte" unless 0x47 first.
    static common::Result<TSPkt> create(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> data() const { return data_; }
    std::uint16_t pid() const { return pid_; }
    std::uint8_t adaptation_field_control() const { return afc_; }
    std::uint8_t continuity_counter() const { return cc_; }
    bool payload_unit_start_indicator() const { return pusi_; }
    // 4 for payload only; otherwise 5 + adaptation_field_length (may exceed 188 on broken input).
    std::size_t header_size() const { return afc_ == 1 ? 4 : 5 + std::size_t(data_[4]); }

private:
    explicit TSPkt(std::span<const std::uint8_t> d);
    std::span<const std::uint8_t> data_;
    std::uint16_t pid_;
    std::uint8_t afc_;
    std::uint8_t cc_;
    bool pusi_;
};

}  // namespace skerrow::receiver::ts
