/*
 * Turns the front of a packet into an LCTHeader and builds such a header back into a byte vector,
 * with all numbers big-endian. parse_lct_header derives the field widths from flag bits in the
 * first two bytes, checks that they fit and then reads CCI, TSI and TOI in wire order. get_ext
 * starts at the offset that parsing stored and must be given the same bytes. push_lct_header
 * chooses the widths from the values, and inc_hdr_len raises the length for extension words added
 * afterwards.
 */
#include "flute/src/common/lct.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "flute/src/tools/error.hpp"

namespace flute {
namespace {

u128 read_be(const std::uint8_t* p, std::size_t n) {
    u128 v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void write_be(std::vector<std::uint8_t>& buf, u128 v, std::size_t n) {
    for (std::size_t i = n; i-- > 0;) buf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::size_t significant_bytes(u128 v) {
    std::size_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 8;
    }
    return n;
}

}  // namespace

std::string LCTHeader::debug() const {
    return fmt::format(
        "LCTHeader {{ len: {}, cci: {}, tsi: {}, toi: {}, cp: {}, close_object: {}, close_session: {}, "
        "header_ext_offset: {}, length: {} }}",
        len, u128_to_string(cci), tsi, u128_to_string(toi), cp, close_object, close_session, header_ext_offset,
        length);
}

common::Result<LCTHeader> parse_lct_header(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    if (n <= 2) return FluteError::make("Fail to read lct header size");
    const std::size_t len = std::size_t(data[2]) * 4;
    if (n < len) return FluteError::make(fmt::format("lct header size is {} whereas pkt size is {}", len, n));
    // Three bytes get past the check above only when byte 2 is 0; the codepoint in data[3] needs a
    // fourth byte.
    if (n == 3) return FluteError::make("Fail to read lct header, pkt size is 3 and header length is 0");

    const unsigned version = data[0] >> 4;
    if (version != 1 && version != 2) {
        return FluteError::make(fmt::format("FLUTE version {} is not supported", version));
    }
    const unsigned c = (data[0] >> 2) & 0x3;
    const unsigned s = (data[1] >> 7) & 0x1;
    const unsigned o = (data[1] >> 5) & 0x3;
    const unsigned h = (data[1] >> 4) & 0x1;

    // H adds two bytes to TSI and TOI alike. With c=0, s=1, o=1, h=0 the fields take 4 bytes each
    // and the extensions start at 16.
    const std::size_t cci_len = 4 + 4 * c;
    const std::size_t tsi_len = 4 * s + 2 * h;
    const std::size_t toi_len = 4 * o + 2 * h;
    const std::size_t ext_offset = 4 + cci_len + tsi_len + toi_len;
    // Since len is at most n here, the next check would also catch this case; this one gives the
    // more exact message.
    if (ext_offset > n) {
        return FluteError::make(fmt::format("toi ends to offset {} whereas pkt size is {}", ext_offset, n));
    }
    if (ext_offset > len) return FluteError::make("EXT offset outside LCT header");

    LCTHeader lct;
    const std::uint8_t* p = data.data() + 4;
    lct.cci = read_be(p, cci_len);
    p += cci_len;
    lct.tsi = static_cast<std::uint64_t>(read_be(p, tsi_len));
    p += tsi_len;
    lct.toi = read_be(p, toi_len);
    lct.cp = data[3];
    lct.close_object = (data[1] & 0x1) != 0;
    lct.close_session = (data[1] & 0x2) != 0;
    lct.header_ext_offset = static_cast<std::uint32_t>(ext_offset);
    lct.len = len;
    lct.length = len;
    return lct;
}

common::Result<std::optional<std::span<const std::uint8_t>>> get_ext(std::span<const std::uint8_t> data,
                                                                     const LCTHeader& lct, std::uint8_t het) {
    // The header normally comes from these very bytes; clamp anyway so a mismatched pair cannot
    // make the walk leave the buffer.
    const std::size_t end = std::min(lct.len, data.size());
    std::size_t pos = lct.header_ext_offset;
    // Fewer than four bytes left ends the walk as not found, not as an error.
    while (pos < end && end - pos >= 4) {
        const std::size_t remaining = end - pos;
        const std::uint8_t ext_het = data[pos];
        // Types from 128 up occupy one fixed word; lower ones give their length in words in the
        // second byte. A zero length is refused below because `pos` would never advance.
        const std::size_t ext_len = ext_het >= 128 ? 4 : std::size_t(data[pos + 1]) * 4;
        if (ext_len == 0 || ext_len > remaining) {
            return FluteError::make(fmt::format("Fail, LCT EXT size is {}/{} het={} offset={}", ext_len, remaining,
                                                ext_het, lct.header_ext_offset));
        }
        if (ext_het == het) return std::optional<std::span<const std::uint8_t>>(data.subspan(pos, ext_len));
        pos += ext_len;
    }
    return std::optional<std::span<const std::uint8_t>>();
}

// The sum is cut to one byte, so the total must stay within 255 words. A buffer too short to have
// byte 2 is left alone.
void inc_hdr_len(std::vector<std::uint8_t>& buf, std::uint8_t words) {
    if (buf.size() > 2) buf[2] = static_cast<std::uint8_t>(buf[2] + words);
}

void push_lct_header(std::vector<std::uint8_t>& buf, std::uint8_t psi, u128 cci, std::uint64_t tsi, u128 toi,
                     std::uint8_t codepoint, bool close_object, bool close_session) {
    std::size_t cci_bytes = significant_bytes(cci);
    cci_bytes += cci_bytes & 1;
    const unsigned c = cci_bytes <= 4 ? 0 : cci_bytes <= 8 ? 1 : cci_bytes <= 12 ? 2 : 3;

    unsigned s = 0;
    bool tsi_half = false;
    if (tsi < (std::uint64_t{1} << 16)) {
        tsi_half = true;
    } else if (tsi < (std::uint64_t{1} << 32)) {
        s = 1;
    } else {
        s = 1;
        tsi_half = true;
    }

    // A TOI of 0x10000 has 3 significant bytes, rounded up to 4, so o=1 and no half word. If the
    // TSI needs the half word, H is still set and the TOI field grows to 6 bytes.
    std::size_t toi_bytes = significant_bytes(toi);
    toi_bytes += toi_bytes & 1;
    toi_bytes = std::clamp<std::size_t>(toi_bytes, 2, 14);
    const unsigned o = static_cast<unsigned>(toi_bytes / 4);
    const bool toi_half = toi_bytes % 4 == 2;
    const unsigned h = (tsi_half || toi_half) ? 1 : 0;

    // Counted in 32-bit words: the 2 covers the fixed word and the first CCI word. H counts as one
    // whole word because TSI and TOI each gain half.
    const unsigned hdr_len = 2 + c + s + o + h;
    buf.push_back(static_cast<std::uint8_t>((1u << 4) | (c << 2) | (psi & 0x3u)));
    buf.push_back(static_cast<std::uint8_t>((s << 7) | (o << 5) | (h << 4) | (close_session ? 2u : 0u) |
                                            (close_object ? 1u : 0u)));
    buf.push_back(static_cast<std::uint8_t>(hdr_len));
    buf.push_back(codepoint);
    write_be(buf, cci, 4 * (c + 1));
    write_be(buf, tsi, 4 * s + 2 * h);
    write_be(buf, toi, 4 * o + 2 * h);
}

}  // namespace flute
