// Trace context across process boundaries: the span context, the key-value carriers a
// propagator reads from and writes to, `HeaderExtractor` over a request's header map, and the
// W3C Trace Context propagator ("traceparent" / "tracestate").
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::otlp {

struct SpanContext {
    std::array<std::uint8_t, 16> trace_id{};
    std::array<std::uint8_t, 8> span_id{};
    std::uint8_t flags = 0;  // bit 0: sampled
    std::string trace_state;
    bool remote = false;

    bool sampled() const { return (flags & 0x01) != 0; }
    // Valid when neither id is all zeros.
    bool valid() const;
    bool operator==(const SpanContext&) const = default;
};

// Where a propagator reads fields from.
class TextMapExtractor {
public:
    virtual ~TextMapExtractor() = default;
    virtual std::optional<std::string_view> get(std::string_view key) const = 0;
    virtual std::vector<std::string_view> keys() const = 0;
};

// Where a propagator writes fields to.
class TextMapInjector {
public:
    virtual ~TextMapInjector() = default;
    virtual void set(std::string_view key, std::string value) = 0;
};

using HeaderMap = std::map<std::string, std::string, std::less<>>;

// A read-only view over a borrowed header map (which must outlive it). Keys match exactly:
// no case folding, no trimming.
class HeaderExtractor final : public TextMapExtractor {
public:
    explicit HeaderExtractor(const HeaderMap& headers) : headers_(headers) {}
    std::optional<std::string_view> get(std::string_view key) const override;
    std::vector<std::string_view> keys() const override;  // in the map's order

private:
    const HeaderMap& headers_;
};

class TextMapPropagator {
public:
    virtual ~TextMapPropagator() = default;
    // The remote span context the carrier holds, or nothing when it holds none or a broken one.
    virtual std::optional<SpanContext> extract(const TextMapExtractor& carrier) const = 0;
    virtual void inject(const SpanContext& context, TextMapInjector& carrier) const = 0;
    virtual std::vector<std::string_view> fields() const = 0;
};

// Reads nothing and writes nothing: the process-wide propagator until one is installed.
class NoopPropagator final : public TextMapPropagator {
public:
    std::optional<SpanContext> extract(const TextMapExtractor&) const override { return std::nullopt; }
    void inject(const SpanContext&, TextMapInjector&) const override {}
    std::vector<std::string_view> fields() const override { return {}; }
};

// W3C Trace Context. "traceparent" is version-trace_id-parent_id-flags in lower-case hex; a
// version other than 00 is read by its version-00 prefix (a later version may append fields
// after a "-"), version ff is invalid, zero ids are invalid. Only the sampled flag is kept. A
// broken "tracestate" is dropped and the "traceparent" kept.
class TraceContextPropagator final : public TextMapPropagator {
public:
    std::optional<SpanContext> extract(const TextMapExtractor& carrier) const override;
    void inject(const SpanContext& context, TextMapInjector& carrier) const override;
    std::vector<std::string_view> fields() const override { return {"traceparent", "tracestate"}; }
};

// Lower-case hex of bytes (trace and span ids as the "traceparent" writes them).
std::string to_hex(const std::uint8_t* data, std::size_t size);

}  // namespace common::otlp
