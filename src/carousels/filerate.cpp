#include "src/carousels/filerate.hpp"

#include <utility>

namespace skerrow::carousels {

Duration Duration::from_nanos(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return {};
    const auto n = static_cast<std::uint64_t>(d.count());
    return {n / 1'000'000'000ULL, static_cast<std::uint32_t>(n % 1'000'000'000ULL)};
}

void Duration::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("secs", secs);
    j.field("nanos", nanos);
    j.end_object();
}

void FileRateSample::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("start_time", flute::format_time(start_time));
    j.field("duration_ms", duration_ms);
    j.field("filesize", filesize);
    j.key("status");
    flute::write_json(j, status);
    j.end_object();
}

FileRate::FileRate(EndpointAddress endpoint, std::string content_location, Duration max_duration,
                   std::uint64_t min_nb_samples)
    : endpoint_(std::move(endpoint)),
      content_location_(std::move(content_location)),
      max_duration_(max_duration),
      min_nb_samples_(min_nb_samples) {}

FileRateSample FileRate::sample_of(const FileEvent& event) {
    FileRateSample s;
    s.start_time = event.start_time;
    const __int128 elapsed = nanos_of(event.end_time) - nanos_of(event.start_time);
    s.duration_ms = elapsed <= 0 ? 0 : static_cast<std::uint64_t>(elapsed / 1'000'000);
    s.filesize = event.metadata.content_length.value_or(0);
    s.status = event.status;
    return s;
}

void FileRate::on_file_event(const FileEvent& event) {
    FileRateSample sample = sample_of(event);
    const __int128 now = nanos_of(event.end_time);
    const __int128 max = max_duration_.total_nanos();
    while (samples_.size() > min_nb_samples_) {
        if (nanos_of(samples_.front().start_time) + max > now) break;
        samples_.pop_front();
    }
    if (!samples_.empty() && samples_.back().status == FileStatus::Transferring) {
        samples_.back() = sample;
    } else {
        samples_.push_back(sample);
    }
}

std::optional<std::size_t> FileRate::find_index_received_before_timestamp(SystemTime timestamp) const {
    const __int128 limit = nanos_of(timestamp);
    for (std::size_t i = samples_.size(); i-- > 0;) {
        const auto& s = samples_[i];
        const __int128 end = nanos_of(s.start_time) + static_cast<__int128>(s.duration_ms) * 1'000'000;
        if (end <= limit) return i;
    }
    return std::nullopt;
}

void FileRate::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("samples");
    j.begin_array();
    for (const auto& s : samples_) s.write_json(j);
    j.end_array();
    j.key("endpoint");
    endpoint_.write_json(j);
    j.field("content_location", content_location_);
    j.key("max_duration");
    max_duration_.write_json(j);
    j.field("min_nb_samples", min_nb_samples_);
    j.end_object();
}

std::string FileRate::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

}  // namespace skerrow::carousels
