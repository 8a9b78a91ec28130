/*
 * Computes the block layout from B, L and E, then the byte length of single blocks from that
 * layout. Products are taken in 128 bits, so that large header values cannot wrap before they are
 * compared.
 */
#include "flute/src/common/partition.hpp"

#include "common/src/log.hpp"
#include "flute/src/tools/sessionlog.hpp"

namespace flute {
namespace {

constexpr std::string_view kTarget = "flute::common::partition";

using u128 = unsigned __int128;

// Rounds up without forming a + b - 1, which could wrap; b must not be 0.
std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

std::uint64_t sat(u128 v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(v); }

}  // namespace

BlockPartitioning block_partitioning(std::uint64_t b, std::uint64_t l, std::uint64_t e) {
    // An object's EXT_FTI can carry these in every packet: said as the session's lines are.
    if (b == 0) {
        session_log::warn(LogKind::NoBlockLength, kTarget, "Maximum Source Block Length is 0");
        return {};
    }
    if (e == 0) {
        session_log::error(LogKind::NoSymbolLength, kTarget, "Encoding Symbol Length is 0");
        return {};
    }
    // With B = 4, L = 95 and E = 10: t = 10 symbols, n = 3 blocks, one large block of 4 and two
    // small ones of 3.
    const std::uint64_t t = div_ceil(l, e);
    const std::uint64_t n = div_ceil(t, b);
    common::log::debug(kTarget, "t={} n={} b={} l={} e={}", t, n, b, l, e);
    if (n == 0) return {};
    BlockPartitioning p;
    p.a_large = div_ceil(t, n);
    p.a_small = t / n;
    p.nb_a_large = t - p.a_small * n;
    p.nb_blocks = n;
    return p;
}

std::uint64_t block_length(std::uint64_t a_large, std::uint64_t a_small, std::uint64_t nb_a_large, std::uint64_t l,
                           std::uint64_t e, std::uint32_t sbn) {
    const u128 large = u128(a_large) * e;
    const u128 all_large = large * nb_a_large;
    const u128 sbn1 = u128(sbn) + 1;
    if (sbn1 < nb_a_large) return sat(large);
    // Last large block: it is cut short if the object ends inside it.
    if (sbn1 == nb_a_large) {
        if (u128(l) < all_large) {
            const u128 before = large * (nb_a_large - 1);
            return l >= before ? sat(u128(l) - before) : 0;
        }
        return sat(large);
    }
    if (u128(l) < all_large) return 0;  // no byte left for small blocks
    const u128 r = u128(l) - all_large;
    const u128 k = u128(sbn) - nb_a_large;
    const u128 small = u128(a_small) * e;
    // In the example above 55 bytes follow the large block: block 1 takes 30, block 2 the
    // remaining 25.
    if ((k + 1) * small <= r) return sat(small);
    const u128 before = k * small;
    return r >= before ? sat(r - before) : 0;
}

std::optional<std::uint64_t> transfer_length_encrypted(std::uint64_t l, std::uint64_t b, std::uint64_t e,
                                                       std::uint64_t overhead) {
    if (b == 0 || e == 0) return std::nullopt;
    if (u128(overhead) >= u128(b) * e) return std::nullopt;
    auto blocks = [&](u128 len) -> u128 {
        const u128 t = len / e + (len % e != 0);
        return t / b + (t % b != 0);
    };
    // The count can only grow, so the first n that reproduces itself is the smallest. With L =
    // 100, B = 5, E = 10 and overhead 16, n = 2 gives 132 bytes or 3 blocks; n = 3 gives 148,
    // still 3.
    u128 n = blocks(l);
    while (blocks(u128(l) + u128(overhead) * n) != n) {
        ++n;
        if (u128(l) + u128(overhead) * n > UINT64_MAX) return std::nullopt;
    }
    const u128 total = u128(l) + u128(overhead) * n;
    if (total > UINT64_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(total);
}

}  // namespace flute
