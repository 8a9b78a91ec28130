#include "flute/src/sender/toiallocator.hpp"

#include <random>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::toiallocator";

unsigned width_bits(ToiWidth w) {
    switch (w) {
        case ToiWidth::Bits16: return 16;
        case ToiWidth::Bits32: return 32;
        case ToiWidth::Bits48: return 48;
        case ToiWidth::Bits64: return 64;
        case ToiWidth::Bits80: return 80;
        case ToiWidth::Widest: return kMaxToiBits;
    }
    return kMaxToiBits;
}

// Number of TOIs of the width that may be handed out (0 excluded), saturated.
u128 space_size(ToiWidth w) { return (u128(1) << width_bits(w)) - 1; }
}  // namespace

u128 mask_toi(u128 value, ToiWidth width) {
    const u128 v = value & ((u128(1) << width_bits(width)) - 1);
    return v == 0 ? u128(1) : v;
}

Toi::~Toi() {
    if (value_ != 0 && allocator_) allocator_->release(value_);
}

std::shared_ptr<ToiAllocator> ToiAllocator::make(ToiWidth width, std::optional<u128> first) {
    u128 start;
    if (first) {
        start = *first;
    } else {
        std::random_device rd;
        std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
        const std::uint64_t lo = gen();
        const std::uint64_t hi = gen();
        start = (u128(hi) << 64) | lo;
    }
    return std::shared_ptr<ToiAllocator>(new ToiAllocator(width, mask_toi(start, width)));
}

common::Result<std::unique_ptr<Toi>> ToiAllocator::allocate() {
    u128 result;
    {
        std::lock_guard lock(mutex_);
        if (u128(reserved_.size()) >= space_size(width_)) return FluteError::make("TOI space is full");
        // Bounded: there is a free TOI, and at most reserved_.size() held ones to step over.
        while (reserved_.contains(current_)) {
            common::log::warn(kTarget, "TOI {} is already used by a file or reserved", u128_to_string(current_));
            current_ = mask_toi(current_ + 1, width_);
        }
        result = current_;
        reserved_.insert(result);
        current_ = mask_toi(current_ + 1, width_);
    }
    return std::unique_ptr<Toi>(new Toi(result, shared_from_this()));
}

std::unique_ptr<Toi> ToiAllocator::allocate_toi_fdt() { return std::unique_ptr<Toi>(new Toi(0, shared_from_this())); }

std::size_t ToiAllocator::nb_reserved() const {
    std::lock_guard lock(mutex_);
    return reserved_.size();
}

void ToiAllocator::release(u128 toi) {
    std::lock_guard lock(mutex_);
    reserved_.erase(toi);
}

}  // namespace flute::sender
