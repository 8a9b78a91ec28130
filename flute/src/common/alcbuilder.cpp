// The sending side's ALC packet builder.
#include <algorithm>

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

namespace flute {
namespace {

constexpr std::string_view kTarget = "flute::common::alc";

void push_ext_fdt(std::vector<std::uint8_t>& buf, std::uint8_t version, std::uint32_t fdt_id) {
    buf.push_back(kExtFdt);
    // Both values are masked so that neither spills into its neighbour: version 2 and id 5 give
    // 0x200005 behind the type byte.
    put_be(buf, ((std::uint32_t(version) & 0xF) << 20) | (fdt_id & 0xFFFFF), 3);
    inc_hdr_len(buf, 1);
}

void push_ext_cenc(std::vector<std::uint8_t>& buf, Cenc cenc) {
    buf.push_back(kExtCenc);
    buf.push_back(static_cast<std::uint8_t>(cenc));
    buf.push_back(0);
    buf.push_back(0);
    inc_hdr_len(buf, 1);
}

void push_ext_encryption(std::vector<std::uint8_t>& buf, const EncryptionParams& params) {
    // The nonce length travels in one byte.
    const std::size_t n = std::min<std::size_t>(params.nonce.size(), 255);
    // Rounds up to whole 32-bit words, the unit of the length byte: a 12-byte nonce makes 32
    // bytes, 8 words; a 13-byte one makes 33, so 9 words. The capped nonce of 255 gives 69, which
    // still fits in one byte.
    const std::size_t words = (20 + n + 3) / 4;
    const std::size_t start = buf.size();
    buf.push_back(kExtEncryption);
    buf.push_back(static_cast<std::uint8_t>(words));
    buf.push_back(static_cast<std::uint8_t>(params.algorithm));
    buf.push_back(static_cast<std::uint8_t>(n));
    buf.insert(buf.end(), params.key_id.begin(), params.key_id.end());
    buf.insert(buf.end(), params.nonce.begin(), params.nonce.begin() + n);
    // Zero padding up to the word boundary; the reader takes the nonce length from its own byte
    // and so leaves the padding out.
    buf.resize(start + words * 4, 0);
    inc_hdr_len(buf, static_cast<std::uint8_t>(words));
}

}  // namespace

std::vector<std::uint8_t> new_alc_pkt(const Oti& oti, u128 cci, std::uint64_t tsi, const Pkt& pkt,
                                      std::uint8_t flute_version, SystemTime now) {
    common::log::debug(kTarget, "Send ALC sbn={} esi={} toi={}", pkt.sbn, pkt.esi, u128_to_string(pkt.toi));
    const AlcCodec& codec = alc_codec(oti.fec_encoding_id);
    std::vector<std::uint8_t> buf;
    buf.reserve(96 + pkt.payload.size());
    // The header has to be in the buffer first, because the extensions below raise its length
    // field through inc_hdr_len.
    push_lct_header(buf, 0, cci, tsi, pkt.toi, fec_encoding_id_code(oti.fec_encoding_id), pkt.close_object, false);

    if (pkt.toi == 0) {
        push_ext_fdt(buf, flute_version, pkt.fdt_id.value_or(0));
        if (pkt.cenc != Cenc::Null || pkt.inband_cenc) push_ext_cenc(buf, pkt.cenc);
    } else if (pkt.inband_cenc) {
        push_ext_cenc(buf, pkt.cenc);
    }

    if (pkt.encryption_params) push_ext_encryption(buf, *pkt.encryption_params);

    if (pkt.sender_current_time) {
        // A clock that cannot be converted drops the extension, not the packet.
        if (auto ntp = system_time_to_ntp(now); ntp.ok()) {
            buf.push_back(kExtTime);
            // Three words: four bytes of type, length and flags, then the 8-byte NTP time. 0xC0
            // marks both of its halves as present.
            buf.push_back(3);
            buf.push_back(0xC0);
            buf.push_back(0x00);
            put_be(buf, *ntp, 8);
            inc_hdr_len(buf, 3);
        }
    }

    // TOI 0 asks for EXT_FTI even when inband_fti is off.
    if (pkt.toi == 0 || oti.inband_fti) codec.add_fti(buf, oti, pkt.transfer_length);

    // Not counted in the header length: the parser looks for the identifier exactly at lct.len.
    codec.add_fec_payload_id(buf, oti, pkt);
    buf.insert(buf.end(), pkt.payload.begin(), pkt.payload.end());
    return buf;
}

std::vector<std::uint8_t> new_alc_pkt_close_session(u128 cci, std::uint64_t tsi) {
    std::vector<std::uint8_t> buf;
    buf.reserve(40);
    push_lct_header(buf, 0, cci, tsi, 0, 0, false, true);
    Oti oti;  // no-code with every length 0
    alc_codec(FECEncodingID::NoCode).add_fti(buf, oti, 0);
    // Four bytes, the identifier size of the no-code codec.
    put_be(buf, 0, 4);
    return buf;
}

}  // namespace flute
