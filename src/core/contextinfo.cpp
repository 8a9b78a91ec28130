/*
 * Turns the analysis parameters and input of a context into checked values and then into a
 * description that can be sent as JSON. Raw integers go through make_params first, which yields
 * either durations or one error text. Those durations and the Config later feed make_context_info,
 * whose record write_json prints. The functions share no state beyond the constant bounds, so they
 * can be called from several threads at once.
 */
#include "src/core/contextinfo.hpp"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "common/src/json_writer.hpp"
#include "common/src/utf8.hpp"

namespace skerrow::core {

namespace {

// Drops what is below a millisecond: 1,500,999,999 ns splits into 1 s and 500,999,999 ns, giving
// 1000 + 500 = 1500.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = d - secs;
    return static_cast<std::uint64_t>(secs.count()) * 1000ULL + static_cast<std::uint64_t>(nanos.count()) / 1000000ULL;
}

}  // namespace

// Both ends are accepted. For kTsBitrateBound and 0, without a name, the text is "ts_bitrate must
// be from 1 to 1000000000 bit/s, not 0".
std::string check_bound(const ParamBound& b, std::uint64_t value, std::string_view name) {
    if (value >= b.min && value <= b.max) return {};
    return fmt::format("{} must be from {} to {} {}, not {}", name.empty() ? b.field : name, b.min, b.max, b.unit, value);
}

// Stops at the first value out of range, so a request with several bad values gets one reason, the
// averaging window's before the others.
ParamsOrError make_params(std::uint64_t average_time_window_ms, std::uint64_t sampling_interval_ms,
                          std::uint64_t storage_duration_s) {
    ParamsOrError out;
    if (average_time_window_ms < kAverageWindowBound.min) {
        out.error = "Averaging window must be at least 1 ms";
    } else if (average_time_window_ms > kAverageWindowBound.max) {
        out.error = fmt::format("Averaging window is too long (at most {} ms)", kAverageWindowBound.max);
    } else if (sampling_interval_ms < kSampleRateBound.min) {
        out.error = "Sampling interval must be at least 1 ms";
    } else if (sampling_interval_ms > kSampleRateBound.max) {
        // Storage has no lower check because its minimum is 0 and the value is unsigned.
        out.error = fmt::format("Sampling interval is too long (at most {} ms)", kSampleRateBound.max);
    } else if (storage_duration_s > kStorageBound.max) {
        out.error = fmt::format("Storage duration is too long (at most {} s)", kStorageBound.max);
    } else {
        using std::chrono::milliseconds;
        using std::chrono::seconds;
        // The casts to a signed count follow the range checks, so they cannot overflow; the
        // longest storage, 604,800 s, also fits in nanoseconds.
        out.params = ContextParams{
            milliseconds(static_cast<milliseconds::rep>(average_time_window_ms)),
            milliseconds(static_cast<milliseconds::rep>(sampling_interval_ms)),
            seconds(static_cast<seconds::rep>(storage_duration_s)),
        };
    }
    return out;
}

std::string check_ts_bitrate(std::uint64_t bps, std::string_view name) { return check_bound(kTsBitrateBound, bps, name); }

ContextInfo make_context_info(ContextID id, std::string name, const Config& config, const ContextParams& params) {
    ContextInfo info;
    info.id = id;
    info.name = std::move(name);
    // Fills only the optionals that suit the input: a device sets no file, and only a TS file sets
    // a bitrate. The last branch takes whatever alternative is left, which compiles only if it has
    // a uri.
    std::visit(
        [&](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, Device>) {
                info.device_name = in.name;
            } else if constexpr (std::is_same_v<T, PCAPFile>) {
                info.file = path_text(in.path);
            } else if constexpr (std::is_same_v<T, TSFile>) {
                info.file = path_text(in.path);
                info.ts_bitrate = in.bitrate;
            } else {
                info.file = in.uri;
            }
        },
        config.input);
    info.enable_loop = config.enable_loop;
    info.average_time_window_ms = whole_ms(params.average_time_window);
    info.sample_rate_ms = whole_ms(params.sampling_interval);
    info.max_storage_duration_s =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(params.storage_duration).count());
    return info;
}

// Writes into the caller's writer, so the object can be nested in a larger document.
void write_json(common::JsonWriter& w, const ContextInfo& info) {
    w.begin_object();
    w.field("id", info.id);
    w.field("name", info.name);
    w.field("device_name", info.device_name);
    w.field("file", info.file);
    w.field("ts_bitrate", info.ts_bitrate);
    w.field("enable_loop", info.enable_loop);
    w.field("average_time_window_ms", info.average_time_window_ms);
    w.field("sample_rate_ms", info.sample_rate_ms);
    w.field("max_storage_duration_s", info.max_storage_duration_s);
    w.end_object();
}

std::string to_json(const ContextInfo& info) {
    common::JsonWriter w;
    write_json(w, info);
    return w.take();
}

std::string path_text(const std::filesystem::path& p) { return common::utf8::decode_lossy(p.native()); }

}  // namespace skerrow::core
