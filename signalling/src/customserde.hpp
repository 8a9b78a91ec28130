// Conventions shared by every signalling record: the enumeration text forms and the one-value
// text wrapper records.
//
// Enumerations: each enum has exactly one table of texts, used by every reader and writer.
// Declare it next to the enum, as a function found by argument-dependent lookup; the enum's
// values must run from 0 in table order:
//
//     enum class SISOMISO { SISO, MISO };
//     constexpr std::array<std::string_view, 2> enum_texts(SISOMISO) { return {"SISO", "MISO"}; }
//
// A field of that type (plain or std::optional) then reads and writes the texts on its own.
// Reading a text that is no name logs one error event under "signalling::customserde" and
// fails with "Fail to parse the enum".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"

namespace signalling {

inline constexpr std::string_view customserde_target = "signalling::customserde";

template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
    { enum_texts(e) };
};

template <TextEnum E>
constexpr auto enum_table() {
    return enum_texts(E{});
}

// The text form of a value (its name).
template <TextEnum E>
constexpr std::string_view enum_text(E e) {
    constexpr auto t = enum_table<E>();
    auto i = static_cast<std::size_t>(e);
    return i < t.size() ? t[i] : std::string_view{};
}

namespace detail {
// Decodes `text` as the content of a JSON string (the enum's JSON form with the quotes put
// back). On failure returns false with the JSON reader's description of the fault.
bool json_string_content(std::string_view text, std::string& out, std::string& error);
// Logs the failure event and throws "Fail to parse the enum".
[[noreturn]] void enum_failed(std::string_view description, std::string_view text);
std::string unknown_variant_description(std::string_view name, const std::string_view* names, std::size_t count,
                                        std::size_t column);
}  // namespace detail

// Reads the value named `text`, or fails with "Fail to parse the enum" after logging one event.
template <TextEnum E>
E enum_from_text(std::string_view text) {
    constexpr auto t = enum_table<E>();
    std::string decoded, err;
    if (!detail::json_string_content(text, decoded, err)) detail::enum_failed(err, text);
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == decoded) return static_cast<E>(i);
    detail::enum_failed(detail::unknown_variant_description(decoded, t.data(), t.size(), text.size() + 2), text);
}

template <TextEnum E>
struct EnumCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, E& out) const {
        auto expecting = c.field_optional ? common::errtext::enum_expect_optional : common::errtext::enum_expect;
        out = enum_from_text<E>(c.text_of(v, expecting));
    }
    void to_text(const E& v, std::string& out) const { out.append(enum_text(v)); }
    void write_json(common::JsonWriter& j, const E& v) const { j.value(enum_text(v)); }
    // JSON form: a string holding the name; any other JSON type fails expecting "Expect a valid enum".
    void read_json(const common::json::Reader& r, const common::json::Value& v, E& out) const {
        if (!v.is_string()) r.fail_invalid_type(v, common::errtext::enum_expect);
        try {
            out = enum_from_text<E>(v.text);
        } catch (const common::record::ReadError& e) {
            r.fail_at_value_end(v, e.message);  // JSON failures carry their line and column
        }
    }
    void schema(common::JsonWriter& j) const {
        j.begin_object();
        j.field("type", "string");
        j.key("enum");
        j.begin_array();
        for (auto n : enum_table<E>()) j.value(n);
        j.end_array();
        j.end_object();
    }
};

// A "$value" element that holds text only: the engine would hand a child element to "$value"
// and take its text; here it fails naming the child, as a text-only element must.
struct TextOnlyCodec : common::record::TextCodec {
    void read(common::record::ReadCtx&, const common::record::Value& v, std::string& out) const {
        if (v.is_element()) common::record::fail(common::errtext::unexpected_start(v.node->name));
        out.assign(v.text);
    }
};
inline constexpr TextOnlyCodec text_only{};

// A declaration of a prefix the writers use: kept as read (the JSON view shows it so), but an
// empty one is written as `fallback`, since `xmlns:p=""` leaves the prefix undeclared and the
// output would not be namespace-well-formed.
struct PrefixDeclCodec : common::record::TextCodec {
    std::string_view fallback;
    void to_text(const std::string& v, std::string& out) const { out.append(v.empty() ? fallback : std::string_view(v)); }
};
// The field of such a declaration, written as `fallback` when absent too.
template <class R>
constexpr auto prefix_declaration(std::string_view key, std::optional<std::string> R::*member, std::string_view fallback) {
    return common::record::field(key, member, PrefixDeclCodec{{}, fallback}).or_default(fallback);
}

// Text wrappers: an element whose only content is one value, held as a record with the single
// required field "$text" so it reads the same directly and when set aside for a base.
template <class T>
struct Flatten {
    T text{};
    static constexpr std::string_view record_name = "Flatten";
    static constexpr auto fields() {
        return std::tuple{common::record::field("$text", &Flatten::text, common::record::flat<T>)};
    }
    bool operator==(const Flatten&) const = default;
};
struct FlattenString {
    std::string text;
    static constexpr std::string_view record_name = "FlattenString";
    static constexpr auto fields() { return std::tuple{common::record::field("$text", &FlattenString::text)}; }
    bool operator==(const FlattenString&) const = default;
};
struct FlattenU64 {
    std::uint64_t text = 0;
    static constexpr std::string_view record_name = "FlattenU64";
    static constexpr auto fields() {
        return std::tuple{common::record::field("$text", &FlattenU64::text, common::record::flat<std::uint64_t>)};
    }
    bool operator==(const FlattenU64&) const = default;
};

// The attribute value reader: numbers and booleans that reach a record either typed or as text
// (fields of embedded bases, the wrappers' text). Use as the codec of such a field:
//     field("@ordered", &R::ordered, flattened_xml_attr<bool>)
template <class T>
inline constexpr common::record::FlatCodec<T> flattened_xml_attr{};

}  // namespace signalling

template <class E>
struct common::record::CodecFor<E, std::enable_if_t<signalling::TextEnum<E>>> {
    using type = signalling::EnumCodec<E>;
};

RECORD_EXTERN(signalling::FlattenString);
RECORD_EXTERN(signalling::FlattenU64);
