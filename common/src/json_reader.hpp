// Strict JSON reader: Boost.JSON's basic_parser checks the syntax and decodes the text into a
// small document tree that keeps what boost::json::value would lose:
//  - object members in document order, duplicates included, so a record reader can refuse a
//    key given twice ("duplicate field `x`") instead of silently keeping the last one;
//  - numbers as written, so integers are range-checked exactly (u8..u128, i8..i128) and floats
//    are converted from their text.
// Reading errors say what was met and what was expected, with the line and column where reading
// stopped, in the wording web clients of this system see after "Json deserialize error: ":
//     missing field `ctx` at line 1 column 2
//     duplicate field `ctx` at line 1 column 15
//     invalid type: string "a", expected u32 at line 1 column 10
//     invalid value: integer `-1`, expected u32 at line 1 column 9
//     invalid length 0, expected struct XMLDocumentInput with 1 element at line 1 column 2
//     unknown variant `X`, expected `A` or `B` at line 1 column 3
//     expected `,` or `}` at line 1 column 8      (syntax errors)
//
// Typical record reader:
//     common::Result<ContextID> read_context_id(std::string_view body) {
//         static constexpr common::json::Field fields[] = {{"ctx"}};
//         return common::json::read<ContextID>(body, [](const common::json::Reader& r, const common::json::Value& v) {
//             ContextID out;
//             r.read_record(v, "ContextID", fields, [&](std::size_t, const common::json::Value& f) {
//                 out.ctx = r.as_int<std::uint32_t>(f);
//             });
//             return out;
//         });
//     }
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/src/result.hpp"

namespace common::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;               // String: the decoded text; Number: the number as written
    std::vector<Member> children;   // Array items (empty keys) or object members, in order
    std::uint32_t ev = 0;           // index of the value's first parse event (for positions)
    std::uint32_t ev_end = 0;       // index of its last parse event (containers: the closing bracket)

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    bool is_number() const { return kind == Kind::Number; }
    bool is_bool() const { return kind == Kind::Bool; }
    // Number written without fraction or exponent.
    bool is_integer_text() const;
    // First member with this key (objects), or nullptr.
    const Value* find(std::string_view key) const;
};

struct Member {
    std::string key;       // empty for array items
    std::uint32_t key_ev = 0;
    Value value;
};

struct ParseOptions {
    std::size_t max_depth = 128;  // nesting limit ("recursion limit exceeded")
};

class Reader;

// A parsed document: the tree plus the text it came from (for error positions).
class Document {
public:
    const Value& root() const { return root_; }
    std::string_view text() const { return text_; }

    // Line and column (both as a JSON reader counts them: column = bytes of the line read so
    // far) after `offset` bytes of the text.
    std::pair<std::size_t, std::size_t> position(std::size_t offset) const;
    // Byte offsets [begin, end) of the parse event `ev` (a scalar, a key, an opening or closing
    // bracket).
    std::pair<std::size_t, std::size_t> event_span(std::uint32_t ev) const;

private:
    friend Result<Document> parse(std::string_view text, const ParseOptions& opts);
    std::string text_;
    Value root_;
    std::uint32_t events_ = 0;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;  // filled on first use
};

// Parses one JSON document (surrounding whitespace allowed, nothing else after it). Syntax
// errors come back as IoError{InvalidData, "<what> at line L column C"}.
Result<Document> parse(std::string_view text, const ParseOptions& opts = {});

// A reading failure, thrown by the Reader's helpers and turned into an error value by read().
struct ReadFailure : std::exception {
    std::string message;  // full text, position included
    explicit ReadFailure(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

// A declared field of a record: its key, aliases (accepted in its place), and whether a missing
// key is an error.
struct Field {
    std::string_view key;
    bool required = true;
    std::string_view alias1 = {};
    std::string_view alias2 = {};

    bool matches(std::string_view k) const {
        return k == key || (!alias1.empty() && k == alias1) || (!alias2.empty() && k == alias2);
    }
};

// Typed access to the values of one document. Every failure throws ReadFailure with the error
// text and position; read() catches it at the document boundary.
class Reader {
public:
    explicit Reader(const Document& doc) : doc_(doc) {}
    const Document& document() const { return doc_; }

    // Integers of every width, exactly: a fraction or exponent, a value out of range or another
    // JSON type fails with the expected kind named ("u8", ..., "u128", "i8", ..., "i128").
    template <class T>
    T as_int(const Value& v) const;
    double as_f64(const Value& v) const;
    float as_f32(const Value& v) const;
    bool as_bool(const Value& v) const;
    const std::string& as_string(const Value& v) const;
    // A string that must be one of the names; fails with "unknown variant `X`, expected ...".
    // Returns the index of the name.
    std::size_t as_variant(const Value& v, std::span<const std::string_view> names) const;
    std::size_t as_variant(const Value& v, std::initializer_list<std::string_view> names) const {
        return as_variant(v, std::span<const std::string_view>(names.begin(), names.size()));
    }
    // The items of an array (fails "invalid type: ..., expected a sequence").
    const std::vector<Member>& as_array(const Value& v) const;
    // A value of `T` or absent for null: f is called with the value when it is not null.
    template <class F>
    auto optional(const Value& v, F&& f) const -> std::optional<std::invoke_result_t<F, const Value&>> {
        if (v.is_null()) return std::nullopt;
        return f(v);
    }

    // Reads `v` as the record `name` with the declared `fields`: from an object, `on_field(i,
    // value)` is called for each member naming field i in document order (other keys are
    // ignored; a field met twice fails "duplicate field `key`"); then the first required field
    // not met, in declaration order, fails "missing field `key`". From an array, the items fill
    // the fields in declaration order ("invalid length N, expected struct NAME with M elements"
    // when too short, "trailing characters" when too long). Any other JSON type fails
    // "invalid type: ..., expected struct NAME".
    void read_record(const Value& v, std::string_view name, std::span<const Field> fields,
                     const std::function<void(std::size_t, const Value&)>& on_field) const;

    // The description of a value in error texts: "null", "boolean `true`", "integer `5`",
    // "floating point `1.5`", "string \"x\"", "sequence", "map".
    std::string unexpected(const Value& v) const;

    // Failures positioned as the reader reports them.
    [[noreturn]] void fail_invalid_type(const Value& v, std::string_view expected) const;
    [[noreturn]] void fail_at_value_end(const Value& v, std::string_view message) const;
    [[noreturn]] void fail_before_value(const Value& v, std::string_view message) const;
    [[noreturn]] void fail_at_offset(std::size_t offset, std::string_view message) const;

private:
    [[noreturn]] void fail_int(const Value& v, std::string_view expected) const;
    struct IntText {
        bool integer = false;    // fits in i64 (negative) or u64 (non-negative)
        bool negative = false;
        std::uint64_t magnitude = 0;
    };
    static IntText classify(const Value& v);
    std::size_t value_begin(const Value& v) const;
    std::size_t value_end(const Value& v) const;

    const Document& doc_;
};

// Parses `text` and runs `fn(reader, root)`; a syntax error or a ReadFailure becomes
// IoError{InvalidData, message}.
template <class T, class Fn>
Result<T> read(std::string_view text, Fn&& fn, const ParseOptions& opts = {}) {
    auto doc = parse(text, opts);
    if (!doc.ok()) return std::move(doc).error();
    try {
        Reader r(*doc);
        return T(fn(r, doc->root()));
    } catch (const ReadFailure& f) {
        return IoError(IoErrorKind::InvalidData, f.message);
    }
}

// Name of an integer type as error texts give it: "u8", "i32", "u128", ...
template <class T>
constexpr std::string_view int_type_name() {
    constexpr bool s = std::is_signed_v<T> || std::is_same_v<T, __int128>;
    constexpr std::size_t bits = sizeof(T) * 8;
    if constexpr (bits == 8) return s ? "i8" : "u8";
    else if constexpr (bits == 16) return s ? "i16" : "u16";
    else if constexpr (bits == 32) return s ? "i32" : "u32";
    else if constexpr (bits == 64) return s ? "i64" : "u64";
    else return s ? "i128" : "u128";
}

template <class T>
T Reader::as_int(const Value& v) const {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, unsigned __int128> || std::is_same_v<T, __int128>);
    constexpr bool is_signed = std::is_signed_v<T> || std::is_same_v<T, __int128>;
    constexpr int bits = static_cast<int>(sizeof(T) * 8);
    static_assert(bits <= 64, "128-bit integers have their own specialisations");
    {
        const IntText it = classify(v);
        if (!v.is_number() || !it.integer) fail_invalid_type(v, int_type_name<T>());
        if (it.negative) {
            // magnitude <= 2^63 here
            if constexpr (!is_signed) {
                fail_int(v, int_type_name<T>());
            } else {
                const std::uint64_t lim = std::uint64_t(1) << (bits - 1);
                if (it.magnitude > lim) fail_int(v, int_type_name<T>());
                return static_cast<T>(std::uint64_t(0) - it.magnitude);
            }
        }
        if (it.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            fail_int(v, int_type_name<T>());
        return static_cast<T>(it.magnitude);
    }
}

// 128-bit integers are read from the text directly (they exceed what the other paths carry).
template <>
unsigned __int128 Reader::as_int<unsigned __int128>(const Value& v) const;
template <>
__int128 Reader::as_int<__int128>(const Value& v) const;

}  // namespace common::json
