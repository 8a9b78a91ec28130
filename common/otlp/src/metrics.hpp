// Metric pipeline: a meter provider owns the resource, its meters' counters and a periodic
// reader that, on its own thread, collects every counter and sends the sums through a metric
// exporter every `interval` (and once more, within the shutdown budget, when the provider goes).
// Sums are cumulative from the counter's creation. A default-constructed provider is inert: its
// counters count nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/otlp/src/batch.hpp"
#include "common/otlp/src/model.hpp"

namespace common::otlp {

// Points one counter keeps: distinct attribute sets up to one less than this, then one overflow
// point marked "otel.metric.overflow" that sums the rest, so a counter keyed by outside data
// cannot grow without bound.
inline constexpr std::size_t kMaxAttributeSets = 2000;

struct PointData {
    std::vector<KeyValue> attributes;  // sorted by key
    std::uint64_t value = 0;
};

struct MetricData {
    std::string name;
    std::string description;
    std::string unit;
    std::uint64_t start_time_unix_nano = 0;
    std::uint64_t time_unix_nano = 0;
    std::vector<PointData> points;
};

struct ScopeMetricsData {
    std::shared_ptr<const Scope> scope;
    std::vector<MetricData> metrics;
};

namespace detail {
struct CounterState;
struct MeterProviderState;
}  // namespace detail

class Counter {
public:
    void add(std::uint64_t value, std::vector<KeyValue> attributes = {}) const;

private:
    friend class Meter;
    std::shared_ptr<detail::CounterState> state_;  // null: inert
};

class Meter {
public:
    // A monotonic counter; the same name in the same meter gives the same counter.
    Counter u64_counter(std::string name, std::string description = {}, std::string unit = {}) const;

private:
    friend class MeterProvider;
    std::shared_ptr<detail::MeterProviderState> provider_;
    std::shared_ptr<const Scope> scope_;
};

class MeterProvider {
public:
    MeterProvider();
    MeterProvider(Resource resource, std::unique_ptr<Exporter<ScopeMetricsData>> exporter,
                  std::chrono::milliseconds interval, std::chrono::milliseconds export_timeout);

    Meter meter(Scope scope) const;

private:
    std::shared_ptr<detail::MeterProviderState> state_;
};

}  // namespace common::otlp
