/*
 * Renders a telemetry value as debug text, keeps a resource's attribute list and reads the wall
 * clock in nanoseconds. The debug form is built by recursion into one string, so a nested list or
 * map appends to the same buffer as its parent. A resource is a plain vector searched from the
 * front, which keeps insertion order at the cost of a linear scan.
 */
#include "common/otlp/src/model.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/src/result.hpp"

namespace common::otlp {
namespace {

void append_debug(std::string& out, const AnyValue& value) {
    struct Visitor {
        std::string& out;
        void operator()(const std::string& s) { out += "String(" + debug_quote(s) + ")"; }
        void operator()(std::int64_t i) { out += fmt::format("Int({})", i); }
        void operator()(double d) { out += fmt::format("Double({})", d); }
        void operator()(bool b) { out += b ? "Boolean(true)" : "Boolean(false)"; }
        void operator()(const Bytes& b) { out += fmt::format("Bytes([{}])", fmt::join(b.data, ", ")); }
        void operator()(const AnyList& l) {
            out += "ListAny([";
            // The separator goes before each element but the first, so an empty list gives
            // ListAny([]) and the integers 1 and 2 give ListAny([Int(1), Int(2)]).
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) out += ", ";
                append_debug(out, l[i]);
            }
            out += "])";
        }
        void operator()(const AnyMap& m) {
            out += "Map({";
            for (std::size_t i = 0; i < m.size(); ++i) {
                if (i) out += ", ";
                out += debug_quote(m[i].first) + ": ";
                append_debug(out, m[i].second);
            }
            out += "})";
        }
    };
    std::visit(Visitor{out}, value.v);
}

}  // namespace

std::string AnyValue::debug() const {
    std::string out;
    append_debug(out, *this);
    return out;
}

void Resource::set(std::string key, AnyValue value) {
    for (auto& kv : attributes) {
        if (kv.key == key) {
            kv.value = std::move(value);
            return;
        }
    }
    attributes.push_back({std::move(key), std::move(value)});
}

// The pointer refers into the attributes vector, so it must not be kept across a set that adds a
// key, which may reallocate.
const AnyValue* Resource::get(std::string_view key) const {
    for (const auto& kv : attributes) {
        if (kv.key == key) return &kv.value;
    }
    return nullptr;
}

std::uint64_t now_unix_nano() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace common::otlp
