#include "src/flute/eventmailbox.hpp"

#include <fmt/format.h>

#include "common/src/u128.hpp"

namespace skerrow::flute {

EventMailbox::EventMailbox(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {
    auto [tx, rx] = common::make_queue<std::monostate>(1);
    wake_tx_ = std::move(tx);
    wake_rx_ = std::move(rx);
}

std::string EventMailbox::object_key(const FileEvent& e) {
    return fmt::format("{}|{}|{}|{}", e.endpoint.debug(), common::u128_to_string(e.toi), e.metadata.content_location,
                       e.content_location_parent.value_or(""));
}

void EventMailbox::on_file_event(const FileEvent& event) {
    if (event.status == FileStatus::Transferring) {
        std::string key = object_key(event);
        {
            std::lock_guard lk(mu_);
            auto it = progress_.find(key);
            if (it != progress_.end()) {
                // The latest progress replaces the one still waiting, in its place.
                std::get<FileNotice>(*it->second).event = event;
                return;
            }
            // Progress entries are bounded by the objects in flight; still keep them within room.
            if (items_.size() >= 2 * capacity_) {
                ++dropped_;
                return;
            }
            items_.push_back(FileNotice{event});
            progress_.emplace(std::move(key), std::prev(items_.end()));
        }
        wake_tx_.try_post(std::monostate{});
        return;
    }
    {
        std::lock_guard lk(mu_);
        auto it = progress_.find(object_key(event));
        if (it != progress_.end()) {
            // The final event says more than the progress waiting before it.
            items_.erase(it->second);
            progress_.erase(it);
        }
    }
    push(FileNotice{event}, true);
}

void EventMailbox::on_cache_control_changed(const CacheControlEvent& event) { push(event, true); }
void EventMailbox::on_fdt_event(const FileEvent& event) { push(FDTNotice{event}, true); }
void EventMailbox::on_endpoint_removed(const EndpointAddress& endpoint) { push(EndpointRemovedNotice{endpoint}, true); }
void EventMailbox::on_endpoint_created(const EndpointAddress& endpoint) { push(EndpointCreatedNotice{endpoint}, true); }

void EventMailbox::push(FLUTENotice n, bool) {
    {
        std::lock_guard lk(mu_);
        if (finals_ >= capacity_) {
            ++dropped_;
            return;
        }
        items_.push_back(std::move(n));
        ++finals_;
    }
    wake_tx_.try_post(std::monostate{});
}

std::vector<FLUTENotice> EventMailbox::take() {
    std::list<FLUTENotice> taken;
    {
        std::lock_guard lk(mu_);
        taken.swap(items_);
        progress_.clear();
        finals_ = 0;
    }
    std::vector<FLUTENotice> out;
    out.reserve(taken.size());
    for (auto& n : taken) out.push_back(std::move(n));
    return out;
}

std::size_t EventMailbox::dropped() const {
    std::lock_guard lk(mu_);
    return dropped_;
}

std::size_t EventMailbox::size() const {
    std::lock_guard lk(mu_);
    return items_.size();
}

}  // namespace skerrow::flute
