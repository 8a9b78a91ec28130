#include "src/bitrate/bitratebatcher.hpp"

#include "common/src/log.hpp"

namespace skerrow::bitrate {

void BitrateBatcher::add(const EndpointAddress& endpoint, std::uint64_t size, Time time) {
    const auto bucket = std::chrono::floor<BatchBucket>(time.time_since_epoch()).count();
    if (bucket_ && *bucket_ != bucket) flush();
    bucket_ = bucket;
    Slot& slot = index_.try_emplace(endpoint).first->second;
    if (slot.batch != batch_gen_) {
        slot.batch = batch_gen_;
        slot.position = static_cast<std::uint32_t>(batch_->endpoints.size());
        batch_->endpoints.push_back(endpoint);
    }
    auto& counts = batch_->counts;
    if (!counts.empty() && counts.back().endpoint == slot.position && counts.back().time == time) {
        counts.back().size += size;
    } else {
        counts.push_back(BitrateBatch::Count{slot.position, size, time});
    }
    if (counts.size() >= kMaxBatchCounts) flush();
}

void BitrateBatcher::flush() {
    if (batch_->empty()) return;
    if (actor_.try_push_batch(batch_)) {
        // The actor reads that one now: gather in a new one.
        const std::size_t sessions = batch_->endpoints.size();
        const std::size_t counts = batch_->counts.size();
        batch_ = std::make_shared<BitrateBatch>();
        // The next bucket is likely as large: no growth by doubling.
        batch_->endpoints.reserve(sessions);
        batch_->counts.reserve(counts);
        next_batch();
        return;
    }
    // A closed queue has no reader left to count for.
    const bool closed = !actor_.is_running();
    if (!closed && batch_->counts.size() < kMaxHeldCounts) return;
    if (!closed) {
        common::log::error(bitrateactor_target,
                           "Failed to send data to BitrateActor no available capacity ({} packet counts dropped)",
                           batch_->counts.size());
    }
    batch_->endpoints.clear();
    batch_->counts.clear();
    next_batch();
}

void BitrateBatcher::next_batch() {
    ++batch_gen_;
    if (index_.size() > kMaxIndexed) index_.clear();
}

}  // namespace skerrow::bitrate
