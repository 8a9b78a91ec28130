#include "src/receiver/tokenbucket.hpp"

#include <string>

#include "common/src/log.hpp"

namespace skerrow::receiver {

namespace {

std::string u128_text(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v != 0) {
        s.insert(s.begin(), char('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

}  // namespace

void TokenBucket::refill(SystemTime now) {
    if (now < last_refill_) {
        last_refill_ = now;
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_refill_);
    const u128 ns = static_cast<u128>(elapsed.count());
    const u128 added = (ns * rate_ + 999'999'999u) / 1'000'000'000u;
    if (added == 0) return;
    if (added > kCapacity) {
        overflow_log_.warn("skerrow::receiver::tokenbucket",
                           "Should add {} tokens however max is {} tokens_per_seconds={} elapsed={}ns",
                           u128_text(tokens_ + added), u128_text(kCapacity), u128_text(rate_), elapsed.count());
    }
    tokens_ = tokens_ + added > kCapacity ? kCapacity : tokens_ + added;
    last_refill_ = now;
}

bool TokenBucket::try_take(u128 n) {
    if (tokens_ < n) return false;
    tokens_ -= n;
    return true;
}

std::chrono::nanoseconds TokenBucket::wait_for(u128 n) const {
    if (tokens_ >= n || rate_ == 0) return kMinWait;
    const u128 ns = (n - tokens_) * 1'000'000'000u / rate_;
    const auto w = std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
    return w < kMinWait ? kMinWait : w;
}

}  // namespace skerrow::receiver
