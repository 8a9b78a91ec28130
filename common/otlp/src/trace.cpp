/*
 * Creates spans, records their attributes and hands finished ones to a batch processor. A
 * provider, its tracers and their spans share one state object, so the processor lives as long as
 * one of them holds it. A span carries data only if it is sampled and the provider has a
 * processor; without data, setting attributes and ending it do nothing, yet it still has a
 * context.
 */
#include "common/otlp/src/trace.hpp"

#include <random>

namespace common::otlp {

namespace detail {
struct TracerProviderState {
    Resource resource;
    std::unique_ptr<BatchProcessor<SpanData>> processor;  // null: inert provider
};
}  // namespace detail

namespace {

// Random, never all-zero ids (an all-zero id means "no id").
template <std::size_t N>
void random_id(std::array<std::uint8_t, N>& id) {
    // One generator per thread needs no lock. Each draw fills eight bytes, so a trace id takes two
    // draws and a span id one.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    do {
        for (std::size_t i = 0; i < N; i += 8) {
            auto r = gen();
            for (std::size_t j = 0; j < 8 && i + j < N; ++j) id[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
        }
    } while (std::all_of(id.begin(), id.end(), [](auto b) { return b == 0; }));
}

}  // namespace

Span& Span::operator=(Span&& other) noexcept {
    if (this != &other) {
        // The span being replaced is finished first, or its data would be dropped unsent. The
        // check above keeps a self-assignment from ending a live span.
        end();
        provider_ = std::move(other.provider_);
        data_ = std::move(other.data_);
        context_ = std::move(other.context_);
    }
    return *this;
}

void Span::set_attribute(std::string key, AnyValue value) {
    if (!data_) return;
    for (auto& kv : data_->attributes) {
        if (kv.key == key) {
            kv.value = std::move(value);
            return;
        }
    }
    // The limit applies to new keys only; a key already present was updated above even when the
    // list is full.
    if (data_->attributes.size() >= kMaxSpanAttributes) {
        ++data_->dropped_attributes_count;
        return;
    }
    data_->attributes.push_back({std::move(key), std::move(value)});
}

void Span::end() {
    if (!data_) return;
    data_->end_time_unix_nano = now_unix_nano();
    // Moving the data out leaves data_ null, so a second end returns early and the span is pushed
    // at most once.
    auto data = std::move(data_);
    if (provider_ && provider_->processor) provider_->processor->push(std::move(*data));
}

Span Tracer::start(std::string name, const std::optional<SpanContext>& parent) const {
    Span span;
    span.provider_ = provider_;
    bool has_parent = parent && parent->valid();
    if (has_parent) {
        span.context_.trace_id = parent->trace_id;
        span.context_.trace_state = parent->trace_state;
        span.context_.flags = parent->flags;
    } else {
        random_id(span.context_.trace_id);
        span.context_.flags = 0x01;
    }
    random_id(span.context_.span_id);
    // A child of an unsampled parent stops here, with the parent's trace id and a span id of its
    // own but nothing to export.
    if (!provider_ || !provider_->processor || !span.context_.sampled()) return span;
    span.data_ = std::make_unique<SpanData>();
    span.data_->scope = scope_;
    span.data_->context = span.context_;
    if (has_parent) {
        span.data_->parent_span_id = parent->span_id;
        span.data_->parent_remote = parent->remote;
    }
    span.data_->name = std::move(name);
    span.data_->start_time_unix_nano = now_unix_nano();
    return span;
}

TracerProvider::TracerProvider() : state_(std::make_shared<detail::TracerProviderState>()) {}

TracerProvider::TracerProvider(Resource resource, std::unique_ptr<Exporter<SpanData>> exporter,
                               BatchConfig config)
    : state_(std::make_shared<detail::TracerProviderState>()) {
    // The exporter must not be null, and it gets the resource before both are moved away.
    exporter->set_resource(resource);
    state_->resource = std::move(resource);
    state_->processor = std::make_unique<BatchProcessor<SpanData>>(std::move(exporter), config, "OTLP spans");
}

Tracer TracerProvider::tracer(Scope scope) const {
    Tracer t;
    t.provider_ = state_;
    t.scope_ = std::make_shared<const Scope>(std::move(scope));
    return t;
}

std::uint64_t TracerProvider::dropped() const {
    return state_->processor ? state_->processor->dropped() : 0;
}

}  // namespace common::otlp
