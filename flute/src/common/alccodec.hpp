// Per-FEC-scheme codecs of the two scheme-dependent parts of an ALC packet: the EXT_FTI header
// extension (HET 64) and the FEC payload identifier. Stateless; one shared instance per scheme.
//
//   0   AlcNoCode              EXT_FTI 16 bytes  payload id SBN 16 | ESI 16        (RFC 5445)
//   1   AlcRaptor              EXT_FTI 16 bytes  payload id SBN 16 | ESI 16        (RFC 5053)
//       EXT_FTI: F 48 bits, reserved 16, T 16, Z 16, N 8, Al 8
//   2   AlcRS2m                EXT_FTI 16 bytes  payload id SBN 32-m | ESI m      (RFC 5510)
//   5   AlcRS28                EXT_FTI 12 bytes  payload id SBN 24 | ESI 8         (RFC 5510)
//   6   AlcRaptorQ             EXT_FTI 16 bytes  payload id SBN 8 | ESI 24         (RFC 6330)
//       EXT_FTI: F 40 bits, reserved 8, T 16, Z 8, N 16, Al 8, 2 bytes of padding
//   129 AlcRS28UnderSpecified  EXT_FTI 16 bytes  payload id SBN 32 | SBL 16 | ESI 16 (RFC 5445)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/lct.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/payloadid.hpp"
#include "flute/src/common/pkt.hpp"

namespace flute {

// Appends the n low bytes of v, most significant first.
inline void put_be(std::vector<std::uint8_t>& buf, std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Fti {
    Oti oti;
    std::uint64_t transfer_length = 0;
    bool operator==(const Fti&) const = default;
};

class AlcCodec {
public:
    virtual ~AlcCodec() = default;
    // Appends the scheme's EXT_FTI and adds its words to HDR_LEN.
    virtual void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t transfer_length) const = 0;
    // The EXT_FTI of the packet: nothing when absent, an error when malformed.
    virtual common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data,
                                                       const LCTHeader& lct) const = 0;
    // Appends the payload identifier of the packet description.
    virtual void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti& oti, const Pkt& pkt) const = 0;
    virtual common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti& oti) const = 0;
    virtual common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const = 0;
    virtual std::size_t fec_payload_id_block_length() const = 0;
};

// The codec of a FEC encoding ID (every ID has one).
const AlcCodec& alc_codec(FECEncodingID id);
// The codec of a codepoint, or nothing for a codepoint without scheme.
const AlcCodec* alc_codec_for_codepoint(std::uint8_t cp);

}  // namespace flute
