/*
 * Keeps a locked list of subscribers and calls them in the order they joined; dispatches share the
 * lock, while list changes take it alone.
 */
#include "flute/src/sender/observer.hpp"

#include <algorithm>
#include <mutex>

namespace flute::sender {

void ObserverList::subscribe(std::shared_ptr<Subscriber> s) {
    std::unique_lock lock(mutex_);
    // Duplicates are kept: an object subscribed twice is called twice per event.
    subscribers_.push_back(std::move(s));
}

void ObserverList::unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::unique_lock lock(mutex_);
    std::erase_if(subscribers_, [&](const auto& e) { return e.get() == s.get(); });
}

void ObserverList::dispatch(const SenderEvent& event, SystemTime now) const {
    std::shared_lock lock(mutex_);
    for (const auto& s : subscribers_) s->on_sender_event(event, now);
}

}  // namespace flute::sender
