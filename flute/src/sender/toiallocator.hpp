// TOI allocation of one sender session: unique among the live objects, never 0 (the FDT's),
// within a configured width; a TOI returns to the pool when its `Toi` is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "common/src/result.hpp"
#include "flute/src/common/lct.hpp"

namespace flute::sender {

// Bits80 and narrower keep only the low bits; Widest keeps what the LCT header can carry (112
// bits), so no TOI handed out is wider than its header field.
enum class ToiWidth : std::uint8_t { Bits16, Bits32, Bits48, Bits64, Bits80, Widest };

inline constexpr unsigned kMaxToiBits = 112;

// Low bits of the width; 0 becomes 1.
u128 mask_toi(u128 value, ToiWidth width);

struct U128Hash {
    std::size_t operator()(u128 v) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(v) ^ (static_cast<std::uint64_t>(v >> 64) * 0x9e3779b97f4a7c15ull));
    }
};

class ToiAllocator;

// An owned TOI; dropping it (value other than 0) releases the value.
class Toi {
public:
    Toi(const Toi&) = delete;
    Toi& operator=(const Toi&) = delete;
    ~Toi();
    u128 get() const { return value_; }

private:
    friend class ToiAllocator;
    Toi(u128 value, std::shared_ptr<ToiAllocator> allocator) : value_(value), allocator_(std::move(allocator)) {}
    u128 value_;
    std::shared_ptr<ToiAllocator> allocator_;
};

class ToiAllocator : public std::enable_shared_from_this<ToiAllocator> {
public:
    // `first` absent: a random start (brought within the width).
    static std::shared_ptr<ToiAllocator> make(ToiWidth width, std::optional<u128> first);

    // The next free TOI in increasing order (wrapping within the width, skipping 0 and held
    // values). Fails with "TOI space is full" when every TOI of the width is held.
    common::Result<std::unique_ptr<Toi>> allocate();
    // TOI 0 for FDT instances, never reserved.
    std::unique_ptr<Toi> allocate_toi_fdt();

    ToiWidth width() const { return width_; }
    std::size_t nb_reserved() const;

private:
    friend class Toi;
    ToiAllocator(ToiWidth width, u128 current) : width_(width), current_(current) {}
    void release(u128 toi);

    ToiWidth width_;
    mutable std::mutex mutex_;
    std::unordered_set<u128, U128Hash> reserved_;
    u128 current_;
};

}  // namespace flute::sender
