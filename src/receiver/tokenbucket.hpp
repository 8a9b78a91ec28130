// Token bucket that paces the TS file source: one token per bit, refilled at the configured
// bitrate from the wall clock, capped at 1000 TS packets so a stalled consumer catches up by at
// most that burst.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/src/loglimit.hpp"
#include "src/receiver/clock.hpp"

namespace skerrow::receiver {

class TokenBucket {
public:
    using u128 = unsigned __int128;
    static constexpr u128 kCapacity = 1'504'000;  // 1000 packets of 1504 bits
    static constexpr std::chrono::nanoseconds kMinWait{1'000'000};

    // rate: tokens (bits) per second; must not be 0 (the TS source refuses a bitrate of 0).
    TokenBucket(std::uint64_t rate, SystemTime now) : rate_(rate), last_refill_(now) {}

    // Adds the tokens earned since the last refill. A wall clock that stepped back counts as no
    // time passing and moves the reference point to the new time.
    void refill(SystemTime now);
    bool try_take(u128 n);
    // How long until `n` tokens are available at the current rate, at least kMinWait.
    std::chrono::nanoseconds wait_for(u128 n) const;

    u128 tokens() const { return tokens_; }
    std::uint64_t rate() const { return rate_; }

private:
    u128 rate_;
    u128 tokens_ = 0;
    SystemTime last_refill_;
    // A rate beyond what one sleep slice can pace overflows at every refill: said once a second.
    common::log::Limiter overflow_log_;
};

}  // namespace skerrow::receiver
