// No-code FEC (FEC encoding ID 0, RFC 5445): a block is its K source symbols in ESI order.
#pragma once

#include <optional>

#include "flute/src/fec/fec.hpp"

namespace flute {

class NoCodeDecoder final : public FecDecoder {
public:
    // Slots for ESIs beyond the payload ID's 16-bit range are never made: such a block cannot
    // complete, and its K (from the transmission information) must not size memory.
    static constexpr uint32_t kMaxSlots = 65536;

    explicit NoCodeDecoder(uint32_t nb_source_symbols);

    void push_symbol(std::span<const uint8_t> symbol, uint32_t esi) override;
    bool can_decode() override { return count_ == K_; }
    bool decode() override;
    common::Result<std::span<const uint8_t>> source_block() const override;

private:
    uint32_t K_;
    std::vector<std::optional<std::vector<uint8_t>>> slots_;
    uint32_t count_ = 0;
    std::optional<std::vector<uint8_t>> block_;
};

}  // namespace flute
