// Gathers the receive thread's packet counts into batches for the bitrate actor, so that one
// message carries every count of a bucket of packet time instead of one message per packet:
// hundreds of sessions at 100 Mbit/s post about ten messages per second, far within the
// actor's queue. Owned by the receive thread (no locking).
//
// A batch is posted when a packet falls in a later bucket, when it holds kMaxBatchCounts counts,
// and on `flush()` (the receive loop calls it when its source pauses or ends). A batch the full
// queue refuses stays and goes with the next post; only beyond kMaxHeldCounts held counts (the
// actor stalled for seconds) are they dropped, with one log line saying how many; a closed queue
// (the actor ended) takes nothing and the counts go.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "src/bitrate/bitrateactor.hpp"

namespace skerrow::bitrate {

using BatchBucket = std::chrono::duration<std::int64_t, std::ratio<1, 10>>;  // 100 ms of packet time
inline constexpr std::size_t kMaxBatchCounts = 4096;
inline constexpr std::size_t kMaxHeldCounts = 1'000'000;

class BitrateBatcher {
public:
    explicit BitrateBatcher(BitrateActorHandle actor)
        : actor_(std::move(actor)), batch_(std::make_shared<BitrateBatch>()) {}

    void add(const EndpointAddress& endpoint, std::uint64_t size, Time time);
    // The same for a caller that keeps, per session, where the batcher filed it (`numbering`
    // and `slot`, zero at first): the session is then found without hashing its address.
    void add(const EndpointAddress& endpoint, std::uint64_t size, Time time, std::uint64_t& numbering, void*& slot);
    // Posts what is gathered; what the queue refuses stays for the next post.
    void flush();
    // Counts waiting for a post (tests).
    std::size_t held() const { return batch_->counts.size(); }

private:
    // A numbering no other batcher of the process uses (never 0).
    static std::uint64_t new_numbering();

    BitrateActorHandle actor_;
    std::shared_ptr<BitrateBatch> batch_;  // never shared with the actor while filled here
    // Where each session stands in batch_->endpoints, valid while `batch` equals batch_gen_,
    // and its number in the batches (BitrateBatch::ids). Kept across batches (a session is
    // hashed in once, not with every batch); started over, with a new numbering, when it grows
    // past kMaxIndexed sessions (stray traffic of many ports or TSIs).
    struct Slot {
        std::uint32_t position = 0;
        std::uint32_t id = 0;
        std::uint64_t batch = 0;
    };
    static constexpr std::size_t kMaxIndexed = 4096;
    void next_batch();
    void add_to(Slot& slot, const EndpointAddress& endpoint, std::uint64_t size, Time time);
    std::unordered_map<EndpointAddress, Slot> index_;
    std::uint64_t numbering_ = new_numbering();
    std::uint64_t batch_gen_ = 1;
    std::optional<BatchBucket::rep> bucket_;
};

}  // namespace skerrow::bitrate
