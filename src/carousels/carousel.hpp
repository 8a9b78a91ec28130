// A carousel: the files seen on one FLUTE session endpoint, one record per content location,
// each with its reception history. Used by the carousels manager's task alone.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/carousels/file.hpp"

namespace skerrow::carousels {

// The JSON view of a carousel: {"files":{"<content location>":<FileDescription>,...},"endpoint":{...}}.
struct CarouselModel {
    std::unordered_map<std::string, FileDescription> files;
    EndpointAddress endpoint;

    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

class Carousel {
public:
    Carousel(EndpointAddress endpoint, std::uint64_t min_nb_samples, Duration max_duration);
    // Not copied: `last_` points into this carousel's own table (a move takes the nodes along).
    Carousel(const Carousel&) = delete;
    Carousel& operator=(const Carousel&) = delete;
    Carousel(Carousel&&) = default;
    Carousel& operator=(Carousel&&) = default;

    // A reception of one object (file or FDT instance): makes the record on first sight, then
    // refreshes it.
    void on_file_event(const FileEvent& event);
    void on_fdt_event(const FileEvent& event) { on_file_event(event); }
    // Replaces the cache control of a held record; unknown content locations change nothing.
    void on_cache_control_changed(const flute::CacheControlEvent& event);
    // Drops every record whose expiry is strictly earlier than `now`; returns how many.
    std::size_t remove_expired_files(SystemTime now);

    const file::File* get_file(const std::string& content_location) const;
    const FileRate* get_file_rate(const std::string& content_location) const;
    std::vector<FileRate> get_file_rates() const;
    CarouselModel model() const;

    const EndpointAddress& endpoint() const { return endpoint_; }
    Duration max_duration() const { return max_duration_; }
    std::uint64_t min_nb_samples() const { return min_nb_samples_; }
    const std::unordered_map<std::string, file::File>& files() const { return files_; }

private:
    EndpointAddress endpoint_;
    Duration max_duration_;
    std::unordered_map<std::string, file::File> files_;
    // The record of the last event: an object's events come in a run (its progress, then its
    // end), so the next one most often names it again. Cleared when records go.
    std::pair<const std::string, file::File>* last_ = nullptr;
    std::uint64_t min_nb_samples_;
};

}  // namespace skerrow::carousels
