#include "src/bitrate/bitratebatcher.hpp"

#include <atomic>

#include "common/src/log.hpp"

namespace skerrow::bitrate {

void BitrateBatcher::add(const EndpointAddress& endpoint, std::uint64_t size, Time time) {
    std::uint64_t numbering = 0;
    void* slot = nullptr;
    add(endpoint, size, time, numbering, slot);
}

void BitrateBatcher::add(const EndpointAddress& endpoint, std::uint64_t size, Time time, std::uint64_t& numbering,
                         void*& slot) {
    const auto bucket = std::chrono::floor<BatchBucket>(time.time_since_epoch()).count();
    if (bucket_ && *bucket_ != bucket) flush();
    bucket_ = bucket;
    // The index's nodes stay where they are until it starts over, which changes the numbering.
    if (numbering != numbering_ || !slot) {
        auto [it, added] = index_.try_emplace(endpoint);
        if (added) it->second.id = static_cast<std::uint32_t>(index_.size() - 1);
        numbering = numbering_;
        slot = &it->second;
    }
    add_to(*static_cast<Slot*>(slot), endpoint, size, time);
}

void BitrateBatcher::add_to(Slot& slot, const EndpointAddress& endpoint, std::uint64_t size, Time time) {
    if (slot.batch != batch_gen_) {
        slot.batch = batch_gen_;
        slot.position = static_cast<std::uint32_t>(batch_->endpoints.size());
        batch_->endpoints.push_back(endpoint);
        batch_->ids.push_back(slot.id);
        batch_->numbering = numbering_;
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
        batch_->ids.reserve(sessions);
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
    batch_->ids.clear();
    batch_->counts.clear();
    next_batch();
}

void BitrateBatcher::next_batch() {
    ++batch_gen_;
    if (index_.size() > kMaxIndexed) {
        index_.clear();
        numbering_ = new_numbering();
    }
}

std::uint64_t BitrateBatcher::new_numbering() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace skerrow::bitrate
