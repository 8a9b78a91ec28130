// Shared helpers of the object-layer tests: a listener that records every notice, thread-safe so
// tests can read it while the FLUTE actor runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "flute/src/sender/sender.hpp"
#include "src/flute/flutelistener.hpp"

namespace skerrow::flute::testing {

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

class RecordingListener : public FLUTEListener {
public:
    void on_file_event(const FileEvent& e) override { add([&] { files.push_back(e); }); }
    void on_cache_control_changed(const CacheControlEvent& e) override { add([&] { cache.push_back(e); }); }
    void on_fdt_event(const FileEvent& e) override { add([&] { fdts.push_back(e); }); }
    void on_endpoint_removed(const EndpointAddress& e) override { add([&] { removed.push_back(e); }); }
    void on_endpoint_created(const EndpointAddress& e) override { add([&] { created.push_back(e); }); }

    // Final file events (not Transferring), in order.
    std::vector<FileEvent> finals() const {
        std::lock_guard lk(mu);
        std::vector<FileEvent> out;
        for (const auto& f : files) {
            if (f.is_final()) out.push_back(f);
        }
        return out;
    }
    // Waits until `pred()` holds (read under the lock); false on time-out.
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, timeout, pred);
    }

    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<FileEvent> files;
    std::vector<CacheControlEvent> cache;
    std::vector<FileEvent> fdts;
    std::vector<EndpointAddress> removed;
    std::vector<EndpointAddress> created;

private:
    template <class F>
    void add(F&& f) {
        {
            std::lock_guard lk(mu);
            f();
        }
        cv.notify_all();
    }
};

// Blocks the actor thread inside the notice of the first session opened until released.
class BlockingListener final : public RecordingListener {
public:
    void on_endpoint_created(const EndpointAddress& e) override {
        entered.set_value();
        release.get_future().wait();
        RecordingListener::on_endpoint_created(e);
    }
    std::promise<void> entered;
    std::promise<void> release;
};

struct SentFile {
    std::string location;
    std::string content_type;
    std::string content;
};

// The ALC packets of one FLUTE session sending `files` once (FDT instances with sender time),
// one packet per millisecond from `start`, ended by a close-session packet when asked.
struct SentPacket {
    std::vector<std::uint8_t> payload;
    SystemTime time;
};
inline std::vector<SentPacket> session_packets(const std::vector<SentFile>& files, std::uint64_t tsi, SystemTime start,
                                               bool close_session = true, std::uint16_t symbol = 500,
                                               std::optional<::flute::Oti> oti = std::nullopt,
                                               std::uint32_t first_fdt_instance_id = 1) {
    ::flute::sender::Config cfg;
    cfg.first_fdt_instance_id = first_fdt_instance_id;
    auto sender = ::flute::sender::Sender::make(::flute::UDPEndpoint(std::nullopt, "239.0.0.1", 3000), tsi,
                                                oti.value_or(::flute::Oti::new_no_code(symbol, 64)), cfg);
    if (!sender.ok()) return {};
    for (const auto& f : files) {
        ::flute::sender::ObjectOptions o;
        o.content_type = f.content_type;
        o.content_location = f.location;
        auto obj = ::flute::sender::ObjectDesc::create_with_content(bytes(f.content), std::move(o), nullptr);
        if (!obj.ok()) return {};
        if (!(*sender)->add_object(0, std::move(obj).value()).ok()) return {};
    }
    if (!(*sender)->publish(start).ok()) return {};
    std::vector<SentPacket> out;
    SystemTime now = start;
    while (out.size() < 100000) {
        auto p = (*sender)->read(now);
        if (!p) break;
        out.push_back({std::move(*p), now});
        now += std::chrono::milliseconds(1);
    }
    if (close_session) out.push_back({(*sender)->read_close_session(), now});
    return out;
}

}  // namespace skerrow::flute::testing
