/*
 * Translates between the byte layouts of the FEC schemes and the common Oti, transfer length and
 * PayloadID. Each scheme is a class without fields and with one constant instance, chosen by
 * alc_codec from an encoding id or by alc_codec_for_codepoint from the packet's codepoint. Writers
 * append to the packet under construction, and an EXT_FTI also raises the LCT header length while
 * a payload identifier does not. Readers go through find_fti and payload_id_value, which check
 * sizes before fixed offsets are read. A field's position and width must therefore agree between a
 * class's add and get methods.
 */
#include "flute/src/common/alccodec.hpp"

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {
namespace {

// Reads `n` bytes as a big-endian number, so 01 02 gives 258. The result holds at most 8 bytes,
// and nothing checks the range here: callers have fixed the size of `d` beforehand.
std::uint64_t be(std::span<const std::uint8_t> d, std::size_t off, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | d[off + i];
    return v;
}

// Adds the remainder test instead of computing a + b - 1, which could overflow for a large `a`.
// `b` must not be zero. Example: 10 and 4 give 2 + 1 = 3.
std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// The EXT_FTI of the packet, checked to have the scheme's length.
common::Result<std::optional<std::span<const std::uint8_t>>> find_fti(std::span<const std::uint8_t> data,
                                                                      const LCTHeader& lct, std::size_t size) {
    // A missing extension is not an error: the empty optional goes back to the codec, which
    // reports that the packet carries no Oti. The size compared below includes the type and length
    // bytes, so a four-word extension counts 16.
    SK_TRY(auto ext, get_ext(data, lct, kExtFti));
    if (ext && ext->size() != size) return FluteError::make("Wrong extension size");
    return ext;
}

// The identifier's bytes as one big-endian number; the parser sized them, but a hand-built
// AlcPkt must not make us read outside its data.
common::Result<std::uint64_t> payload_id_value(const AlcPkt& pkt, std::size_t size) {
    // The order matters: the first test keeps the subtraction in the second from wrapping. In the
    // third, a payload offset below the header offset wraps to a huge value and is refused too.
    if (pkt.data_alc_header_offset > pkt.data.size() || pkt.data.size() - pkt.data_alc_header_offset < size ||
        pkt.data_payload_offset - pkt.data_alc_header_offset != size) {
        return FluteError::make("Wrong size of ALC packet");
    }
    return be(pkt.data, pkt.data_alc_header_offset, size);
}

// The start of an Oti read from a packet. inband_fti is set because the parameters came from an
// EXT_FTI; new_alc_pkt given such an Oti will ask for the extension again.
Oti base_oti(FECEncodingID id) {
    Oti o;
    o.fec_encoding_id = id;
    o.inband_fti = true;
    return o;
}

// Raptor and RaptorQ: B derived from F, Z and T, after the checks on Z, Al and T.
common::Result<std::uint32_t> raptor_block_length(std::uint64_t f, std::uint64_t z, std::uint64_t t,
                                                  std::uint64_t al) {
    // Each divisor is tested before it is used. T = 0 passes the alignment test, since 0 % al is
    // 0, and so needs its own check before the division.
    if (z == 0) return FluteError::make("Z is null");
    if (al == 0) return FluteError::make("AL must be at least 1");
    if (t % al != 0) return FluteError::make("Symbol size is not properly aligned");
    if (t == 0) return FluteError::make("Symbol size is null");
    // Bytes per block first, then symbols per block, both rounded up: F = 1000, Z = 3 and T = 100
    // give 334 bytes and then B = 4. F = 0 gives B = 0.
    const std::uint64_t b = div_ceil(div_ceil(f, z), t);
    // F has 40 bits: a tiny T could give a block length that no 32-bit field holds.
    if (b > UINT32_MAX) return FluteError::make("Maximum source block length is too large");
    return static_cast<std::uint32_t>(b);
}

// No-code: the only layout here with a 32-bit B, and the one whose extension has no parity or
// scheme-specific field.
class AlcNoCode final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        buf.push_back(kExtFti);
        buf.push_back(4);
        // The length gets six bytes, so it must stay below 2^48 to be read back unchanged. Type,
        // length byte, these six and the 2 + 2 + 4 below add up to the 16 bytes of four words.
        put_be(buf, l, 6);
        put_be(buf, 0, 2);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, oti.maximum_source_block_length, 4);
        inc_hdr_len(buf, 4);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 16));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        // The first in_place makes the result a success, the second puts an Fti inside the
        // optional. The double dereference below then reaches that Fti, and it is filled where it
        // will be returned.
        common::Result<std::optional<Fti>> out(std::in_place, std::in_place);
        Fti& f = **out;
        f.oti = base_oti(FECEncodingID::NoCode);
        f.transfer_length = be(e, 2, 6);
        f.oti.encoding_symbol_length = static_cast<std::uint16_t>(be(e, 10, 2));
        f.oti.maximum_source_block_length = static_cast<std::uint32_t>(be(e, 12, 4));
        return out;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti&, const Pkt& pkt) const override {
        // Block and symbol numbers get 16 bits each, so sbn 3 and esi 7 travel as 0x00030007.
        // Larger numbers are cut: block 65536 is sent as 0.
        put_be(buf, pkt.sbn & 0xFFFF, 2);
        put_be(buf, pkt.esi & 0xFFFF, 2);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti&) const override {
        // The split is fixed, so the Oti adds nothing and both readers share one path.
        return get_fec_inline_payload_id(pkt);
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const override {
        SK_TRY(auto v, payload_id_value(pkt, 4));
        // Undoes the 16/16 split. The third member, the source block length, stays empty because
        // this identifier does not carry it.
        return PayloadID{static_cast<std::uint32_t>(v >> 16), static_cast<std::uint32_t>(v & 0xFFFF), std::nullopt};
    }
    std::size_t fec_payload_id_block_length() const override { return 4; }
};

// The under-specified GF(2^8) scheme differs from AlcRS28 in two ways: its extension carries a FEC
// instance id and 16-bit block fields, and its 8-byte identifier repeats the length of the source
// block in each packet.
class AlcRS28UnderSpecified final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        buf.push_back(kExtFti);
        buf.push_back(4);
        put_be(buf, l, 6);
        put_be(buf, oti.fec_instance_id, 2);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, oti.maximum_source_block_length & 0xFFFF, 2);
        // The wire holds B plus parity, not the parity count itself: B = 64 with 16 parity symbols
        // is sent as 80, and get_fti subtracts 64 again. The addition is done in 64 bits so that
        // it cannot wrap before the mask.
        put_be(buf, (std::uint64_t(oti.maximum_source_block_length) + oti.max_number_of_parity_symbols) & 0xFFFF, 2);
        inc_hdr_len(buf, 4);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 16));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        common::Result<std::optional<Fti>> out(std::in_place, std::in_place);
        Fti& f = **out;
        f.oti = base_oti(FECEncodingID::ReedSolomonGF28UnderSpecified);
        f.transfer_length = be(e, 2, 6);
        f.oti.fec_instance_id = static_cast<std::uint16_t>(be(e, 8, 2));
        f.oti.encoding_symbol_length = static_cast<std::uint16_t>(be(e, 10, 2));
        const std::uint32_t b = static_cast<std::uint32_t>(be(e, 12, 2));
        const std::uint32_t max_n = static_cast<std::uint32_t>(be(e, 14, 2));
        f.oti.maximum_source_block_length = b;
        // A total below B gives zero parity here, whereas the two other Reed-Solomon codecs let
        // the difference wrap.
        f.oti.max_number_of_parity_symbols = max_n < b ? 0 : max_n - b;
        return out;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti&, const Pkt& pkt) const override {
        put_be(buf, pkt.sbn, 4);
        // The block length sits between the block and symbol numbers: sbn 1, length 64 and esi 5
        // give 00000001 0040 0005.
        put_be(buf, pkt.source_block_length & 0xFFFF, 2);
        put_be(buf, pkt.esi & 0xFFFF, 2);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti&) const override {
        return get_fec_inline_payload_id(pkt);
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const override {
        SK_TRY(auto v, payload_id_value(pkt, 8));
        // PayloadID takes the symbol number before the block length, the reverse of their order on
        // the wire, so the low 16 bits come second and the middle 16 bits last.
        return PayloadID{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v & 0xFFFF),
                         static_cast<std::uint32_t>((v >> 16) & 0xFFFF)};
    }
    std::size_t fec_payload_id_block_length() const override { return 8; }
};

// The compact GF(2^8) layout: with one byte each for B and for B plus parity, and no instance id,
// the extension needs just three words, 12 bytes.
class AlcRS28 final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        buf.push_back(kExtFti);
        buf.push_back(3);
        put_be(buf, l, 6);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, oti.maximum_source_block_length & 0xFF, 1);
        // One byte, so B plus parity must not exceed 255 to be read back correctly: 200 + 55 fits,
        // while 200 + 56 would be sent as 0.
        put_be(buf, (std::uint64_t(oti.maximum_source_block_length) + oti.max_number_of_parity_symbols) & 0xFF, 1);
        inc_hdr_len(buf, 3);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 12));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        common::Result<std::optional<Fti>> out(std::in_place, std::in_place);
        Fti& f = **out;
        f.oti = base_oti(FECEncodingID::ReedSolomonGF28);
        f.transfer_length = be(e, 2, 6);
        f.oti.encoding_symbol_length = static_cast<std::uint16_t>(be(e, 8, 2));
        const std::uint32_t b = e[10];
        const std::uint32_t max_n = e[11];
        f.oti.maximum_source_block_length = b;
        // A 32-bit difference: max_n < B wraps to a huge parity count, which the decoder's
        // 64-bit block-size limit then refuses.
        f.oti.max_number_of_parity_symbols = max_n - b;
        return out;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti&, const Pkt& pkt) const override {
        // 24 bits of block number and 8 of symbol number: sbn 2 and esi 10 give 0x0000020A. Symbol
        // numbers from 256 on would repeat earlier ones.
        put_be(buf, pkt.sbn & 0xFFFFFF, 3);
        put_be(buf, pkt.esi & 0xFF, 1);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti&) const override {
        return get_fec_inline_payload_id(pkt);
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const override {
        SK_TRY(auto v, payload_id_value(pkt, 4));
        return PayloadID{static_cast<std::uint32_t>(v >> 8), static_cast<std::uint32_t>(v & 0xFF), std::nullopt};
    }
    std::size_t fec_payload_id_block_length() const override { return 4; }
};

// m of an Oti, 8 when it has no Reed-Solomon record; kept within 1..31 so the split of the
// 32-bit identifier never shifts by its full width.
unsigned rs2m_m(const Oti& oti) {
    unsigned m = 8;
    if (auto* rs = oti.reed_solomon()) m = rs->m;
    if (m == 0) m = 8;
    return m > 31 ? 31 : m;
}

// GF(2^m): the identifier is split at a bit position given by m, so its meaning depends on the
// Oti. Writer and reader both take m from rs2m_m and must be given an Oti with the same m.
class AlcRS2m final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        const auto* rs = oti.reed_solomon();
        if (oti.scheme_specific && !rs) return;  // another scheme's record: nothing to write
        const ReedSolomonGF2MSchemeSpecific defaults;
        // An Oti without any scheme record is described with the default m and g.
        if (!rs) rs = &defaults;
        buf.push_back(kExtFti);
        buf.push_back(4);
        put_be(buf, l, 6);
        put_be(buf, rs->m, 1);
        put_be(buf, rs->g, 1);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, oti.maximum_source_block_length & 0xFFFF, 2);
        put_be(buf, (std::uint64_t(oti.maximum_source_block_length) + oti.max_number_of_parity_symbols) & 0xFFFF, 2);
        inc_hdr_len(buf, 4);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 16));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        common::Result<std::optional<Fti>> out(std::in_place, std::in_place);
        Fti& f = **out;
        f.oti = base_oti(FECEncodingID::ReedSolomonGF2M);
        f.transfer_length = be(e, 2, 6);
        // m and g occupy the two bytes that hold the instance id in the under-specified layout;
        // the rest of the extension has the same offsets.
        std::uint8_t m = e[8];
        std::uint8_t g = e[9];
        f.oti.encoding_symbol_length = static_cast<std::uint16_t>(be(e, 10, 2));
        const std::uint32_t b = static_cast<std::uint32_t>(be(e, 12, 2));
        const std::uint32_t max_n = static_cast<std::uint32_t>(be(e, 14, 2));
        f.oti.maximum_source_block_length = b;
        f.oti.max_number_of_parity_symbols = max_n - b;  // 32-bit difference, as for GF(2^8)
        // Zero stands for the default, m = 8 and g = 1. rs2m_m also maps a zero m to 8, so the
        // stored record and the identifier split agree.
        f.oti.scheme_specific = ReedSolomonGF2MSchemeSpecific{m == 0 ? std::uint8_t(8) : m, g == 0 ? std::uint8_t(1) : g};
        return out;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti& oti, const Pkt& pkt) const override {
        const unsigned m = rs2m_m(oti);
        // The low m bits hold the symbol number and the other 32 - m the block number. With m = 8,
        // sbn 3 and esi 5 give 0x305; a larger m leaves fewer bits for blocks.
        const std::uint32_t v = (pkt.sbn << m) | (pkt.esi & ((1u << m) - 1));
        put_be(buf, v, 4);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti& oti) const override {
        SK_TRY(auto v, payload_id_value(pkt, 4));
        const unsigned m = rs2m_m(oti);
        const std::uint32_t w = static_cast<std::uint32_t>(v);
        // The same bits need the same m: 0x35 is block 3, symbol 5 with m = 4, but block 0, symbol
        // 53 with m = 8.
        return PayloadID{w >> m, w & ((1u << m) - 1), std::nullopt};
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt&) const override {
        // Without an Oti there is no m to split by, so packets of this scheme have to go through
        // get_fec_payload_id.
        return FluteError::make("not supported");
    }
    std::size_t fec_payload_id_block_length() const override { return 4; }
};

// RFC 5053 sections 3.2.2 and 3.2.3 inside EXT_FTI: F (48 bits), reserved (16 bits), T (16 bits),
// then Z (16 bits), N (8 bits), Al (8 bits): exactly 16 bytes. (RaptorQ's common OTI differs: a
// 40-bit F and 8 reserved bits.)
class AlcRaptor final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        const auto* r = oti.raptor();
        if (!r) return;  // no Raptor record: nothing to describe the scheme with
        buf.push_back(kExtFti);
        buf.push_back(4);
        put_be(buf, l, 6);
        put_be(buf, 0, 2);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, r->source_blocks_length, 2);
        put_be(buf, r->sub_blocks_length, 1);
        put_be(buf, r->symbol_alignment, 1);
        inc_hdr_len(buf, 4);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 16));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        const std::uint64_t f = be(e, 2, 6);
        const std::uint64_t t = be(e, 10, 2);
        const std::uint64_t z = be(e, 12, 2);
        const std::uint64_t n = e[14];
        const std::uint64_t al = e[15];
        // Runs before the result is built, so a zero Z, T or Al, or a T that is not a multiple of
        // Al, becomes an error. parse_alc_pkt passes that error on and the whole packet is
        // refused.
        SK_TRY(auto b, raptor_block_length(f, z, t, al));
        common::Result<std::optional<Fti>> result(std::in_place, std::in_place);
        Fti& out = **result;
        out.oti = base_oti(FECEncodingID::Raptor);
        out.transfer_length = f;
        out.oti.encoding_symbol_length = static_cast<std::uint16_t>(t);
        // B is not on the wire: add_fti leaves it out and the receiver derives it. A sender has to
        // use the same rounding for both sides to agree on the block size.
        out.oti.maximum_source_block_length = b;
        out.oti.scheme_specific = RaptorSchemeSpecific{static_cast<std::uint16_t>(z), static_cast<std::uint8_t>(n),
                                                       static_cast<std::uint8_t>(al)};
        return result;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti&, const Pkt& pkt) const override {
        // Same 16/16 split as no-code, with the same limit of 65535 for both numbers.
        put_be(buf, pkt.sbn & 0xFFFF, 2);
        put_be(buf, pkt.esi & 0xFFFF, 2);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti&) const override {
        return get_fec_inline_payload_id(pkt);
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const override {
        SK_TRY(auto v, payload_id_value(pkt, 4));
        return PayloadID{static_cast<std::uint32_t>(v >> 16), static_cast<std::uint32_t>(v & 0xFFFF), std::nullopt};
    }
    std::size_t fec_payload_id_block_length() const override { return 4; }
};

// RaptorQ: compared with Raptor, F shrinks to 40 bits, Z to 8, and N grows to 16. The identifier
// moves in the same direction, with 8 bits for the block and 24 for the symbol.
class AlcRaptorQ final : public AlcCodec {
public:
    void add_fti(std::vector<std::uint8_t>& buf, const Oti& oti, std::uint64_t l) const override {
        const auto* r = oti.raptorq();
        // Without a RaptorQ record the extension is left out and the header length stays as it
        // was, so the packet remains well formed but carries no Oti.
        if (!r) return;
        buf.push_back(kExtFti);
        buf.push_back(4);
        put_be(buf, l, 5);
        put_be(buf, 0, 1);
        put_be(buf, oti.encoding_symbol_length, 2);
        put_be(buf, r->source_blocks_length, 1);
        put_be(buf, r->sub_blocks_length, 2);
        put_be(buf, r->symbol_alignment, 1);
        // The fields end at byte 14; two zero bytes complete the fourth word, and find_fti insists
        // on the full 16.
        put_be(buf, 0, 2);
        inc_hdr_len(buf, 4);
    }
    common::Result<std::optional<Fti>> get_fti(std::span<const std::uint8_t> data, const LCTHeader& lct) const override {
        SK_TRY(auto ext, find_fti(data, lct, 16));
        if (!ext) return std::optional<Fti>();
        const auto& e = *ext;
        // Byte 7 is reserved and skipped, which is why F covers bytes 2 to 6 and T starts at 8.
        const std::uint64_t f = be(e, 2, 5);
        const std::uint64_t t = be(e, 8, 2);
        const std::uint64_t z = e[10];
        const std::uint64_t n = be(e, 11, 2);
        const std::uint64_t al = e[13];
        common::log::debug("flute::common::alccodec::alcraptorq", "length={} sym={} z={} n={} al={}", f, t, z, n, al);
        SK_TRY(auto b, raptor_block_length(f, z, t, al));
        common::Result<std::optional<Fti>> result(std::in_place, std::in_place);
        Fti& out = **result;
        out.oti = base_oti(FECEncodingID::RaptorQ);
        out.transfer_length = f;
        out.oti.encoding_symbol_length = static_cast<std::uint16_t>(t);
        out.oti.maximum_source_block_length = b;
        out.oti.scheme_specific = RaptorQSchemeSpecific{static_cast<std::uint8_t>(z), static_cast<std::uint16_t>(n),
                                                        static_cast<std::uint8_t>(al)};
        return result;
    }
    void add_fec_payload_id(std::vector<std::uint8_t>& buf, const Oti&, const Pkt& pkt) const override {
        // sbn 1 and esi 300 give 0x0100012C. Only 256 blocks can be told apart, in line with the
        // one-byte Z of the extension.
        put_be(buf, pkt.sbn & 0xFF, 1);
        put_be(buf, pkt.esi & 0xFFFFFF, 3);
    }
    common::Result<PayloadID> get_fec_payload_id(const AlcPkt& pkt, const Oti&) const override {
        return get_fec_inline_payload_id(pkt);
    }
    common::Result<PayloadID> get_fec_inline_payload_id(const AlcPkt& pkt) const override {
        SK_TRY(auto v, payload_id_value(pkt, 4));
        return PayloadID{static_cast<std::uint32_t>(v >> 24), static_cast<std::uint32_t>(v & 0xFFFFFF), std::nullopt};
    }
    std::size_t fec_payload_id_block_length() const override { return 4; }
};

// One shared instance per scheme, alive for the rest of the program, so the references and
// pointers handed out below need no owner. Adding fields to a codec would make them common to all
// sessions.
const AlcNoCode kNoCode;
const AlcRaptor kRaptor;
const AlcRS2m kRS2m;
const AlcRS28 kRS28;
const AlcRaptorQ kRaptorQ;
const AlcRS28UnderSpecified kRS28Under;

}  // namespace

const AlcCodec& alc_codec(FECEncodingID id) {
    switch (id) {
        case FECEncodingID::NoCode: return kNoCode;
        case FECEncodingID::Raptor: return kRaptor;
        case FECEncodingID::ReedSolomonGF2M: return kRS2m;
        case FECEncodingID::ReedSolomonGF28: return kRS28;
        case FECEncodingID::RaptorQ: return kRaptorQ;
        case FECEncodingID::ReedSolomonGF28UnderSpecified: return kRS28Under;
    }
    // Reached only by a value that names no enumerator, for instance one made by a cast; it is
    // treated as no-code.
    return kNoCode;
}

// The lookup for codepoints from the network. An unknown one gives null instead of the no-code
// fallback, and callers must test for it before use, as parse_alc_pkt does.
const AlcCodec* alc_codec_for_codepoint(std::uint8_t cp) {
    auto id = fec_encoding_id_from_code(cp);
    return id ? &alc_codec(*id) : nullptr;
}

}  // namespace flute
