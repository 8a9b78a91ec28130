// The sending side's description of one ALC packet to build (new_alc_pkt).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flute/src/common/cenc.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/common/lct.hpp"

namespace flute {

struct Pkt {
    u128 toi = 0;
    std::optional<EncryptionParams> encryption_params;  // carried in the encryption extension
    std::uint64_t transfer_length = 0;                  // written in EXT_FTI
    std::optional<std::uint32_t> fdt_id;                // FDT instance id; required for TOI 0
    std::vector<std::uint8_t> payload;                  // the encoding symbol
    std::uint32_t esi = 0;
    std::uint32_t sbn = 0;
    std::uint32_t source_block_length = 0;  // source symbols of the block (FEC encoding ID 129)
    Cenc cenc = Cenc::Null;
    bool inband_cenc = false;          // EXT_CENC in every packet
    bool close_object = false;
    bool sender_current_time = false;  // EXT_TIME with the current time
};

}  // namespace flute
