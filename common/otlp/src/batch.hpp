// The export machinery shared by the three signals: the exporter interface, a rate-limited
// problem report, and the batch processor that queues finished log records and spans and hands
// them to the exporter on its own thread.
//
// The processor never makes its caller wait for the exporter: `push` takes the queue lock only
// to append, and a full queue drops the item and counts it (memory bound: at most `max_queue`
// items). A batch goes out when `max_batch` items wait or `delay` has passed since the last
// export. Destruction stops the thread after one last export of what is queued, bounded by
// `kShutdownBudget` so that an unreachable collector cannot hold up the end of the process.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/otlp/src/model.hpp"

namespace common::otlp {

using Clock = std::chrono::steady_clock;

inline constexpr auto kShutdownBudget = std::chrono::seconds(5);
inline constexpr std::string_view kLogTarget = "common::otlp";

template <class Item>
class Exporter {
public:
    virtual ~Exporter() = default;
    // The resource every batch is sent with; set once, before the first batch.
    virtual void set_resource(const Resource& resource) = 0;
    // Sends one batch. False when it did not arrive (the exporter reports why itself).
    virtual bool export_batch(std::vector<Item>& batch, Clock::time_point deadline) = 0;
};

// Counts a recurring problem and writes a warning for it at most once a minute, so that a
// collector that stays away cannot flood the log. Cheap when not due: nothing is formatted.
class ProblemReport {
public:
    explicit ProblemReport(std::string what, std::chrono::seconds every = std::chrono::seconds(60))
        : what_(std::move(what)), every_(every) {}
    // Counts `n` occurrences; when the last line is old, logs what the problem is, `detail` and
    // the running total.
    void add(std::string_view detail = {}, std::uint64_t n = 1);
    std::uint64_t count() const { return count_.load(); }

private:
    std::string what_;
    std::chrono::seconds every_;
    std::atomic<std::uint64_t> count_{0};
    std::mutex mu_;
    bool logged_ = false;
    Clock::time_point last_{};
};

struct BatchConfig {
    std::size_t max_queue = 2048;
    std::size_t max_batch = 512;
    std::chrono::milliseconds delay{5000};
    std::chrono::milliseconds export_timeout{10000};
};

// Reads the standard settings of one signal's processor from the environment
// (`prefix` "OTEL_BSP" or "OTEL_BLRP": _SCHEDULE_DELAY, _MAX_QUEUE_SIZE, _MAX_EXPORT_BATCH_SIZE)
// and the export timeout OTEL_EXPORTER_OTLP_TIMEOUT; malformed values keep the defaults.
BatchConfig batch_config_from_env(std::string_view prefix, std::chrono::milliseconds default_delay);
// An environment variable holding a count of milliseconds, or `fallback`.
std::chrono::milliseconds env_millis(const char* name, std::chrono::milliseconds fallback);

template <class Item>
class BatchProcessor {
public:
    // `what` names the items in log lines ("log records", "spans").
    BatchProcessor(std::unique_ptr<Exporter<Item>> exporter, BatchConfig config, std::string what)
        : exporter_(std::move(exporter)), config_(config), dropped_(what + " dropped: the export queue is full") {
        config_.max_queue = std::max<std::size_t>(config_.max_queue, 1);
        config_.max_batch = std::clamp<std::size_t>(config_.max_batch, 1, config_.max_queue);
        worker_ = std::thread([this] { run(); });
    }
    BatchProcessor(const BatchProcessor&) = delete;
    BatchProcessor& operator=(const BatchProcessor&) = delete;

    ~BatchProcessor() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void push(Item item) {
        {
            std::lock_guard lock(mu_);
            if (queue_.size() >= config_.max_queue) {
                dropped_.add();
                return;
            }
            queue_.push_back(std::move(item));
            if (queue_.size() < config_.max_batch) return;
        }
        wake_.notify_one();
    }

    std::uint64_t dropped() const { return dropped_.count(); }

private:
    void run() {
        std::unique_lock lock(mu_);
        while (!stop_) {
            auto due = Clock::now() + config_.delay;
            wake_.wait_until(lock, due, [&] { return stop_ || queue_.size() >= config_.max_batch; });
            if (stop_) break;
            do {
                auto batch = take(lock);
                if (batch.empty()) break;
                lock.unlock();
                exporter_->export_batch(batch, Clock::now() + config_.export_timeout);
                lock.lock();
            } while (!stop_ && queue_.size() >= config_.max_batch);
        }
        // Last export of what is queued, within the shutdown budget; stop at the first failure.
        auto end = Clock::now() + kShutdownBudget;
        while (Clock::now() < end) {
            auto batch = take(lock);
            if (batch.empty()) break;
            lock.unlock();
            bool ok = exporter_->export_batch(batch, std::min(end, Clock::now() + config_.export_timeout));
            lock.lock();
            if (!ok) break;
        }
    }

    std::vector<Item> take(std::unique_lock<std::mutex>&) {
        std::size_t n = std::min(queue_.size(), config_.max_batch);
        std::vector<Item> batch;
        batch.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        return batch;
    }

    std::unique_ptr<Exporter<Item>> exporter_;
    BatchConfig config_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool stop_ = false;
    ProblemReport dropped_;
    std::thread worker_;
};

}  // namespace common::otlp
