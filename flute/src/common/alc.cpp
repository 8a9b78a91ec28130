/*
 * Turns a received datagram into an AlcPkt and reads further fields from it on demand.
 * parse_alc_pkt runs first: it parses the LCT header, picks the FEC codec from the codepoint, then
 * collects the extensions and the two offsets where the payload identifier and the symbol start.
 * The other readers rely on those offsets and on the stored header. As the packet only views its
 * bytes, to_cache and to_pkt convert to and from an owning copy.
 */
#include "flute/src/common/alc.hpp"

#include <bit>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "flute/src/common/alccodec.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {
namespace {

constexpr std::string_view kTarget = "flute::common::alc";

// Does no bounds check: the caller must have at least four bytes from `off`.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t off) {
    return (std::uint32_t(d[off]) << 24) | (std::uint32_t(d[off + 1]) << 16) | (std::uint32_t(d[off + 2]) << 8) |
           std::uint32_t(d[off + 3]);
}

common::Result<EncryptionParams> read_encryption_ext(std::span<const std::uint8_t> ext) {
    const std::size_t m = ext.size();
    // Bytes 0 to 3 are type, length, algorithm and nonce length; the key id follows and the nonce
    // starts at 20. The check has to come before ext[3] is read.
    if (m < 20) return FluteError::make("Wrong size of Encryption Extension");
    const std::size_t n = ext[3];
    // Extensions are padded to whole words, so this one may be longer than 20 + n but not shorter:
    // a 13-byte nonce needs 33 bytes and travels in 36.
    if (20 + n > m) return FluteError::make("Wrong size of Encryption Extension");
    if (ext[2] >= 4) return FluteError::make("Invalid algorithm");
    SK_TRY(auto algorithm, algorithm_from_code(ext[2]));
    KeyId key_id{};
    for (std::size_t i = 0; i < key_id.size(); ++i) key_id[i] = ext[4 + i];
    return EncryptionParams(key_id, SecretBytes(ext.subspan(20, n)), algorithm);
}

}  // namespace

AlcPktCache AlcPkt::to_cache() const {
    AlcPktCache c;
    to_cache(c);
    return c;
}

void AlcPkt::to_cache(AlcPktCache& c) const {
    c.lct = lct;
    c.oti = oti;
    c.transfer_length = transfer_length;
    c.cenc = cenc;
    c.server_time = server_time;
    c.data_alc_header_offset = data_alc_header_offset;
    c.data_payload_offset = data_payload_offset;
    // assign keeps the vector's capacity, so a cache that is refilled allocates only for a packet
    // larger than it has room for.
    c.data.assign(data.begin(), data.end());
    c.fdt_info = fdt_info;
    c.encryption_params = encryption_params;
}

AlcPkt AlcPktCache::to_pkt() const {
    AlcPkt p;
    p.lct = lct;
    p.oti = oti;
    p.transfer_length = transfer_length;
    p.cenc = cenc;
    p.server_time = server_time;
    p.data_alc_header_offset = data_alc_header_offset;
    p.data_payload_offset = data_payload_offset;
    p.data = std::span<const std::uint8_t>(data.data(), data.size());
    p.fdt_info = fdt_info;
    p.encryption_params = encryption_params;
    return p;
}

common::Result<AlcPkt> parse_alc_pkt(std::span<const std::uint8_t> data) {
    SK_TRY(LCTHeader lct, parse_lct_header(data));
    const AlcCodec* codec = alc_codec_for_codepoint(lct.cp);
    if (!codec) return FluteError::make(fmt::format("Codepoint {} not supported", lct.cp));
    const std::size_t pid_len = codec->fec_payload_id_block_length();
    // Equality passes: a packet may end right after the identifier with an empty symbol, as the
    // close-session packet does.
    if (lct.len + pid_len > data.size()) {
        // The id can be dereferenced because finding a codec already proved that the codepoint
        // maps to one.
        common::log::debug(kTarget, "fec={} payload_id_block_length={} lct_len={} data_len={} lct={}",
                           fec_encoding_id_name(*fec_encoding_id_from_code(lct.cp)), pid_len, lct.len, data.size(),
                           lct.debug());
        return FluteError::make("Wrong size of ALC packet");
    }

    // Built in place inside the result: AlcPkt is a few hundred bytes and this runs per packet.
    common::Result<AlcPkt> result(std::in_place);
    AlcPkt& pkt = *result;
    auto fti = codec->get_fti(data, lct);
    if (!fti.ok()) return std::move(fti).error();
    if (*fti) {
        pkt.oti = (*fti)->oti;
        pkt.transfer_length = (*fti)->transfer_length;
    }

    SK_TRY(auto cenc_ext, get_ext(data, lct, kExtCenc));
    if (cenc_ext) {
        if (auto c = cenc_from_code((*cenc_ext)[1])) {
            pkt.cenc = *c;
        } else {
            // An unknown content encoding is logged and ignored; the packet is still usable.
            (void)FluteError::make("Cenc not supported");
        }
    }

    if (lct.toi == 0) {
        SK_TRY(auto fdt_ext, get_ext(data, lct, kExtFdt));
        if (fdt_ext) {
            const std::uint32_t w = be32(*fdt_ext, 0);
            // The top byte is the extension type; below it come 4 bits of version and 20 of
            // instance id, so low bits 0x200005 give version 2, instance 5.
            pkt.fdt_info = ExtFDT{(w >> 20) & 0xF, w & 0xFFFFF};
        }
    }

    SK_TRY(auto enc_ext, get_ext(data, lct, kExtEncryption));
    if (enc_ext) {
        SK_TRY(auto params, read_encryption_ext(*enc_ext));
        pkt.encryption_params = std::move(params);
    }

    pkt.data_alc_header_offset = lct.len;
    pkt.data_payload_offset = lct.len + pid_len;
    pkt.data = data;
    pkt.lct = lct;
    return result;
}

common::Result<std::optional<SystemTime>> get_sender_current_time(const AlcPkt& pkt) {
    SK_TRY(auto ext, get_ext(pkt.data, pkt.lct, kExtTime));
    if (!ext) return std::optional<SystemTime>();
    const auto& e = *ext;
    const std::uint8_t use = e[2];
    const bool sct_high = use & 0x80;
    const bool sct_low = use & 0x40;
    // Each of the top four flag bits announces one 32-bit field after the first word: 0xC0 has
    // two, so 4 + 4 * 2 = 12 bytes. The exact match below also keeps the reads at 4 and 8 inside
    // the extension.
    const std::size_t expected = 4 + 4 * std::size_t(std::popcount(unsigned(use & 0xF0)));
    if (e.size() != expected) {
        return FluteError::make(fmt::format("Wrong ext length, expect {} received {}", expected, e.size()));
    }
    if (!sct_high) return std::optional<SystemTime>();
    const std::uint32_t seconds = be32(e, 4);
    const std::uint32_t fraction = sct_low ? be32(e, 8) : 0;
    SK_TRY(auto t, ntp_parts_to_system_time(seconds, fraction));
    return std::optional<SystemTime>(t);
}

common::Result<PayloadID> parse_payload_id(const AlcPkt& pkt, const Oti& oti) {
    return alc_codec(oti.fec_encoding_id).get_fec_payload_id(pkt, oti);
}

common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) {
    const AlcCodec* codec = alc_codec_for_codepoint(pkt.lct.cp);
    if (!codec) return FluteError::make(fmt::format("Codepoint {} not supported", pkt.lct.cp));
    return codec->get_fec_inline_payload_id(pkt);
}

}  // namespace flute
