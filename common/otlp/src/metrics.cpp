/*
 * Keeps running totals for counters and exports them at a fixed interval from a reader thread.
 * Meter::u64_counter registers a counter under its scope, Counter::add updates one point per
 * attribute set, and the reader collects copies of the points and passes them to the exporter.
 * Separate locks guard the meter list, each counter's points and the stop flag, and none is held
 * during the network call. Destroying the shared provider state stops the reader after one last
 * export.
 */
#include "common/otlp/src/metrics.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/src/result.hpp"

namespace common::otlp {

namespace detail {

struct CounterState {
    std::string name;
    std::string description;
    std::string unit;
    std::uint64_t start_time_unix_nano = now_unix_nano();
    std::mutex mu;
    std::map<std::string, PointData> points;  // by the attribute set's canonical text

    // Sorting and removing repeated keys makes the order of attributes irrelevant: {b=2, a=1} and
    // {a=1, b=2} reach the same point. The text key is built before locking to keep the lock
    // short.
    void add(std::uint64_t value, std::vector<KeyValue> attributes) {
        std::sort(attributes.begin(), attributes.end(),
                  [](const KeyValue& a, const KeyValue& b) { return a.key < b.key; });
        attributes.erase(std::unique(attributes.begin(), attributes.end(),
                                     [](const KeyValue& a, const KeyValue& b) { return a.key == b.key; }),
                         attributes.end());
        std::string key;
        for (const auto& kv : attributes) key += debug_quote(kv.key) + "=" + kv.value.debug() + ";";
        std::lock_guard lock(mu);
        auto it = points.find(key);
        if (it == points.end()) {
            // The last slot is held back for overflow, so the map never exceeds kMaxAttributeSets.
            // Sets already known keep their own points; new ones share the overflow point. Its key
            // cannot clash, as ordinary keys are empty or end in ";".
            if (points.size() >= kMaxAttributeSets - 1) {
                key = "overflow";
                attributes = {{"otel.metric.overflow", true}};
                it = points.find(key);
            }
            if (it == points.end()) it = points.emplace(key, PointData{std::move(attributes), 0}).first;
        }
        it->second.value += value;
    }

    // Copies the totals without resetting them. The caller passes the time, so all metrics of one
    // round carry the same timestamp.
    MetricData collect(std::uint64_t now) {
        MetricData m{name, description, unit, start_time_unix_nano, now, {}};
        std::lock_guard lock(mu);
        m.points.reserve(points.size());
        for (const auto& [k, p] : points) m.points.push_back(p);
        return m;
    }
};

struct MeterState {
    std::shared_ptr<const Scope> scope;
    std::vector<std::shared_ptr<CounterState>> counters;
};

struct MeterProviderState {
    Resource resource;
    std::unique_ptr<Exporter<ScopeMetricsData>> exporter;  // null: inert provider
    std::chrono::milliseconds interval{60000};
    std::chrono::milliseconds export_timeout{10000};

    std::mutex mu;  // guards meters
    std::vector<MeterState> meters;

    std::mutex stop_mu;
    std::condition_variable wake;
    bool stop = false;
    std::thread reader;

    ~MeterProviderState() {
        if (!reader.joinable()) return;
        {
            // Set under the lock so that the reader cannot check the flag, miss the notification
            // and then sleep through a full interval.
            std::lock_guard lock(stop_mu);
            stop = true;
        }
        wake.notify_all();
        reader.join();
    }

    void run() {
        std::unique_lock lock(stop_mu);
        // A timeout yields false and exports; a stop yields true and ends the loop. A stop set
        // during an export is seen before the next wait.
        while (!wake.wait_for(lock, interval, [&] { return stop; })) {
            lock.unlock();
            export_once(Clock::now() + export_timeout);
            lock.lock();
        }
        lock.unlock();
        // With the default 10 s timeout the last export gets 5 s, the shutdown budget.
        export_once(Clock::now() + std::min<Clock::duration>(export_timeout, kShutdownBudget));
    }

    // Takes the meter lock first and each counter's lock inside it. Counters without points and
    // meters without metrics are left out, and an empty round makes no call.
    void export_once(Clock::time_point deadline) {
        std::vector<ScopeMetricsData> batch;
        auto now = now_unix_nano();
        {
            std::lock_guard lock(mu);
            for (const auto& meter : meters) {
                ScopeMetricsData s{meter.scope, {}};
                for (const auto& c : meter.counters) {
                    auto m = c->collect(now);
                    if (!m.points.empty()) s.metrics.push_back(std::move(m));
                }
                if (!s.metrics.empty()) batch.push_back(std::move(s));
            }
        }
        if (!batch.empty()) exporter->export_batch(batch, deadline);
    }
};

}  // namespace detail

void Counter::add(std::uint64_t value, std::vector<KeyValue> attributes) const {
    if (state_) state_->add(value, std::move(attributes));
}

// Asking again for a name within an equal scope returns the existing counter and ignores the new
// description and unit. An inert provider gives a counter whose add does nothing.
Counter Meter::u64_counter(std::string name, std::string description, std::string unit) const {
    Counter c;
    if (!provider_ || !provider_->exporter) return c;
    std::lock_guard lock(provider_->mu);
    auto meter = std::find_if(provider_->meters.begin(), provider_->meters.end(),
                              [&](const detail::MeterState& m) {
                                  return m.scope->name == scope_->name && m.scope->version == scope_->version &&
                                         m.scope->schema_url == scope_->schema_url;
                              });
    if (meter == provider_->meters.end()) {
        provider_->meters.push_back({scope_, {}});
        // Looked up again because push_back may have moved the vector's storage.
        meter = std::prev(provider_->meters.end());
    }
    for (const auto& existing : meter->counters) {
        if (existing->name == name) {
            c.state_ = existing;
            return c;
        }
    }
    c.state_ = std::make_shared<detail::CounterState>();
    c.state_->name = std::move(name);
    c.state_->description = std::move(description);
    c.state_->unit = std::move(unit);
    meter->counters.push_back(c.state_);
    return c;
}

MeterProvider::MeterProvider() : state_(std::make_shared<detail::MeterProviderState>()) {}

MeterProvider::MeterProvider(Resource resource, std::unique_ptr<Exporter<ScopeMetricsData>> exporter,
                             std::chrono::milliseconds interval, std::chrono::milliseconds export_timeout)
    : state_(std::make_shared<detail::MeterProviderState>()) {
    exporter->set_resource(resource);
    state_->resource = std::move(resource);
    state_->exporter = std::move(exporter);
    // An interval of zero would make the reader export without pause.
    state_->interval = std::max(interval, std::chrono::milliseconds(1));
    state_->export_timeout = export_timeout;
    // A raw pointer, since a shared one held by the thread would keep the state alive and its
    // destructor, which joins the thread, would never run. The thread starts last, when all it
    // reads is set.
    auto* s = state_.get();
    s->reader = std::thread([s] { s->run(); });
}

Meter MeterProvider::meter(Scope scope) const {
    Meter m;
    m.provider_ = state_;
    m.scope_ = std::make_shared<const Scope>(std::move(scope));
    return m;
}

}  // namespace common::otlp
