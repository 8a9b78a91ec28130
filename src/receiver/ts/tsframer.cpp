#include "src/receiver/ts/tsframer.hpp"

namespace skerrow::receiver::ts {

namespace {
unsigned pid_at(std::span<const std::uint8_t> q, std::size_t at) { return unsigned(q[at + 1] & 0x1f) << 8 | q[at + 2]; }

// Whether the packet at `at` is of the PID of one of the packets queued behind it that a lock
// looks at: a stream mixes few PIDs (one carrying MPE, null packets between), a sync byte by
// chance in stray bytes carries a random one.
bool pid_recurs(std::span<const std::uint8_t> q, std::size_t at, std::size_t size) {
    for (std::size_t k = 1; k <= TsFramer::kLockLook; ++k) {
        const std::size_t p = at + k * size;
        if (p + 2 >= q.size()) break;
        if (q[p] == TSPkt::kSyncByte && pid_at(q, p) == pid_at(q, at)) return true;
    }
    return false;
}
}  // namespace

TsFramer::Lock TsFramer::lock_at(std::span<const std::uint8_t> q, std::size_t at, std::size_t size, bool end) {
    if (at + size > q.size()) return end ? Lock::No : Lock::Unknown;
    std::size_t match = 0, miss = 0;
    for (std::size_t k = 1; k <= kLockLook; ++k) {
        const std::size_t p = at + k * size;
        if (p >= q.size()) break;
        // The next packet's sync byte is required: a candidate one packet before the real ones
        // (a sync byte by chance in stray bytes) would pass with the three after it.
        if (k == 1 && q[p] != TSPkt::kSyncByte) return Lock::No;
        ++(q[p] == TSPkt::kSyncByte ? match : miss);
    }
    if (match >= kLockMatches) return Lock::Yes;
    if (miss > kLockLook - kLockMatches) return Lock::No;
    // Fewer packets behind it than the lock looks at.
    if (!end) return Lock::Unknown;
    return miss == 0 ? Lock::Yes : Lock::No;
}

TsFramer::Step TsFramer::next(std::span<const std::uint8_t> q, bool end) {
    const Step step = step_in(q, end);
    if (step.skip > 0 || step.size > 0) fresh_ = false;
    return step;
}

TsFramer::Step TsFramer::step_in(std::span<const std::uint8_t> q, bool end) {
    if (locked_) {
        const std::size_t n = size_;
        if (q.size() < n) return {};
        // The sync bytes of the next kStepLook packets: those queued, and those that carry one.
        std::size_t queued = 0, match = 0;
        for (std::size_t k = 1; k <= kStepLook; ++k) {
            if (k * n >= q.size()) break;
            ++queued;
            match += q[k * n] == TSPkt::kSyncByte;
        }
        const std::size_t missing = kStepLook - queued;
        // Enough of them carry one; or the next packet does and is of the same PID (the packets
        // after it may hold a slip); or, at the end, all there are do.
        const bool in_step = match >= kStepMatches ||
                             (q.size() > n + 2 && q[n] == TSPkt::kSyncByte && pid_at(q, 0) == pid_at(q, n)) ||
                             (end && match == queued);
        // Too few are queued to tell yet (a stream: the next bytes come soon).
        const bool wait = !end && match + missing >= kStepMatches;
        if (q[0] == TSPkt::kSyncByte) {
            // The next packet's sync byte alone may be broken: the ones after it tell.
            if (in_step) return {0, n};
            if (wait) return {};
        } else if (in_step && (queued == 0 || q[n] == TSPkt::kSyncByte)) {
            // This packet's sync byte alone is broken: it goes, the lock stays.
            return {n, 0};
        } else if (wait) {
            return {};
        }
        locked_ = false;
    }
    // Out of step: the first offset where a packet size locks.
    const Found f = find(q, end, size_);
    if (!f.sure) return {f.at, 0};
    locked_ = true;
    size_ = f.size;
    // A sync byte there by chance one packet before the real ones locks as well as the first
    // real one does: a first packet whose PID none of the next ones has goes. The first byte of
    // the input is no stray byte.
    if (!(fresh_ && f.at == 0) && !pid_recurs(q, f.at, f.size)) return {f.at + f.size, 0};
    return {f.at, f.size};
}

TsFramer::Found TsFramer::find(std::span<const std::uint8_t> q, bool end, std::size_t prefer) {
    const std::size_t other = prefer == TSPkt::kSize ? kRsSize : TSPkt::kSize;
    for (std::size_t at = 0; at < q.size(); ++at) {
        if (q[at] != TSPkt::kSyncByte) continue;
        bool unknown = false;
        for (const std::size_t size : {prefer, other}) {
            const Lock l = lock_at(q, at, size, end);
            if (l == Lock::Yes) return {at, size, true};
            unknown = unknown || l == Lock::Unknown;
        }
        // Too few bytes behind it yet: the search stops there.
        if (unknown) return {at, 0, false};
    }
    return {q.size(), 0, false};
}

}  // namespace skerrow::receiver::ts
