// Trace pipeline: a tracer provider owns the resource and a batch processor over a span
// exporter; its tracers start spans, which go to the processor when they end. Sampling is the
// default one: a span is recorded unless its parent says it is not sampled. A default-
// constructed provider is inert: its spans carry a context (so it still propagates) but are never
// recorded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/otlp/src/batch.hpp"
#include "common/otlp/src/model.hpp"
#include "common/otlp/src/propagation.hpp"

namespace common::otlp {

// Attributes one span keeps; later ones are counted as dropped.
inline constexpr std::size_t kMaxSpanAttributes = 128;

struct SpanData {
    std::shared_ptr<const Scope> scope;
    SpanContext context;
    std::optional<std::array<std::uint8_t, 8>> parent_span_id;
    bool parent_remote = false;  // the parent came from another process
    std::string name;
    std::uint64_t start_time_unix_nano = 0;
    std::uint64_t end_time_unix_nano = 0;
    std::vector<KeyValue> attributes;
    std::uint32_t dropped_attributes_count = 0;
};

namespace detail {
struct TracerProviderState;
}

class Span {
public:
    Span() = default;
    Span(Span&&) noexcept = default;
    Span& operator=(Span&& other) noexcept;
    ~Span() { end(); }

    const SpanContext& context() const { return context_; }
    bool is_recording() const { return data_ != nullptr; }
    void set_attribute(std::string key, AnyValue value);
    // Ends the span and hands it to the processor; later calls do nothing.
    void end();

private:
    friend class Tracer;
    std::shared_ptr<detail::TracerProviderState> provider_;
    std::unique_ptr<SpanData> data_;  // null: not recorded
    SpanContext context_;
};

class Tracer {
public:
    // A new span, child of `parent` when given (typically a remote context a propagator read),
    // otherwise the root of a new trace.
    Span start(std::string name, const std::optional<SpanContext>& parent = std::nullopt) const;

private:
    friend class TracerProvider;
    std::shared_ptr<detail::TracerProviderState> provider_;
    std::shared_ptr<const Scope> scope_;
};

class TracerProvider {
public:
    TracerProvider();
    TracerProvider(Resource resource, std::unique_ptr<Exporter<SpanData>> exporter, BatchConfig config);

    Tracer tracer(Scope scope) const;
    std::uint64_t dropped() const;

private:
    std::shared_ptr<detail::TracerProviderState> state_;
};

}  // namespace common::otlp
