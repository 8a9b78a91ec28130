// The reception history of one content location in one session: one sample per reception
// (start, duration, announced size, status), oldest first. Samples older than the storage
// duration are forgotten, but never below a minimum count, so a file sent rarely still shows its
// last repetitions. The CMAF manager asks it which reception had ended by a given time.
//
// Time arithmetic is done on 128-bit nanosecond counts, so no storage duration or packet time can
// overflow it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/src/json_writer.hpp"
#include "src/flute/flutelistener.hpp"

namespace skerrow::carousels {

using EndpointAddress = flute::EndpointAddress;
using SystemTime = flute::SystemTime;
using flute::FileEvent;
using flute::FileStatus;

// A span of time as seconds and nanoseconds (the storage duration of a context).
struct Duration {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;  // 0..999'999'999

    bool operator==(const Duration&) const = default;

    // Negative spans become zero.
    static Duration from_nanos(std::chrono::nanoseconds d);
    __int128 total_nanos() const { return static_cast<__int128>(secs) * 1'000'000'000 + nanos; }
    // {"secs":S,"nanos":N}
    void write_json(common::JsonWriter& j) const;
};

// Nanoseconds since 1970 of a time, widened.
inline __int128 nanos_of(SystemTime t) {
    return static_cast<__int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

struct FileRateSample {
    SystemTime start_time{};
    // Milliseconds from the start of the reception to the event, truncated toward zero. 64 bits,
    // so a reception longer than 49.7 days does not wrap; an event stamped before its start
    // (a looped capture) gives 0.
    std::uint64_t duration_ms = 0;
    std::uint64_t filesize = 0;
    FileStatus status = FileStatus::Transferring;

    bool operator==(const FileRateSample&) const = default;
    void write_json(common::JsonWriter& j) const;
};

class FileRate {
public:
    FileRate(EndpointAddress endpoint, std::string content_location, Duration max_duration,
             std::uint64_t min_nb_samples);

    // Records one reception step: forgets samples that have aged out (never below
    // min_nb_samples), then updates the sample of a reception still in transfer, or appends.
    void on_file_event(const FileEvent& event);
    // Position (0 = oldest) of the newest sample that had ended at or before `timestamp`.
    std::optional<std::size_t> find_index_received_before_timestamp(SystemTime timestamp) const;

    const std::deque<FileRateSample>& samples() const { return samples_; }
    const EndpointAddress& endpoint() const { return endpoint_; }
    const std::string& content_location() const { return content_location_; }
    Duration max_duration() const { return max_duration_; }
    std::uint64_t min_nb_samples() const { return min_nb_samples_; }

    // {"samples":[...],"endpoint":{...},"content_location":"...","max_duration":{...},"min_nb_samples":N}
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;

    // The sample an event makes on its own.
    static FileRateSample sample_of(const FileEvent& event);

private:
    std::deque<FileRateSample> samples_;
    EndpointAddress endpoint_;
    std::string content_location_;
    Duration max_duration_;
    std::uint64_t min_nb_samples_;
};

}  // namespace skerrow::carousels
