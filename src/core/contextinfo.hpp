// ContextID and ContextInfo: the number and the description of one analysis context, and the
// checks that the analysis parameters pass before a context number is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The range a numeric parameter of a context lies in, named as the API names it. The API
// document declares the same ranges.
struct ParamBound {
    std::string_view field;
    std::uint64_t min;
    std::uint64_t max;
    std::string_view unit;
};
// A TS file is paced by a bucket of 1,000 packets refilled at least every millisecond: beyond
// about 1.5 Gbit/s no sleep is short enough, and no broadcast comes near (a transponder carries
// 80 Mbit/s). At least 1: the pacing divides by it.
inline constexpr ParamBound kTsBitrateBound{"ts_bitrate", 1, 1'000'000'000, "bit/s"};
// The bitrate meter divides by the averaging window and the sampling interval, and adds every
// packet to each bucket open over a window: ten minutes is already far longer than a plot shows.
inline constexpr ParamBound kAverageWindowBound{"average_time_window_ms", 1, 600'000, "ms"};
inline constexpr ParamBound kSampleRateBound{"sample_rate", 1, 600'000, "ms"};
// What a context keeps in memory grows with its storage duration: a week at most.
inline constexpr ParamBound kStorageBound{"max_storage_duration_s", 0, 604'800, "s"};

// Empty when `value` lies in `b`; otherwise "<name> must be from <min> to <max> <unit>, not
// <value>", `name` the field's unless given (the command line names its option).
std::string check_bound(const ParamBound& b, std::uint64_t value, std::string_view name = {});

// Builds the parameters from the units the command line and the API use. Refuses, with a short
// reason, a value outside its bound above.
struct ParamsOrError {
    std::optional<ContextParams> params;
    std::string error;
};
ParamsOrError make_params(std::uint64_t average_time_window_ms, std::uint64_t sampling_interval_ms,
                          std::uint64_t storage_duration_s);

// Reason to refuse a TS replay bitrate, empty when it is usable (kTsBitrateBound).
std::string check_ts_bitrate(std::uint64_t bps, std::string_view name = {});

// The description of a context: the millisecond fields are seconds * 1000 + nanoseconds / 10^6
// of their durations, the storage field the whole seconds.
ContextInfo make_context_info(ContextID id, std::string name, const Config& config, const ContextParams& params);

// The JSON object with the nine keys in order, null for an absent optional value.
void write_json(common::JsonWriter& w, const ContextInfo& info);
std::string to_json(const ContextInfo& info);

// A path as text, bad UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace skerrow::core
