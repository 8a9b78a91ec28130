// ContextID and ContextInfo: the number and the description of one analysis context, and the
// checks that the analysis parameters pass before a context number is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "src/core/components.hpp"

namespace common {
class JsonWriter;
}

namespace skerrow::core {

// Number of an analysis context: from 0 upward, never reused in a run. As a request record it
// is {"ctx": N} in a JSON body or ?ctx=N in a query.
using ContextID = std::uint32_t;

struct ContextInfo {
    ContextID id = 0;
    std::string name;
    std::optional<std::string> device_name;
    std::optional<std::string> file;
    std::optional<std::uint64_t> ts_bitrate;
    bool enable_loop = false;
    std::uint64_t average_time_window_ms = 0;
    std::uint64_t sample_rate_ms = 0;
    std::uint64_t max_storage_duration_s = 0;

    bool operator==(const ContextInfo&) const = default;
};

// The analysis parameters of a context, fixed at creation.
struct ContextParams {
    std::chrono::nanoseconds average_time_window{};
    std::chrono::nanoseconds sampling_interval{};
    std::chrono::nanoseconds storage_duration{};
};

// Longest duration a context accepts for any of its parameters: 2^32 - 1 seconds (about 136
// years). Time points are nanoseconds since 1970 in 64 bits; a longer duration added to a
// packet time overflows.
inline constexpr std::uint64_t kMaxDurationSeconds = 4294967295ULL;

// Builds the parameters from the units the command line and the API use. Refuses, with a short
// reason, an averaging window or sampling interval under 1 ms (the bitrate meter divides by
// them) and any duration over kMaxDurationSeconds.
struct ParamsOrError {
    std::optional<ContextParams> params;
    std::string error;
};
ParamsOrError make_params(std::uint64_t average_time_window_ms, std::uint64_t sampling_interval_ms,
                          std::uint64_t storage_duration_s);

// Reason to refuse a TS replay bitrate, empty when it is usable (the TS source divides by it).
std::string check_ts_bitrate(std::uint64_t bps);

// The description of a context: the millisecond fields are seconds * 1000 + nanoseconds / 10^6
// of their durations, the storage field the whole seconds.
ContextInfo make_context_info(ContextID id, std::string name, const Config& config, const ContextParams& params);

// The JSON object with the nine keys in order, null for an absent optional value.
void write_json(common::JsonWriter& w, const ContextInfo& info);
std::string to_json(const ContextInfo& info);

// A path as text, bad UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace skerrow::core
