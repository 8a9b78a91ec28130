// ALC packets (RFC 5775): the LCT header with its extensions, the FEC payload identifier and the
// encoding symbol. `AlcPkt` views the caller's datagram (no copy); `AlcPktCache` owns a copy for
// packets that must outlive it. The packet builder of the sending side is here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/common/lct.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/payloadid.hpp"
#include "flute/src/common/pkt.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute {

struct ExtFDT {
    std::uint32_t version = 0;          // 4-bit FLUTE version
    std::uint32_t fdt_instance_id = 0;  // 20-bit FDT Instance ID
    bool operator==(const ExtFDT&) const = default;
};

struct AlcPktCache;

struct AlcPkt {
    LCTHeader lct;
    std::optional<Oti> oti;                       // from EXT_FTI
    std::optional<std::uint64_t> transfer_length; // from EXT_FTI; present exactly when oti is
    std::optional<Cenc> cenc;                     // from EXT_CENC
    std::optional<SystemTime> server_time;        // left absent by the parser
    std::size_t data_alc_header_offset = 0;       // FEC payload identifier
    std::size_t data_payload_offset = 0;          // encoding symbol
    std::span<const std::uint8_t> data;           // the whole packet (a view)
    std::optional<ExtFDT> fdt_info;               // EXT_FDT, TOI 0 only
    std::optional<EncryptionParams> encryption_params;

    // The encoding symbol (empty when the offsets do not fit the data).
    std::span<const std::uint8_t> payload() const {
        return data_payload_offset <= data.size() ? data.subspan(data_payload_offset) : std::span<const std::uint8_t>();
    }
    AlcPktCache to_cache() const;
    // The same into `c`, its buffer reused.
    void to_cache(AlcPktCache& c) const;
};

struct AlcPktCache {
    LCTHeader lct;
    std::optional<Oti> oti;
    std::optional<std::uint64_t> transfer_length;
    std::optional<Cenc> cenc;
    std::optional<SystemTime> server_time;
    std::size_t data_alc_header_offset = 0;
    std::size_t data_payload_offset = 0;
    std::vector<std::uint8_t> data;  // owned copy
    std::optional<ExtFDT> fdt_info;
    std::optional<EncryptionParams> encryption_params;

    // A packet viewing this cache's bytes; valid while the cache lives and is not modified.
    AlcPkt to_pkt() const;
};

// Parses one UDP payload; every failure is a FluteError (logged when made).
common::Result<AlcPkt> parse_alc_pkt(std::span<const std::uint8_t> data);

// The sender's clock from EXT_TIME (SCT-High, optionally SCT-Low); nothing without EXT_TIME or
// without SCT-High.
common::Result<std::optional<SystemTime>> get_sender_current_time(const AlcPkt& pkt);

// Payload identifier read by the codec of the Oti's FEC encoding ID.
common::Result<PayloadID> parse_payload_id(const AlcPkt& pkt, const Oti& oti);
// Payload identifier read by the codec of the packet's codepoint, without an Oti.
common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt);

// --- Sending side ---

// One ALC packet: LCT header (smallest widths, PSI 0, codepoint = FEC encoding ID), then
// EXT_FDT, EXT_CENC, encryption, EXT_TIME, EXT_FTI as the packet asks, the payload identifier
// and the symbol. `flute_version` (1 or 2) is written in EXT_FDT. Never fails.
std::vector<std::uint8_t> new_alc_pkt(const Oti& oti, u128 cci, std::uint64_t tsi, const Pkt& pkt,
                                      std::uint8_t flute_version, SystemTime now);
// The close-session packet: codepoint 0, TOI 0, flag A, an all-zero no-code EXT_FTI, a zero
// payload identifier and no symbol.
std::vector<std::uint8_t> new_alc_pkt_close_session(u128 cci, std::uint64_t tsi);

}  // namespace flute
