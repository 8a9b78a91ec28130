#include "flute/src/tools/ntp.hpp"

#include <string>

#include "flute/src/tools/error.hpp"

namespace flute {

common::Result<std::uint64_t> system_time_to_ntp(SystemTime time) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    if (since < 0) return FluteError::make("Fail to get UNIX time");
    std::uint64_t ns = static_cast<std::uint64_t>(since);
    std::uint64_t unix_secs = ns / 1'000'000'000ull;
    std::uint64_t micros = (ns % 1'000'000'000ull) / 1000ull;
    std::uint64_t seconds = (unix_secs + kNtpUnixOffsetSeconds) & 0xFFFFFFFFull;
    std::uint64_t fraction = (micros << 32) / 1'000'000ull;
    return (seconds << 32) | fraction;
}

common::Result<SystemTime> ntp_parts_to_system_time(std::uint32_t seconds, std::uint32_t fraction) {
    if (seconds <= kNtpUnixOffsetSeconds - 1) {
        return FluteError::make("Invalid NTP seconds " + std::to_string(seconds));
    }
    std::uint64_t frac_us = (std::uint64_t(fraction) * 1'000'000ull) >> 32;
    std::uint64_t micros = std::uint64_t(seconds) * 1'000'000ull + frac_us - kNtpUnixOffsetSeconds * 1'000'000ull;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::microseconds(micros)));
}

common::Result<SystemTime> ntp_to_system_time(std::uint64_t ntp) {
    return ntp_parts_to_system_time(static_cast<std::uint32_t>(ntp >> 32), static_cast<std::uint32_t>(ntp));
}

}  // namespace flute
