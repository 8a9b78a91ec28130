// Streaming JSON writer: keys come out in the order they are written, so a record's JSON follows
// its field table. Compact output by default (`{"a":1,"b":[1,2]}`); pretty output indents by two
// spaces with ": " after keys and keeps empty containers as `{}` and `[]`.
//
// Number forms:
//  - integers of any width (u128 included) in plain decimal;
//  - f64 and f32 as the shortest text that reads back as the same value of that type, with
//    ".0" on whole values (13.0), an exponent only for very large or small magnitudes (1e16,
//    1.5e-7), and null for NaN and infinities.
// Strings are escaped as JSON requires (`"`, `\`, control characters; the rest of UTF-8 is kept
// as is); bytes that are not valid UTF-8 are written as U+FFFD so the output is always valid JSON.
//
//     common::JsonWriter w;
//     w.begin_object();
//     w.field("name", "x");
//     w.key("list"); w.begin_array(); w.value(1); w.value(2.5); w.end_array();
//     w.end_object();
//     std::string json = w.take();
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace common {

class JsonWriter {
public:
    explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next value's key (inside an object).
    void key(std::string_view k);

    void value(std::string_view s);
    void value(const char* s) { value(std::string_view(s)); }
    void value(const std::string& s) { value(std::string_view(s)); }
    void value(bool b);
    void value(double d);
    void value(float f);
    template <class I>
        requires(std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>)
    void value(I v) {
        if constexpr (sizeof(I) > 8) {
            if constexpr (std::is_signed_v<I>) {
                value_i128(static_cast<__int128>(v));
            } else {
                value_u128(static_cast<unsigned __int128>(v));
            }
        } else if constexpr (std::is_signed_v<I>) {
            value_i64(static_cast<std::int64_t>(v));
        } else {
            value_u64(static_cast<std::uint64_t>(v));
        }
    }
    void value_i64(std::int64_t v);
    void value_u64(std::uint64_t v);
    void value_i128(__int128 v);
    void value_u128(unsigned __int128 v);
    void null();
    // Present value, or null when absent.
    template <class T>
    void value(const std::optional<T>& v) {
        if (v) {
            value(*v);
        } else {
            null();
        }
    }
    // A value that is already JSON text, inserted unchanged.
    void raw(std::string_view json);

    // key(k) then value(v).
    template <class T>
    void field(std::string_view k, const T& v) {
        key(k);
        value(v);
    }
    void field_null(std::string_view k) {
        key(k);
        null();
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }
    bool pretty() const { return pretty_; }
    // True when every container opened has been closed again.
    bool complete() const { return stack_.empty() && !out_.empty(); }

private:
    struct Level {
        bool object;
        bool empty = true;
    };
    void before_value();
    void newline_indent(std::size_t depth);

    std::string out_;
    std::vector<Level> stack_;
    bool pretty_;
    bool after_key_ = false;
};

// Text forms used by the writer, usable on their own.
// JSON string literal (with the quotes) of a text.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);
// Shortest round-trip text of a double / float in the writer's number form ("13.0", "0.1",
// "1e16", "-0.0"); "null" when not finite.
void append_json_f64(std::string& out, double d);
void append_json_f32(std::string& out, float f);
std::string json_f64(double d);
std::string json_f32(float f);

// The JSON array of a list of records that write themselves (`write_json(JsonWriter&)`).
template <class T>
std::string json_array_of(const std::vector<T>& list) {
    JsonWriter j;
    j.begin_array();
    for (const auto& x : list) x.write_json(j);
    j.end_array();
    return j.take();
}

}  // namespace common
