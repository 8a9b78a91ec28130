// Wall-clock time <-> 64-bit NTP timestamps (RFC 5905): high 32 bits seconds since 1900-01-01,
// low 32 bits the fraction in units of 2^-32 s. Microsecond precision, as EXT_TIME and FDT
// expiry need.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/src/result.hpp"

namespace flute {

using SystemTime = std::chrono::system_clock::time_point;

// Seconds between 1900-01-01 and 1970-01-01.
inline constexpr std::uint64_t kNtpUnixOffsetSeconds = 2208988800ull;

// Error "Fail to get UNIX time" for a time before 1970. The seconds field wraps modulo 2^32.
common::Result<std::uint64_t> system_time_to_ntp(SystemTime time);
// Error "Invalid NTP seconds N" for a timestamp before 1970.
common::Result<SystemTime> ntp_to_system_time(std::uint64_t ntp);
// The same rule from the two 32-bit halves (EXT_TIME, FDT Expires); `fraction` 0 for whole seconds.
common::Result<SystemTime> ntp_parts_to_system_time(std::uint32_t seconds, std::uint32_t fraction);

}  // namespace flute
