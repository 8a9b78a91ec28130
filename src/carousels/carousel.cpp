#include "src/carousels/carousel.hpp"

#include <utility>

namespace skerrow::carousels {

void CarouselModel::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("files");
    j.begin_object();
    for (const auto& [location, description] : files) {
        j.key(location);
        description.write_json(j);
    }
    j.end_object();
    j.key("endpoint");
    endpoint.write_json(j);
    j.end_object();
}

std::string CarouselModel::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

Carousel::Carousel(EndpointAddress endpoint, std::uint64_t min_nb_samples, Duration max_duration)
    : endpoint_(std::move(endpoint)), max_duration_(max_duration), min_nb_samples_(min_nb_samples) {}

void Carousel::on_file_event(const FileEvent& event) {
    const std::string& key = event.metadata.content_location;
    if (last_ && last_->first == key) {
        last_->second.refresh(event);
        return;
    }
    auto it = files_.find(key);
    if (it == files_.end()) {
        // The constructor records the event once (first reception goes through the refresh).
        it = files_.try_emplace(key, event, endpoint_, max_duration_, min_nb_samples_).first;
    } else {
        it->second.refresh(event);
    }
    last_ = &*it;
}

void Carousel::on_cache_control_changed(const flute::CacheControlEvent& event) {
    auto it = files_.find(event.content_location);
    if (it == files_.end()) return;
    it->second.set_cache_control(file::CacheControl::from(event.cache_control));
}

std::size_t Carousel::remove_expired_files(SystemTime now) {
    const std::size_t removed = std::erase_if(files_, [now](const auto& kv) { return kv.second.expired(now); });
    if (removed != 0) last_ = nullptr;
    return removed;
}

const file::File* Carousel::get_file(const std::string& content_location) const {
    auto it = files_.find(content_location);
    return it == files_.end() ? nullptr : &it->second;
}

const FileRate* Carousel::get_file_rate(const std::string& content_location) const {
    const file::File* f = get_file(content_location);
    return f ? &f->rate() : nullptr;
}

std::vector<FileRate> Carousel::get_file_rates() const {
    std::vector<FileRate> out;
    out.reserve(files_.size());
    for (const auto& [_, f] : files_) out.push_back(f.rate());
    return out;
}

CarouselModel Carousel::model() const {
    CarouselModel m;
    m.endpoint = endpoint_;
    m.files.reserve(files_.size());
    for (const auto& [location, f] : files_) m.files.emplace(location, f.description());
    return m;
}

}  // namespace skerrow::carousels
