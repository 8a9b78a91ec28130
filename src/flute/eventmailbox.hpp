// A FLUTE listener that hands notices to another thread or task without ever blocking the FLUTE
// actor, and without letting progress crowd out what matters: a `Transferring` event replaces
// the one of the same object still waiting (one pending progress event per object), and a final
// event of an object drops that object's waiting progress. Final events, FDT events and the other
// notices have their own room (`capacity`); only when that room is full is a notice dropped.
//
// Consumer: wait on `wakeups()` (blocking `recv()` or `co_await async_recv()`), then `take()`
// everything waiting, in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "common/src/actor.hpp"
#include "src/flute/flutelistener.hpp"

namespace skerrow::flute {

struct FileNotice {
    FileEvent event;
};
struct FDTNotice {
    FileEvent event;
};
struct EndpointCreatedNotice {
    EndpointAddress endpoint;
};
struct EndpointRemovedNotice {
    EndpointAddress endpoint;
};
using FLUTENotice = std::variant<FileNotice, CacheControlEvent, FDTNotice, EndpointRemovedNotice, EndpointCreatedNotice>;

class EventMailbox final : public FLUTEListener {
public:
    explicit EventMailbox(std::size_t capacity = 5000);

    void on_file_event(const FileEvent& event) override;
    void on_cache_control_changed(const CacheControlEvent& event) override;
    void on_fdt_event(const FileEvent& event) override;
    void on_endpoint_removed(const EndpointAddress& endpoint) override;
    void on_endpoint_created(const EndpointAddress& endpoint) override;

    // Everything waiting, in arrival order.
    std::vector<FLUTENotice> take();
    // One token waits here while notices wait in the mailbox.
    common::Receiver<std::monostate>& wakeups() { return wake_rx_; }
    std::size_t dropped() const;
    std::size_t size() const;

private:
    void push(FLUTENotice n, bool final_room);
    static std::string object_key(const FileEvent& e);

    mutable std::mutex mu_;
    std::list<FLUTENotice> items_;
    std::map<std::string, std::list<FLUTENotice>::iterator> progress_;  // pending progress per object
    std::size_t finals_ = 0;  // items other than progress events
    std::size_t capacity_;
    std::size_t dropped_ = 0;
    common::Sender<std::monostate> wake_tx_;
    common::Receiver<std::monostate> wake_rx_;
};

}  // namespace skerrow::flute
