#include "src/receiver/ipv4framer.hpp"

#include "common/src/checksum.hpp"

namespace skerrow::receiver {

using common::checksum_add;
using common::checksum_fold;

Ipv4Framer::Header Ipv4Framer::header_at(std::span<const std::uint8_t> q, std::size_t at, std::size_t& total) {
    total = 0;
    if (at >= q.size()) return Header::Short;
    const std::uint8_t first = q[at];
    const std::size_t ihl = std::size_t(first & 0x0f) * 4;
    if ((first >> 4) != 4 || ihl < kMinHeader) return Header::Invalid;
    if (q.size() - at < ihl) return Header::Short;
    const std::size_t len = std::size_t(q[at + 2]) << 8 | q[at + 3];
    if (len < ihl) return Header::Invalid;
    // The ones' complement sum of the header, its checksum included, is 0xFFFF.
    if (checksum_fold(checksum_add(0, q.subspan(at, ihl))) != 0xffff) return Header::Invalid;
    total = len;
    return Header::Valid;
}

bool Ipv4Framer::udp_checksum_vouches(std::span<const std::uint8_t> d) {
    std::size_t total = 0;
    if (header_at(d, 0, total) != Header::Valid || total != d.size() || d[9] != 17) return false;
    const std::size_t ihl = std::size_t(d[0] & 0x0f) * 4;
    if (d.size() < ihl + 8) return false;
    const auto udp = d.subspan(ihl);
    const std::size_t udp_len = std::size_t(udp[4]) << 8 | udp[5];
    // No checksum sent (zero) vouches for nothing.
    if (udp_len < 8 || udp_len > udp.size() || (udp[6] == 0 && udp[7] == 0)) return false;
    std::uint32_t sum = checksum_add(0, d.subspan(12, 8));  // source and destination addresses
    sum += 17 + std::uint32_t(udp_len);
    sum = checksum_add(sum, udp.first(udp_len));
    return checksum_fold(sum) == 0xffff;
}

Ipv4Framer::Found Ipv4Framer::find(std::span<const std::uint8_t> q, std::size_t from, bool end) {
    for (std::size_t at = from; at < q.size(); ++at) {
        if ((q[at] >> 4) != 4) continue;
        std::size_t pos = at, first = 0, len = 0, valid = 0;
        bool unknown = false, chain = true;
        for (std::size_t k = 0; k < kChain && chain; ++k) {
            switch (header_at(q, pos, len)) {
                case Header::Invalid: chain = false; break;
                case Header::Short:
                    // At the end, a chain that ends with the last byte is as long as it gets.
                    if (end) {
                        chain = valid > 0 && pos == q.size();
                        k = kChain;
                    } else {
                        unknown = true;
                        chain = false;
                    }
                    break;
                case Header::Valid:
                    if (k == 0) first = len;
                    ++valid;
                    pos += len;
                    break;
            }
        }
        if (chain) return {at, first, true};
        if (unknown) return {at, 0, false};
    }
    return {q.size(), 0, false};
}

Ipv4Framer::Step Ipv4Framer::next(std::span<const std::uint8_t> q, bool end) {
    std::size_t from = 0;
    if (locked_) {
        std::size_t len = 0, next_len = 0;
        switch (header_at(q, 0, len)) {
            case Header::Short:
                if (!end) return {};
                break;
            case Header::Invalid: break;
            case Header::Valid:
                if (q.size() < len) {
                    if (!end) return {};
                    break;
                }
                // Handed on once the next header is queued and valid too, or the datagram's own
                // checksum says it is whole.
                switch (header_at(q, len, next_len)) {
                    case Header::Short:
                        if (end || udp_checksum_vouches(q.first(len))) return {0, len};
                        return {};
                    case Header::Valid: return {0, len};
                    case Header::Invalid:
                        if (udp_checksum_vouches(q.first(len))) return {0, len};
                        break;
                }
                // A slip in this one: the real next header may start inside it.
                from = 1;
                break;
        }
        locked_ = false;
    }
    const Found f = find(q, from, end);
    if (!f.sure) return {f.at, 0};
    locked_ = true;
    return {f.at, f.size};
}

}  // namespace skerrow::receiver
