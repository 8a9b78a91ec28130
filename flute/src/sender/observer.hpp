// Subscribers told when the transfer of an object starts and ends (FDT instances raise none).
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "flute/src/common/lct.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute::sender {

struct SenderEvent {
    enum class Kind { TransferStarted, TransferEnded };
    Kind kind = Kind::TransferStarted;
    u128 toi = 0;
    bool operator==(const SenderEvent&) const = default;
};

class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void on_sender_event(const SenderEvent& event, SystemTime now) = 0;
};

// Subscribers are called under the read lock: they must not (un)subscribe from the callback.
class ObserverList {
public:
    void subscribe(std::shared_ptr<Subscriber> s);
    // Removes every entry that is this same object.
    void unsubscribe(const std::shared_ptr<Subscriber>& s);
    void dispatch(const SenderEvent& event, SystemTime now) const;
    std::string debug() const { return "ObserverList"; }

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace flute::sender
