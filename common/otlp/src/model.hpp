// The telemetry data model: the value of a log body or an attribute (text, integer,
// floating-point number, boolean, bytes, list or map), the resource that names the process
// sending telemetry, and the instrumentation scope that names the code emitting it. Plain values,
// no gRPC or protobuf here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace common::otlp {

struct AnyValue;
using AnyList = std::vector<AnyValue>;
// A map keeps its entries in the order they were given, as the wire form does.
using AnyMap = std::vector<std::pair<std::string, AnyValue>>;

struct Bytes {
    std::vector<std::uint8_t> data;
    bool operator==(const Bytes&) const = default;
};

struct AnyValue {
    std::variant<std::string, std::int64_t, double, bool, Bytes, AnyList, AnyMap> v;

    AnyValue() = default;
    AnyValue(std::string s) : v(std::move(s)) {}
    AnyValue(std::string_view s) : v(std::string(s)) {}
    AnyValue(const char* s) : v(std::string(s)) {}
    AnyValue(bool b) : v(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    AnyValue(I i) : v(static_cast<std::int64_t>(i)) {}
    AnyValue(double d) : v(d) {}
    AnyValue(Bytes b) : v(std::move(b)) {}
    AnyValue(AnyList l) : v(std::move(l)) {}
    AnyValue(AnyMap m) : v(std::move(m)) {}

    bool operator==(const AnyValue&) const = default;

    // Debug form, named after the kind: String("text"), Int(5), Double(1.5), Boolean(true),
    // Bytes([1, 2]), ListAny([Int(1)]), Map({"key": Int(1)}); texts quoted and escaped.
    std::string debug() const;
};

struct KeyValue {
    std::string key;
    AnyValue value;
    bool operator==(const KeyValue&) const = default;
};

// The attributes that describe the process. One value per key; setting a key again replaces
// its value in place, so the order of first appearance is kept.
struct Resource {
    std::vector<KeyValue> attributes;

    void set(std::string key, AnyValue value);
    const AnyValue* get(std::string_view key) const;
};

// The code that emits telemetry, as the collector sees it.
struct Scope {
    std::string name;
    std::string version;
    std::string schema_url;
};

// Nanoseconds since the Unix epoch, now.
std::uint64_t now_unix_nano();

}  // namespace common::otlp
