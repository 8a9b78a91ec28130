// The record engine: a signalling record is a plain struct plus one static field table, and
// everything else (XML reading, XML writing, JSON writing, JSON reading, the OpenAPI schema) is
// derived from that table. See common/README.md for how to declare a record.
//
//     struct Encryption {
//         std::string algorithm;
//         std::optional<std::uint32_t> size;
//         static constexpr std::string_view record_name = "Encryption";
//         static constexpr auto fields() {
//             using namespace common::record;
//             return std::tuple{
//                 field("tarvo2025:Algorithm", &Encryption::algorithm).alias("Algorithm"),
//                 field("@size", &Encryption::size),
//             };
//         }
//     };
//
// Presence follows the member's type: T is required, std::optional<T> optional, std::vector<T>
// a list (absent when empty). The codec follows the value type unless one is given.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/src/errors_text.hpp"
#include "common/src/json_reader.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record_values.hpp"
#include "common/src/result.hpp"
#include "common/src/xml.hpp"

namespace common::record {

// ---------------------------------------------------------------------------------------------
// Errors: thrown inside the engine, caught once at the document boundary.

struct ReadError {
    std::string message;
};
struct WriteError {
    std::string message;
};
[[noreturn]] inline void fail(std::string message) { throw ReadError{std::move(message)}; }
[[noreturn]] inline void fail_write(std::string message) { throw WriteError{std::move(message)}; }

// ---------------------------------------------------------------------------------------------
// Reading options. The signalling documents use the defaults; the FLUTE FDT reader keeps
// element text untrimmed, forms lists from adjacent runs only, matches `xml:` attributes whole
// and honours xsi:nil.

struct ReadOptions {
    bool trim_text = true;          // element text loses leading/trailing white space
    bool gather_lists = true;       // list items gathered wherever they stand among siblings
    bool xml_prefix_whole = false;  // `xml:lang` presented as "@xml:lang" instead of "@lang"
    bool honour_nil = false;        // an optional element with nil="true"/"1" is absent
    xml::Limits limits;

    // The FLUTE FDT-Instance reading rules.
    static ReadOptions fdt() {
        ReadOptions o;
        o.trim_text = false;
        o.gather_lists = false;
        o.xml_prefix_whole = true;
        o.honour_nil = true;
        return o;
    }
};

// One value as a record hands it to a field: an attribute's text, a text run, or a child
// element. `buffered` marks values set aside for an embedded base: there a child element is a
// structure, never a text.
struct Value {
    enum class Kind : std::uint8_t { Attr, Text, Element };
    Kind kind = Kind::Text;
    bool buffered = false;
    std::string_view text;
    const xml::Node* node = nullptr;
    bool is_element() const { return kind == Kind::Element; }
};

// A name/value set aside for the embedded bases.
struct Entry {
    enum class Kind : std::uint8_t { Attr, Text, Element } kind;
    std::string_view body;  // attribute body, "$text", or element local name
    Value value;
    bool taken = false;
};

class ReadCtx {
public:
    ReadCtx(const xml::Document& d, const ReadOptions& o) : doc(d), opt(o), consumed(d.node_count(), 0) {}
    const xml::Document& doc;
    const ReadOptions& opt;
    std::vector<std::uint8_t> consumed;  // child nodes already taken by a list
    // Entries set aside, as a stack shared by all elements being read: an element's entries
    // are [its start, end) and leave with it, so reading costs no allocation per element.
    // Nested reads may grow it: hold indices into it, never references, across a read.
    std::vector<Entry> aside;
    bool field_optional = false;         // the field being read is optional (for messages)
    const xml::Node* element = nullptr;  // the element being read: where a failure stands
    // The value being read, where a failure of its own stands rather than at its element's start
    // tag: the child element that holds it (or the element of an attribute or text run), and
    // its place in the input (null: unknown).
    const xml::Node* value_element = nullptr;
    const char* value_at = nullptr;

    std::string_view text_run(std::string_view raw) const { return opt.trim_text ? xml::trim(raw) : raw; }
    // The text of a text-only element: its text run, or "" when it has none; a child element
    // inside it fails.
    std::string_view element_text(const xml::Node& el) const {
        std::string_view out;
        for (const xml::Node* ch = doc.first_child(el); ch; ch = doc.next_sibling(*ch)) {
            if (ch->is_element()) fail(errtext::unexpected_start(ch->name));
            out = text_run(ch->text);
        }
        return out;
    }
    // The text of a value in a position that reads text: attribute, text run, or (read
    // directly) a text-only child element. A buffered child element has no text: it fails with
    // the invalid-type text naming `expecting`.
    std::string_view text_of(const Value& v, std::string_view expecting) const {
        if (!v.is_element()) return v.text;
        if (v.buffered) fail(errtext::invalid_type(errtext::unexpected_map, expecting));
        return element_text(*v.node);
    }
    bool nil(const xml::Node& el) const {
        for (auto* a = doc.attrs_begin(el); a != doc.attrs_end(el); ++a) {
            auto c = a->name.find(':');
            if (c != std::string_view::npos && a->name.substr(c + 1) == "nil" && (a->value == "true" || a->value == "1"))
                return true;
        }
        return false;
    }
};

// ---------------------------------------------------------------------------------------------
// XML output.

enum class Pos : std::uint8_t { Attr, Text, Value, Child };
constexpr Pos pos_of(std::string_view key) {
    if (!key.empty() && key[0] == '@') return Pos::Attr;
    if (key == "$text") return Pos::Text;
    if (key == "$value") return Pos::Value;
    return Pos::Child;
}

class XmlOut {
public:
    explicit XmlOut(int indent) : indent_(indent > 0 ? indent : 0) {}
    std::string buf;

    void begin_element(std::string_view name) {
        newline();
        buf.push_back('<');
        buf.append(name);
        ++elements_;
    }
    void attr(std::string_view name, std::string_view value) {
        buf.push_back(' ');
        buf.append(name);
        buf.append("=\"");
        xml::escape_attr(buf, value);
        buf.push_back('"');
    }
    // Closes the start tag; returns a mark for end_element.
    struct Mark {
        std::size_t pos;
        std::size_t elements;
        bool outer_mixed;
    };
    Mark close_start() {
        buf.push_back('>');
        ++level_;
        Mark m{buf.size(), elements_, mixed_};
        return m;
    }
    void end_element(std::string_view name, Mark m) {
        --level_;
        bool was_mixed = mixed_;
        mixed_ = m.outer_mixed;
        if (buf.size() == m.pos) {  // no content: self-closed
            buf.back() = '/';
            buf.push_back('>');
            return;
        }
        if (elements_ != m.elements && !was_mixed) newline();
        buf.append("</");
        buf.append(name);
        buf.push_back('>');
    }
    // Text content. Once an element holds text, nothing more is indented inside it: added
    // white space would change the text.
    void text(std::string_view t) {
        if (t.empty()) return;
        mixed_ = true;
        xml::escape_text(buf, t);
    }
    // A child element holding only a text (self-closed when empty).
    void text_element(std::string_view name, std::string_view t) {
        begin_element(name);
        if (t.empty()) {
            buf.append("/>");
            return;
        }
        buf.push_back('>');
        xml::escape_text(buf, t);
        buf.append("</");
        buf.append(name);
        buf.push_back('>');
    }

private:
    void newline() {
        if (indent_ == 0 || buf.empty() || mixed_) return;
        buf.push_back('\n');
        buf.append(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(level_), ' ');
    }
    int indent_;
    int level_ = 0;
    std::size_t elements_ = 0;
    bool mixed_ = false;  // the element being written holds text
};

// ---------------------------------------------------------------------------------------------
// Type helpers.

template <class T>
struct optional_of {
    static constexpr bool value = false;
};
template <class T>
struct optional_of<std::optional<T>> {
    static constexpr bool value = true;
    using type = T;
};
template <class T>
struct vector_of {
    static constexpr bool value = false;
};
template <class T, class A>
struct vector_of<std::vector<T, A>> {
    static constexpr bool value = true;
    using type = T;
};

enum class Presence : std::uint8_t { Required, Optional, List };

template <class M>
constexpr Presence presence_of() {
    if constexpr (optional_of<M>::value) return Presence::Optional;
    else if constexpr (vector_of<M>::value) return Presence::List;
    else return Presence::Required;
}
template <class M>
struct value_type_of {
    using type = M;
};
template <class T>
struct value_type_of<std::optional<T>> {
    using type = T;
};
template <class T, class A>
struct value_type_of<std::vector<T, A>> {
    using type = T;
};

template <class T>
concept Record = requires {
    T::fields();
    { T::record_name } -> std::convertible_to<std::string_view>;
};

// Codec kinds the engine treats specially.
struct NestedTag {};
struct ChoiceTag {};

// Forward declarations of the record-level operations codecs call.
template <Record R>
void read_element(ReadCtx& c, const xml::Node& el, R& out, bool buffered);
template <Record R>
void write_element(XmlOut& o, std::string_view name, const R& r);
template <Record R>
void write_json_record(JsonWriter& j, const R& r);
class SchemaSet;
template <Record R>
std::string schema_ref(SchemaSet& s);

// ---------------------------------------------------------------------------------------------
// Codecs. A simple codec reads a value from a Value, writes its text, writes its JSON and its
// schema. Every codec is a small (usually empty) object; the field table holds one.

struct TextCodec {
    void read(ReadCtx& c, const Value& v, std::string& out) const { out.assign(c.text_of(v, errtext::expected_string)); }
    void to_text(const std::string& v, std::string& out) const { out.append(v); }
    void write_json(JsonWriter& j, const std::string& v) const { j.value(v); }
    void read_json(const json::Reader& r, const json::Value& v, std::string& out) const { out = r.as_string(v); }
    void schema(JsonWriter& j) const {
        j.begin_object();
        j.field("type", "string");
        j.end_object();
    }
};

template <class T>
constexpr std::string_view int_kind() {
    if constexpr (std::is_same_v<T, unsigned __int128>) return "u128";
    else if constexpr (std::is_same_v<T, __int128>) return "i128";
    else if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "i8";
        else if constexpr (sizeof(T) == 2) return "i16";
        else if constexpr (sizeof(T) == 4) return "i32";
        else return "i64";
    } else {
        if constexpr (sizeof(T) == 1) return "u8";
        else if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else return "u64";
    }
}

template <class T>
void int_schema(JsonWriter& j) {
    j.begin_object();
    j.field("type", "integer");
    if constexpr (sizeof(T) <= 8) {
        static constexpr std::string_view fmts[] = {"int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"};
        int idx = (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3) + (std::is_signed_v<T> ? 0 : 4);
        j.field("format", fmts[idx]);
    }
    if constexpr (!is_signed_int_v<T>) j.field("minimum", 0);
    j.end_object();
}

// Integer in a plain position: the strict decimal form; on failure the invalid-type text
// naming the text and the width ("invalid type: string \"x\", expected u32"). Values set aside
// for a base arrive as text and are no integers there: use FlatInt for those fields.
template <class T>
struct IntCodec {
    void read(ReadCtx& c, const Value& v, T& out) const {
        auto t = c.text_of(v, int_kind<T>());
        if (v.buffered) fail(errtext::invalid_type(errtext::unexpected_string(t), int_kind<T>()));
        auto p = parse_int<T>(t);
        if (!p.ok()) fail(errtext::invalid_type(errtext::unexpected_string(t), int_kind<T>()));
        out = p.value;
    }
    void to_text(const T& v, std::string& out) const { append_int(out, v); }
    void write_json(JsonWriter& j, const T& v) const { j.value(v); }
    void read_json(const json::Reader& r, const json::Value& v, T& out) const { out = r.as_int<T>(v); }
    void schema(JsonWriter& j) const { int_schema<T>(j); }
};

template <class T>
struct FloatCodec {
    static constexpr std::string_view kind = sizeof(T) == 4 ? "f32" : "f64";
    void read(ReadCtx& c, const Value& v, T& out) const {
        auto t = c.text_of(v, kind);
        if (v.buffered) fail(errtext::invalid_type(errtext::unexpected_string(t), kind));
        Parsed<T> p;
        if constexpr (sizeof(T) == 4) p = parse_f32(t);
        else p = parse_f64(t);
        if (!p.ok()) fail(errtext::invalid_type(errtext::unexpected_string(t), kind));
        out = p.value;
    }
    void to_text(const T& v, std::string& out) const {
        if constexpr (sizeof(T) == 4) append_f32(out, v);
        else append_f64(out, v);
    }
    void write_json(JsonWriter& j, const T& v) const { j.value(v); }
    void read_json(const json::Reader& r, const json::Value& v, T& out) const {
        if constexpr (sizeof(T) == 4) out = r.as_f32(v);
        else out = r.as_f64(v);
    }
    void schema(JsonWriter& j) const {
        j.begin_object();
        j.field("type", "number");
        j.field("format", sizeof(T) == 4 ? "float" : "double");
        j.end_object();
    }
};

struct BoolCodec {
    void read(ReadCtx& c, const Value& v, bool& out) const {
        auto t = c.text_of(v, errtext::expected_bool);
        if (v.buffered) fail(errtext::invalid_type(errtext::unexpected_string(t), errtext::expected_bool));
        auto b = parse_bool_text(t);
        if (!b) fail(errtext::invalid_type(errtext::unexpected_string(t), errtext::expected_bool));
        out = *b;
    }
    void to_text(const bool& v, std::string& out) const { out.append(v ? "true" : "false"); }
    void write_json(JsonWriter& j, const bool& v) const { j.value(v); }
    void read_json(const json::Reader& r, const json::Value& v, bool& out) const { out = r.as_bool(v); }
    void schema(JsonWriter& j) const {
        j.begin_object();
        j.field("type", "boolean");
        j.end_object();
    }
};

// The attribute value reader (`flattened_xml_attr`): a value that is text (attribute, text
// run, set aside or not) is parsed by the type's text form with its own messages; a child
// element is a structure and matches neither alternative.
template <class T>
struct FlatCodec {
    void read(ReadCtx&, const Value& v, T& out) const {
        if (v.is_element()) fail(std::string(errtext::untagged_type_or_string));
        out = parse(v.text);
    }
    static T parse(std::string_view t) {
        if constexpr (std::is_same_v<T, bool>) {
            auto b = parse_bool_text(t);
            if (!b) fail(errtext::bool_invalid(t));
            return *b;
        } else if constexpr (std::is_same_v<T, float>) {
            auto p = parse_f32(t);
            if (!p.ok()) fail(std::string(p.error));
            return p.value;
        } else if constexpr (std::is_same_v<T, double>) {
            auto p = parse_f64(t);
            if (!p.ok()) fail(std::string(p.error));
            return p.value;
        } else if constexpr (std::is_same_v<T, char32_t>) {
            auto p = parse_char(t);
            if (!p.ok()) fail(std::string(p.error));
            return p.value;
        } else {
            auto p = parse_int<T>(t);
            if (!p.ok()) fail(std::string(p.error));
            return p.value;
        }
    }
    void to_text(const T& v, std::string& out) const {
        if constexpr (std::is_same_v<T, bool>) BoolCodec{}.to_text(v, out);
        else if constexpr (std::is_floating_point_v<T>) FloatCodec<T>{}.to_text(v, out);
        else if constexpr (std::is_same_v<T, char32_t>) {
            std::string s;
            auto cp = static_cast<std::uint32_t>(v);
            if (cp < 0x80) s.push_back(static_cast<char>(cp));
            else if (cp < 0x800) { s.push_back(static_cast<char>(0xC0 | (cp >> 6))); s.push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
            else if (cp < 0x10000) { s.push_back(static_cast<char>(0xE0 | (cp >> 12))); s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))); s.push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
            else { s.push_back(static_cast<char>(0xF0 | (cp >> 18))); s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F))); s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F))); s.push_back(static_cast<char>(0x80 | (cp & 0x3F))); }
            out += s;
        } else append_int(out, v);
    }
    void write_json(JsonWriter& j, const T& v) const {
        if constexpr (std::is_same_v<T, char32_t>) {
            std::string s;
            to_text(v, s);
            j.value(s);
        } else {
            j.value(v);
        }
    }
    // Either alternative: the typed value itself, or a text in the type's text form.
    void read_json(const json::Reader& r, const json::Value& v, T& out) const {
        if (v.is_string()) {
            try {
                out = parse(v.text);
            } catch (const ReadError& e) {
                r.fail_at_value_end(v, e.message);
            }
            return;
        }
        bool typed = false;
        if constexpr (std::is_same_v<T, bool>) typed = v.is_bool();
        else if constexpr (std::is_floating_point_v<T>) typed = v.is_number();
        else if constexpr (!std::is_same_v<T, char32_t>) typed = v.is_number() && v.is_integer_text();
        if (typed) {
            try {
                if constexpr (std::is_same_v<T, bool>) out = r.as_bool(v);
                else if constexpr (std::is_same_v<T, float>) out = r.as_f32(v);
                else if constexpr (std::is_same_v<T, double>) out = r.as_f64(v);
                else if constexpr (!std::is_same_v<T, char32_t>) out = r.as_int<T>(v);
                return;
            } catch (const json::ReadFailure&) {
            }
        }
        r.fail_at_value_end(v, errtext::untagged_type_or_string);
    }
    void schema(JsonWriter& j) const {
        if constexpr (std::is_same_v<T, bool>) BoolCodec{}.schema(j);
        else if constexpr (std::is_floating_point_v<T>) FloatCodec<T>{}.schema(j);
        else if constexpr (std::is_same_v<T, char32_t>) TextCodec{}.schema(j);
        else int_schema<T>(j);
    }
};

// A record held in a child element (or, set aside, in a structure).
template <Record R>
struct NestedCodec : NestedTag {
    void read(ReadCtx& c, const Value& v, R& out) const {
        if (!v.is_element()) fail(errtext::invalid_type(errtext::unexpected_string(v.text), errtext::expected_struct(R::record_name)));
        read_element(c, *v.node, out, v.buffered);
    }
    void write_json(JsonWriter& j, const R& v) const { write_json_record(j, v); }
    void read_json(const json::Reader& r, const json::Value& v, R& out) const;
    void schema(JsonWriter& j) const;
};

// An alternative or field without a value (std::monostate): its element's content is skipped;
// written as an empty element, and as null in JSON.
struct UnitCodec {
    void read(ReadCtx&, const Value&, std::monostate&) const {}
    void to_text(const std::monostate&, std::string&) const {}
    void write_json(JsonWriter& j, const std::monostate&) const { j.null(); }
    void read_json(const json::Reader&, const json::Value&, std::monostate&) const {}
    void schema(JsonWriter& j) const {
        j.begin_object();
        j.field("type", "null");
        j.end_object();
    }
};

// ---------------------------------------------------------------------------------------------
// Default codec by value type. Extend by specialising `CodecFor` (the signalling layer does so
// for its enumerations, durations and date-times).

template <class T>
inline constexpr bool no_codec_v = false;
template <class T, class = void>
struct CodecFor {
    static_assert(no_codec_v<T>,
                  "no codec for this value type: pass one to field(key, member, codec) or specialise common::record::CodecFor");
};
template <>
struct CodecFor<std::string> {
    using type = TextCodec;
};
template <>
struct CodecFor<bool> {
    using type = BoolCodec;
};
template <>
struct CodecFor<std::monostate> {
    using type = UnitCodec;
};
template <>
struct CodecFor<float> {
    using type = FloatCodec<float>;
};
template <>
struct CodecFor<double> {
    using type = FloatCodec<double>;
};
template <class T>
struct CodecFor<T, std::enable_if_t<is_int_v<T>>> {
    using type = IntCodec<T>;
};
template <class T>
struct CodecFor<T, std::enable_if_t<Record<T>>> {
    using type = NestedCodec<T>;
};
template <class T>
using codec_for_t = typename CodecFor<T>::type;

// Named codec instances for field declarations.
inline constexpr TextCodec text{};
template <class T>
inline constexpr FlatCodec<T> flat{};

// ---------------------------------------------------------------------------------------------
// Choices: a std::variant whose alternatives stand for element types, chosen by the element's
// local name (or "$text" for text). Declare it in a "$value" field (wrap it in a record with a
// "$value" field where the schema puts the choice inside an element of its own).

struct NoDefault {};

template <class C>
struct Alt {
    std::string_view key;
    std::array<std::string_view, 6> aliases{};
    std::uint8_t alias_count = 0;
    C codec{};
    constexpr Alt alias(std::string_view a) const {
        Alt x = *this;
        x.aliases[x.alias_count++] = a;
        return x;
    }
    constexpr bool matches(std::string_view n) const {
        if (n == key) return true;
        for (std::uint8_t i = 0; i < alias_count; ++i)
            if (aliases[i] == n) return true;
        return false;
    }
};
struct AutoCodec {};  // the alternative's codec follows its value type
constexpr Alt<AutoCodec> alt(std::string_view key) { return Alt<AutoCodec>{key}; }
template <class C>
constexpr Alt<C> alt(std::string_view key, C codec) {
    Alt<C> a{key};
    a.codec = codec;
    return a;
}

template <class V, class... A>
struct ChoiceCodec : ChoiceTag {
    std::tuple<A...> alts;
    // Names in the order the unknown-variant message lists them (primary then aliases, per
    // alternative, unless `order` is given).
    std::array<std::string_view, 16> order{};
    std::uint8_t order_count = 0;

    template <std::size_t I>
    static constexpr auto codec_of(const std::tuple<A...>& t) {
        using Alt_t = std::tuple_element_t<I, std::tuple<A...>>;
        using Val = std::variant_alternative_t<I, V>;
        if constexpr (std::is_same_v<decltype(Alt_t{}.codec), AutoCodec>) {
            if constexpr (optional_of<Val>::value) return codec_for_t<typename optional_of<Val>::type>{};
            else return codec_for_t<Val>{};
        } else {
            return std::get<I>(t).codec;
        }
    }

    constexpr ChoiceCodec with_order(std::initializer_list<std::string_view> names) const {
        ChoiceCodec c = *this;
        c.order_count = 0;
        for (auto n : names) c.order[c.order_count++] = n;
        return c;
    }

    std::vector<std::string_view> expected() const {
        std::vector<std::string_view> out;
        if (order_count) {
            for (std::uint8_t i = 0; i < order_count; ++i) out.push_back(order[i]);
            return out;
        }
        std::apply([&](const auto&... a) {
            (([&] {
                 out.push_back(a.key);
                 for (std::uint8_t i = 0; i < a.alias_count; ++i) out.push_back(a.aliases[i]);
             }()),
             ...);
        }, alts);
        return out;
    }

    template <std::size_t I = 0>
    int find(std::string_view name) const {
        if constexpr (I == sizeof...(A)) return -1;
        else {
            if (std::get<I>(alts).matches(name)) return static_cast<int>(I);
            return find<I + 1>(name);
        }
    }

    template <std::size_t I = 0>
    void read_alt(ReadCtx& c, const Value& v, V& out, std::size_t idx) const {
        if constexpr (I < sizeof...(A)) {
            if (idx != I) return read_alt<I + 1>(c, v, out, idx);
            using Val = std::variant_alternative_t<I, V>;
            auto& slot = out.template emplace<I>();
            auto codec = codec_of<I>(alts);
            if constexpr (optional_of<Val>::value) {
                if (v.is_element() && c.opt.honour_nil && c.nil(*v.node)) return;
                codec.read(c, v, slot.emplace());
            } else {
                codec.read(c, v, slot);
            }
        }
    }

    void read(ReadCtx& c, const Value& v, V& out) const {
        std::string_view name = v.is_element() ? v.node->local() : std::string_view("$text");
        int idx = find(name);
        if (idx < 0) fail(errtext::unknown_variant(name, expected()));
        read_alt(c, v, out, static_cast<std::size_t>(idx));
    }

    template <class F>
    void with_current(const V& v, F&& f) const {
        with_current_impl<0>(v, f);
    }
    template <std::size_t I, class F>
    void with_current_impl(const V& v, F& f) const {
        if constexpr (I < sizeof...(A)) {
            if (v.index() != I) return with_current_impl<I + 1>(v, f);
            f(std::get<I>(alts).key, codec_of<I>(alts), std::get<I>(v));
        }
    }

    void write_json(JsonWriter& j, const V& v) const;
    void read_json(const json::Reader& r, const json::Value& v, V& out) const;
    void schema(JsonWriter& j) const;
};

template <class V, class... A>
constexpr ChoiceCodec<V, A...> choice(A... alts) {
    ChoiceCodec<V, A...> c;
    c.alts = std::tuple<A...>(alts...);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Field declarations.

template <class R, class M, class C, class D = NoDefault>
struct Field {
    using record_type = R;
    using member_type = M;
    using value_type = typename value_type_of<M>::type;
    using codec_type = C;
    using default_type = D;
    static constexpr Presence presence = presence_of<M>();

    std::string_view key;
    M R::*member;
    C codec{};
    D def{};
    std::array<std::string_view, 8> aliases{};
    std::uint8_t alias_count = 0;
    bool is_base = false;
    bool null_if_absent = false;   // JSON: an absent optional value is written as null
    bool empty_list_shown = false; // JSON: an empty list is written as []
    bool list_required = false;    // a list that must hold an item ("missing field `k`")
    bool default_on_read = false;  // optional member: the default fills it on reading only
    bool names_only = false;       // "$value": takes only the elements its names list

    static constexpr bool has_default = !std::is_same_v<D, NoDefault>;

    constexpr Field alias(std::string_view a) const {
        Field f = *this;
        f.aliases[f.alias_count++] = a;
        return f;
    }
    // Optional member: written (JSON and XML) with this value when absent.
    // Required member: takes this value when the document does not give it.
    template <class V>
    constexpr Field<R, M, C, V> or_default(V v) const {
        Field<R, M, C, V> f{key, member, codec, v, aliases, alias_count, is_base, null_if_absent, empty_list_shown, list_required};
        return f;
    }
    // Optional member: takes this value when the document does not give it, so a record that
    // was read holds it and writes it back; a record built without it writes nothing.
    template <class V>
    constexpr Field<R, M, C, V> read_default(V v) const {
        static_assert(presence == Presence::Optional, "read_default() is for optional members; use or_default()");
        auto f = or_default(v);
        f.default_on_read = true;
        return f;
    }
    constexpr Field null_when_absent() const {
        Field f = *this;
        f.null_if_absent = true;
        return f;
    }
    constexpr Field show_empty_list() const {
        Field f = *this;
        f.empty_list_shown = true;
        return f;
    }
    // A list that the document must give (at least one item); checked in declaration order with
    // the required fields.
    constexpr Field required() const {
        static_assert(presence == Presence::List, "required() is for list fields; a plain member is already required");
        Field f = *this;
        f.list_required = true;
        return f;
    }
    // A "$value" field that takes only the elements its names list (its choice's alternatives,
    // given as aliases), a list gathering them in document order whatever their name; other
    // children and text are skipped as in any record. Apply last.
    constexpr Field by_names() const {
        Field f = *this;
        f.names_only = true;
        return f;
    }
    value_type default_value() const {
        if constexpr (has_default) return value_type(def);
        else return value_type{};
    }
};

template <class R, class M>
constexpr auto field(std::string_view key, M R::*member) {
    using V = typename value_type_of<M>::type;
    return Field<R, M, codec_for_t<V>>{key, member};
}
template <class R, class M, class C>
constexpr auto field(std::string_view key, M R::*member, C codec) {
    return Field<R, M, C>{key, member, codec};
}
// An embedded base: a record whose fields stand directly in this record's element.
template <class R, class B>
constexpr auto base(B R::*member) {
    Field<R, B, NestedCodec<B>> f{"", member};
    f.is_base = true;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Per-record tables, built once from the field tuple.

template <Record R>
const auto& fields_of() {
    static const auto t = R::fields();
    return t;
}
template <Record R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(R::fields())>>;

template <class Tuple, class F, std::size_t... I>
void visit_at_impl(const Tuple& t, std::size_t i, F& f, std::index_sequence<I...>) {
    ((i == I ? (void)f(std::get<I>(t)) : (void)0), ...);
}
template <class Tuple, class F>
void visit_at(const Tuple& t, std::size_t i, F&& f) {
    visit_at_impl(t, i, f, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}
template <class Tuple, class F>
void for_each_field(const Tuple& t, F&& f) {
    std::apply([&](const auto&... x) { (f(x), ...); }, t);
}

struct FieldMeta {
    std::string_view key;
    Presence presence = Presence::Required;
    bool is_base = false;
    bool has_default = false;
};

template <Record R>
struct RecordTable {
    static constexpr std::size_t N = field_count<R>;
    struct Name {
        std::string_view name;
        std::uint16_t field;
        std::uint32_t key;       // name_key(name): most mismatches fail on it alone
        std::uint32_t attr_key;  // name_key(body) for "@body", else 0 (no body has key 0)
    };
    // Length, first and last byte: cheap to compare, and rarely equal for different names.
    static constexpr std::uint32_t name_key(std::string_view n) {
        if (n.empty()) return 0;
        return static_cast<std::uint32_t>(n.size() & 0xFF) | (static_cast<std::uint32_t>(static_cast<unsigned char>(n.front())) << 8) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(n.back())) << 16) | (n.size() > 0xFF ? 0x1000000u : 0u);
    }
    static Name make_name(std::string_view n, std::size_t field) {
        std::uint32_t ak = n.size() > 1 && n[0] == '@' ? name_key(n.substr(1)) : 0;
        return Name{n, static_cast<std::uint16_t>(field), name_key(n), ak};
    }
    std::vector<Name> names;
    std::array<FieldMeta, N> meta{};
    int value_field = -1;
    int text_field = -1;
    bool has_base = false;

    RecordTable() {
        std::size_t i = 0;
        for_each_field(fields_of<R>(), [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            meta[i] = FieldMeta{f.key, F::presence, f.is_base, F::has_default};
            if (f.is_base) {
                has_base = true;
            } else {
                names.push_back(make_name(f.key, i));
                for (std::uint8_t a = 0; a < f.alias_count; ++a) {
                    names.push_back(make_name(f.aliases[a], i));
                    // "$text" as an alias: the element's text also fills this field (text
                    // content spelled as a child element elsewhere, or a "$value" read from
                    // entries set aside, where text does not go to "$value").
                    if (f.aliases[a] == "$text") text_field = static_cast<int>(i);
                }
                if (f.key == "$value" && !f.names_only) value_field = static_cast<int>(i);
                if (f.key == "$text") text_field = static_cast<int>(i);
            }
            ++i;
        });
    }
    static const RecordTable& get() {
        static const RecordTable t;
        return t;
    }
    // `body` of an attribute: its local name (or whole name for namespace declarations).
    int find_attr(std::string_view body) const {
        const auto k = name_key(body);
        if (k == 0) return -1;
        for (const auto& n : names)
            if (n.attr_key == k && n.name.substr(1) == body) return n.field;
        return -1;
    }
    int find(std::string_view name) const {
        const auto k = name_key(name);
        for (const auto& n : names)
            if (n.key == k && n.name == name) return n.field;
        return -1;
    }
};

// The name under which an attribute is presented, without its "@".
inline std::string_view attr_body(std::string_view qname, const ReadOptions& opt) {
    if (!qname.empty() && qname[0] == 'x') {
        if (qname == "xmlns" || qname.starts_with("xmlns:")) return qname;
        if (opt.xml_prefix_whole && qname.starts_with("xml:")) return qname;
    }
    return xml::local_name(qname);
}

// ---------------------------------------------------------------------------------------------
// Reading.

namespace detail {

// Reads one value with its codec, noting where the value stands while it is read, so that a
// failure names the element and line of the value rather than of its parent's start tag.
template <class Codec, class T>
void read_value(ReadCtx& c, const Codec& codec, const Value& v, T& out) {
    const xml::Node* outer_element = c.value_element;
    const char* outer_at = c.value_at;
    if (v.is_element() && v.node != nullptr) {
        c.value_element = v.node;
        c.value_at = v.node->name.data();
    } else {
        c.value_element = c.element;
        c.value_at = v.text.empty() ? nullptr : v.text.data();
    }
    codec.read(c, v, out);
    c.value_element = outer_element;
    c.value_at = outer_at;
}

template <class F, class R>
void read_one(ReadCtx& c, const F& f, const Value& v, R& out) {
    auto& m = out.*(f.member);
    if constexpr (F::presence == Presence::Optional) {
        if (v.is_element() && c.opt.honour_nil && c.nil(*v.node)) return;
        c.field_optional = true;
        read_value(c, f.codec, v, m.emplace());
    } else {
        c.field_optional = false;
        read_value(c, f.codec, v, m);
    }
}

// Room for `n` items about to be read, at most 16 MB of it: a hostile document whose first item
// fails must not cost much more than its own size.
template <class L>
void reserve_items(L& list, std::size_t n) {
    constexpr std::size_t per_item = sizeof(typename L::value_type);
    constexpr std::size_t cap = per_item >= (std::size_t{16} << 20) ? 1 : (std::size_t{16} << 20) / per_item;
    list.reserve(n < cap ? n : cap);
}

// List items given by one attribute value or text run: its space-separated pieces.
template <class F, class R>
void read_list_from_text(ReadCtx& c, const F& f, const Value& v, R& out) {
    auto& list = out.*(f.member);
    SpaceSplitter words{v.text};
    if (list.empty()) reserve_items(list, words.count());
    Value piece = v;
    while (words.next(piece.text)) {
        c.field_optional = false;
        read_value(c, f.codec, piece, list.emplace_back());
    }
}

// Delivers a value from the element's own content (attributes, children) to field `f`.
template <Record R, class F>
void deliver_direct(ReadCtx& c, const xml::Node& el, const F& f, const Value& v, R& out, bool& seen, bool value_list,
                    const RecordTable<R>& tb) {
    if (seen) fail(errtext::duplicate_field(f.key));
    seen = true;
    if constexpr (F::presence == Presence::List) {
        auto& list = out.*(f.member);
        if (!v.is_element() && !value_list) return read_list_from_text(c, f, v, out);
        const auto& doc = c.doc;
        if (!value_list && list.empty()) {
            // Room for the later siblings of the same name: records are large and regrowth
            // moves every item read so far.
            // Only the run of adjacent items: a walk over every later sibling would cost more.
            std::size_t n = 1;
            const auto name = v.node->name;
            for (const xml::Node* ch = doc.next_sibling(*v.node); ch; ch = doc.next_sibling(*ch)) {
                if (ch->is_text()) continue;
                if (ch->name.size() != name.size() || ch->name != name) break;
                ++n;
            }
            reserve_items(list, n);
        }
        c.field_optional = false;
        read_value(c, f.codec, v, list.emplace_back());
        if (v.node) c.consumed[doc.index_of(*v.node)] = 1;
        if (value_list) {
            // Every later child that no other field names, and every text run.
            for (const xml::Node* ch = doc.first_child(el); ch; ch = doc.next_sibling(*ch)) {
                if (c.consumed[doc.index_of(*ch)]) continue;
                if (ch->is_text()) {
                    Value tv{Value::Kind::Text, v.buffered, c.text_run(ch->text), ch};
                    c.consumed[doc.index_of(*ch)] = 1;
                    read_value(c, f.codec, tv, list.emplace_back());
                } else if (tb.find(ch->local()) < 0) {
                    c.consumed[doc.index_of(*ch)] = 1;
                    read_value(c, f.codec, Value{Value::Kind::Element, v.buffered, {}, ch}, list.emplace_back());
                }
            }
            return;
        }
        const xml::Node* start = v.node;
        const int self = f.names_only ? tb.find(f.key) : -1;
        for (const xml::Node* ch = doc.next_sibling(*start); ch; ch = doc.next_sibling(*ch)) {
            auto idx = doc.index_of(*ch);
            if (c.consumed[idx]) continue;
            if (ch->is_text()) {
                if (!c.opt.gather_lists || f.names_only) continue;
                c.consumed[idx] = 1;
                read_value(c, f.codec, Value{Value::Kind::Text, v.buffered, c.text_run(ch->text), ch}, list.emplace_back());
                continue;
            }
            if (ch->name == start->name || (self >= 0 && tb.find(ch->local()) == self)) {
                c.consumed[idx] = 1;
                read_value(c, f.codec, Value{Value::Kind::Element, v.buffered, {}, ch}, list.emplace_back());
            } else if (!c.opt.gather_lists) {
                break;
            }
        }
    } else {
        read_one(c, f, v, out);
    }
}

// An element's entries in ReadCtx::aside; they leave the stack with the element, failure or not.
struct AsideRange {
    std::size_t begin, end;
};
struct AsideScope {
    ReadCtx& c;
    std::size_t start;
    AsideScope(ReadCtx& ctx) : c(ctx), start(ctx.aside.size()) {}
    AsideScope(const AsideScope&) = delete;
    AsideScope& operator=(const AsideScope&) = delete;
    ~AsideScope() { c.aside.erase(c.aside.begin() + static_cast<std::ptrdiff_t>(start), c.aside.end()); }
    AsideRange range() const { return AsideRange{start, c.aside.size()}; }
};

template <Record R>
void finish(ReadCtx& c, R& out, const std::array<bool, field_count<R>>& seen, const AsideRange* aside);

template <Record R>
void read_entries(ReadCtx& c, AsideRange entries, R& out);

}  // namespace detail

template <Record R>
void read_element(ReadCtx& c, const xml::Node& el, R& out, bool buffered) {
    const auto& tb = RecordTable<R>::get();
    const auto& fs = fields_of<R>();
    std::array<bool, field_count<R>> seen{};
    detail::AsideScope aside(c);
    const auto& doc = c.doc;
    const bool route_value = tb.value_field >= 0 && !tb.has_base && !buffered;
    const xml::Node* outer = c.element;  // left pointing at `el` when a failure unwinds
    c.element = &el;

    for (auto* a = doc.attrs_begin(el); a != doc.attrs_end(el); ++a) {
        auto body = attr_body(a->name, c.opt);
        int i = tb.find_attr(body);
        Value v{Value::Kind::Attr, buffered, a->value, nullptr};
        if (i < 0) {
            if (tb.has_base) c.aside.push_back(Entry{Entry::Kind::Attr, body, v});
            continue;
        }
        visit_at(fs, static_cast<std::size_t>(i), [&](const auto& f) {
            detail::deliver_direct(c, el, f, v, out, seen[static_cast<std::size_t>(i)], false, tb);
        });
    }
    for (const xml::Node* ch = doc.first_child(el); ch; ch = doc.next_sibling(*ch)) {
        if (c.consumed[doc.index_of(*ch)]) continue;
        int i;
        Value v;
        std::string_view body;
        bool to_value = false;
        if (ch->is_text()) {
            v = Value{Value::Kind::Text, buffered, c.text_run(ch->text), ch};
            body = "$text";
            if (route_value) {
                i = tb.value_field;
                to_value = true;
            } else {
                i = tb.text_field;
            }
        } else {
            v = Value{Value::Kind::Element, buffered, {}, ch};
            body = ch->local();
            i = tb.find(body);
            if (i < 0 && route_value) {
                i = tb.value_field;
                to_value = true;
            }
        }
        if (i < 0) {
            if (tb.has_base)
                c.aside.push_back(Entry{ch->is_text() ? Entry::Kind::Text : Entry::Kind::Element, body, v});
            continue;
        }
        visit_at(fs, static_cast<std::size_t>(i), [&](const auto& f) {
            detail::deliver_direct(c, el, f, v, out, seen[static_cast<std::size_t>(i)], to_value, tb);
        });
    }
    const auto range = aside.range();
    detail::finish(c, out, seen, tb.has_base ? &range : nullptr);
    c.element = outer;
}

namespace detail {

template <Record R>
void finish(ReadCtx& c, R& out, const std::array<bool, field_count<R>>& seen, const AsideRange* aside) {
    const auto& fs = fields_of<R>();
    std::size_t i = 0;
    for_each_field(fs, [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if (!f.is_base && !seen[i]) {
            if constexpr (F::presence == Presence::Required) {
                if constexpr (F::has_default) out.*(f.member) = f.default_value();
                else fail(errtext::missing_field(f.key));
            } else if constexpr (F::presence == Presence::List) {
                if (f.list_required) fail(errtext::missing_field(f.key));
            } else if constexpr (F::has_default) {
                if (f.default_on_read) out.*(f.member) = f.default_value();
            }
        }
        ++i;
    });
    if (!aside) return;
    for_each_field(fs, [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_base_of_v<NestedTag, typename F::codec_type> && F::presence == Presence::Required) {
            if (f.is_base) {
                using B = typename std::decay_t<decltype(f)>::value_type;
                read_entries<B>(c, *aside, out.*(f.member));
            }
        }
    });
}

// Reads a base from the entries its host set aside: it takes the names it declares, in their
// order, and leaves the rest for the next base.
template <Record R>
void read_entries(ReadCtx& c, AsideRange entries, R& out) {
    const auto& tb = RecordTable<R>::get();
    const auto& fs = fields_of<R>();
    std::array<bool, field_count<R>> seen{};
    for (std::size_t e = entries.begin; e < entries.end; ++e) {
        auto& en = c.aside[e];  // reads below may grow the stack: not used after them
        if (en.taken) continue;
        int i = en.kind == Entry::Kind::Attr ? tb.find_attr(en.body) : tb.find(en.body);
        if (i < 0) continue;
        en.taken = true;
        Value v = en.value;
        v.buffered = true;
        visit_at(fs, static_cast<std::size_t>(i), [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            auto& s = seen[static_cast<std::size_t>(i)];
            if (s) fail(errtext::duplicate_field(f.key));
            s = true;
            if constexpr (F::presence == Presence::List) {
                auto& list = out.*(f.member);
                if (!v.is_element()) {
                    read_list_from_text(c, f, v, out);
                } else {
                    c.field_optional = false;
                    read_value(c, f.codec, v, list.emplace_back());
                }
                // The items of a list stand under any of its names, in document order.
                for (std::size_t k = e + 1; k < entries.end; ++k) {
                    auto& more = c.aside[k];
                    if (more.taken || !more.value.is_element() || tb.find(more.body) != i) continue;
                    more.taken = true;
                    Value mv = more.value;
                    mv.buffered = true;
                    read_value(c, f.codec, mv, list.emplace_back());
                }
            } else {
                read_one(c, f, v, out);
            }
        });
    }
    finish(c, out, seen, tb.has_base ? &entries : nullptr);
}

}  // namespace detail

// Where a read failed: the element at fault (its name as written: the one holding the value
// that did not read, or the element being read) and the line of the value, or of the element's
// start tag (1-based). A document without a root element has only a line. The tokenizer's own
// errors name their line themselves.
struct ReadWhere {
    std::string element;
    std::size_t line = 0;
};

namespace detail {

// The 1-based line of `at` in `text`, or 0 when `at` is not in it.
inline std::size_t line_of(std::string_view text, const char* at) {
    if (at == nullptr || at < text.data() || at > text.data() + text.size()) return 0;
    const std::string_view before = text.substr(0, static_cast<std::size_t>(at - text.data()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

// Why a document without a root element did not read, in plain words, and its line: the empty
// text, text where the root should begin (JSON, say, where XML is expected), or only comments.
inline IoError no_root(const xml::Document& doc, std::string_view text, bool trim, ReadWhere* where) {
    std::size_t line = 1;
    std::string why;
    if (doc.leading_text()) {
        const std::string_view t = trim ? xml::trim(*doc.leading_text()) : *doc.leading_text();
        if (const std::size_t l = line_of(text, t.data()); l != 0) line = l;
        std::string_view start = t.substr(0, 40);
        while (!start.empty() && start.size() < t.size() && (static_cast<unsigned char>(t[start.size()]) & 0xC0) == 0x80) {
            start.remove_suffix(1);  // whole characters only
        }
        why = errtext::not_xml(start.size() < t.size() ? std::string(start) + "…" : std::string(start));
    } else if (xml::trim(text).empty()) {
        why = std::string(errtext::document_empty);
    } else {
        line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        why = std::string(errtext::no_root_element);
    }
    if (where) {
        where->element.clear();
        where->line = line;
    }
    return IoError::other(std::move(why));
}

}  // namespace detail

// Reads one document into the root record R. The root element's own name is not checked. On a
// failure inside the root, `where` (when given) tells the element being read.
template <Record R>
Result<R> read_xml(std::string_view text, const ReadOptions& opt = {}, ReadWhere* where = nullptr) {
    xml::ScratchDocument doc;
    if (auto p = doc.parse(text, opt.limits); !p.ok()) return IoError::other(p.error().message);
    try {
        if (!doc->has_root()) return detail::no_root(*doc, text, opt.trim_text, where);
        R out{};
        ReadCtx c(*doc, opt);
        try {
            read_element(c, doc->root(), out, false);
        } catch (const ReadError&) {
            // The value being read when it failed, else the element: names and most values are
            // views into the input, whose place gives the line.
            const xml::Node* at_fault = c.value_element ? c.value_element : c.element;
            const std::string_view name = at_fault ? at_fault->name : std::string_view();
            std::size_t line = c.value_element ? detail::line_of(text, c.value_at) : 0;
            if (line == 0 && !name.empty()) line = detail::line_of(text, name.data());
            if (where && !name.empty() && line != 0) {
                where->element.assign(name);
                where->line = line;
            }
            throw;
        }
        return out;
    } catch (const ReadError& e) {
        return IoError::other(e.message);
    } catch (const std::bad_alloc&) {
        return IoError(IoErrorKind::OutOfMemory, "out of memory while reading the document");
    }
}

template <Record R>
Result<R> read_xml(std::span<const std::uint8_t> bytes, const ReadOptions& opt = {}, ReadWhere* where = nullptr) {
    return read_xml<R>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), opt, where);
}

// ---------------------------------------------------------------------------------------------
// XML writing.

namespace detail {

template <class C>
constexpr bool is_nested_v = std::is_base_of_v<NestedTag, C>;
template <class C>
constexpr bool is_choice_v = std::is_base_of_v<ChoiceTag, C>;

template <class C, class T>
void write_value(XmlOut& o, Pos pos, std::string_view key, const C& codec, const T& v);

template <class C, class T>
void write_choice(XmlOut& o, Pos pos, std::string_view key, const C& codec, const T& v) {
    if (pos == Pos::Attr || pos == Pos::Text) {
        codec.with_current(v, [&](std::string_view alt_key, const auto& alt_codec, const auto& alt_val) {
            using AC = std::decay_t<decltype(alt_codec)>;
            if constexpr (is_nested_v<AC> || is_choice_v<AC>) {
                (void)alt_val;
                fail_write(pos == Pos::Attr ? errtext::cannot_attr(alt_key) : errtext::cannot_text(alt_key));
            } else if constexpr (optional_of<std::decay_t<decltype(alt_val)>>::value) {
                if (alt_val) write_value(o, pos, key, alt_codec, *alt_val);
            } else {
                write_value(o, pos, key, alt_codec, alt_val);
            }
        });
        return;
    }
    XmlOut::Mark m{};
    if (pos == Pos::Child) {
        o.begin_element(key);
        m = o.close_start();
    }
    codec.with_current(v, [&](std::string_view alt_key, const auto& alt_codec, const auto& alt_val) {
        using AV = std::decay_t<decltype(alt_val)>;
        if constexpr (optional_of<AV>::value) {
            if (alt_val) write_value(o, alt_key == "$text" ? Pos::Text : Pos::Child, alt_key, alt_codec, *alt_val);
            else o.text_element(alt_key, {});
        } else {
            write_value(o, alt_key == "$text" ? Pos::Text : Pos::Child, alt_key, alt_codec, alt_val);
        }
    });
    if (pos == Pos::Child) o.end_element(key, m);
}

template <class C, class T>
void write_value(XmlOut& o, Pos pos, std::string_view key, const C& codec, const T& v) {
    if constexpr (is_nested_v<C>) {
        switch (pos) {
            case Pos::Attr: fail_write(errtext::cannot_attr(T::record_name));
            case Pos::Text: fail_write(errtext::cannot_text(T::record_name));
            case Pos::Value: fail_write(errtext::cannot_value(T::record_name));
            case Pos::Child: write_element(o, key, v); return;
        }
    } else if constexpr (is_choice_v<C>) {
        write_choice(o, pos, key, codec, v);
    } else {
        std::string t;
        codec.to_text(v, t);
        switch (pos) {
            case Pos::Attr: o.attr(key.substr(1), t); return;
            case Pos::Text:
            case Pos::Value: o.text(t); return;
            case Pos::Child: o.text_element(key, t); return;
        }
    }
}

template <class R, class F>
void write_field(XmlOut& o, const F& f, const R& r, bool attrs) {
    using C = typename F::codec_type;
    if (f.is_base) {
        if constexpr (is_nested_v<C> && F::presence == Presence::Required) {
            using B = typename F::value_type;
            const auto& b = r.*(f.member);
            for_each_field(fields_of<B>(), [&](const auto& bf) { write_field(o, bf, b, attrs); });
        }
        return;
    }
    Pos pos = pos_of(f.key);
    if ((pos == Pos::Attr) != attrs) return;
    const auto& m = r.*(f.member);
    if constexpr (F::presence == Presence::Optional) {
        if (m) write_value(o, pos, f.key, f.codec, *m);
        else if constexpr (F::has_default) {
            if (!f.default_on_read) write_value(o, pos, f.key, f.codec, f.default_value());
        }
    } else if constexpr (F::presence == Presence::List) {
        if (m.empty()) return;
        if (pos == Pos::Attr) {
            if constexpr (is_nested_v<C> || is_choice_v<C>) {
                write_value(o, pos, f.key, f.codec, m.front());  // fails with the record's refusal
            } else {
                std::string joined;
                for (const auto& item : m) {
                    if (!joined.empty()) joined.push_back(' ');
                    f.codec.to_text(item, joined);
                }
                o.attr(f.key.substr(1), joined);
            }
            return;
        }
        for (const auto& item : m) write_value(o, pos, f.key, f.codec, item);
    } else {
        write_value(o, pos, f.key, f.codec, m);
    }
}

}  // namespace detail

template <Record R>
void write_element(XmlOut& o, std::string_view name, const R& r) {
    const auto& fs = fields_of<R>();
    o.begin_element(name);
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, true); });
    auto m = o.close_start();
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, false); });
    o.end_element(name, m);
}

// The document's XML text: declaration, then the root element named `root_name`. With an
// indent, nested elements start on a new line indented by that many spaces per level.
template <Record R>
Result<std::string> write_xml(const R& r, std::string_view root_name, int indent = 0) {
    XmlOut o(indent);
    o.buf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    try {
        write_element(o, root_name, r);
    } catch (const WriteError& e) {
        return IoError::other(e.message);
    }
    return std::move(o.buf);
}

// ---------------------------------------------------------------------------------------------
// JSON writing: keys are the XML names, in declaration order; bases write their keys in place.

namespace detail {

template <class R, class F>
void write_json_field(JsonWriter& j, const F& f, const R& r) {
    using C = typename F::codec_type;
    if (f.is_base) {
        if constexpr (is_nested_v<C> && F::presence == Presence::Required) {
            using B = typename F::value_type;
            const auto& b = r.*(f.member);
            for_each_field(fields_of<B>(), [&](const auto& bf) { write_json_field(j, bf, b); });
        }
        return;
    }
    const auto& m = r.*(f.member);
    if constexpr (F::presence == Presence::Optional) {
        if (m) {
            j.key(f.key);
            f.codec.write_json(j, *m);
        } else if constexpr (F::has_default) {
            if (!f.default_on_read) {
                j.key(f.key);
                f.codec.write_json(j, f.default_value());
            }
        } else if (f.null_if_absent) {
            j.field_null(f.key);
        }
    } else if constexpr (F::presence == Presence::List) {
        if (m.empty() && !f.empty_list_shown) return;
        j.key(f.key);
        j.begin_array();
        for (const auto& item : m) f.codec.write_json(j, item);
        j.end_array();
    } else {
        j.key(f.key);
        f.codec.write_json(j, m);
    }
}

}  // namespace detail

template <Record R>
void write_json_record(JsonWriter& j, const R& r) {
    j.begin_object();
    for_each_field(fields_of<R>(), [&](const auto& f) { detail::write_json_field(j, f, r); });
    j.end_object();
}

template <Record R>
std::string to_json(const R& r, bool pretty = false) {
    JsonWriter j(pretty);
    write_json_record(j, r);
    return j.take();
}

template <class V, class... A>
void ChoiceCodec<V, A...>::write_json(JsonWriter& j, const V& v) const {
    j.begin_object();
    with_current(v, [&](std::string_view key, const auto& codec, const auto& val) {
        j.key(key);
        using AV = std::decay_t<decltype(val)>;
        if constexpr (optional_of<AV>::value) {
            if (val) codec.write_json(j, *val);
            else j.null();
        } else {
            codec.write_json(j, val);
        }
    });
    j.end_object();
}

// ---------------------------------------------------------------------------------------------
// Schemas: each record becomes an OpenAPI schema object under its record name; nested records
// are referenced ("$ref": "#/components/schemas/Name").

class SchemaSet {
public:
    // Record name -> its schema as JSON text, in name order.
    const std::map<std::string, std::string, std::less<>>& schemas() const { return schemas_; }
    bool has(std::string_view name) const { return schemas_.find(name) != schemas_.end(); }
    void put(std::string_view name, std::string json) { schemas_[std::string(name)] = std::move(json); }
    // The "components.schemas" object.
    void write(JsonWriter& j) const {
        j.begin_object();
        for (const auto& [k, v] : schemas_) {
            j.key(k);
            j.raw(v);
        }
        j.end_object();
    }
    // Set while writing a codec's schema: nested records register themselves here.
    SchemaSet* self = this;

private:
    std::map<std::string, std::string, std::less<>> schemas_;
};

namespace detail {
inline thread_local SchemaSet* current_schema_set = nullptr;

template <class R, class F>
void schema_field(JsonWriter& j, const F& f, std::vector<std::string_view>& required) {
    using C = typename F::codec_type;
    if (f.is_base) {
        if constexpr (is_nested_v<C> && F::presence == Presence::Required) {
            using B = typename F::value_type;
            for_each_field(fields_of<B>(), [&](const auto& bf) { schema_field<B>(j, bf, required); });
        }
        return;
    }
    j.key(f.key);
    if constexpr (F::presence == Presence::List) {
        j.begin_object();
        j.field("type", "array");
        j.key("items");
        f.codec.schema(j);
        j.end_object();
    } else {
        f.codec.schema(j);
    }
    if (F::presence == Presence::Required || (F::presence == Presence::Optional && F::has_default && !f.default_on_read) ||
        f.list_required)
        required.push_back(f.key);
}
}  // namespace detail

// Registers R (and every record it reaches) in `s`; returns R's reference text.
template <Record R>
std::string schema_ref(SchemaSet& s) {
    std::string ref = "#/components/schemas/" + std::string(R::record_name);
    if (s.has(R::record_name)) return ref;
    s.put(R::record_name, "{}");  // placeholder against recursion
    auto* prev = detail::current_schema_set;
    detail::current_schema_set = &s;
    JsonWriter j;
    j.begin_object();
    j.field("type", "object");
    j.key("properties");
    j.begin_object();
    std::vector<std::string_view> required;
    for_each_field(fields_of<R>(), [&](const auto& f) { detail::schema_field<R>(j, f, required); });
    j.end_object();
    if (!required.empty()) {
        j.key("required");
        j.begin_array();
        for (auto k : required) j.value(k);
        j.end_array();
    }
    j.end_object();
    detail::current_schema_set = prev;
    s.put(R::record_name, j.take());
    return ref;
}

template <Record R>
void NestedCodec<R>::schema(JsonWriter& j) const {
    j.begin_object();
    if (detail::current_schema_set) {
        j.field("$ref", schema_ref<R>(*detail::current_schema_set));
    } else {
        SchemaSet s;
        j.field("$ref", schema_ref<R>(s));
    }
    j.end_object();
}

template <class V, class... A>
void ChoiceCodec<V, A...>::schema(JsonWriter& j) const {
    j.begin_object();
    j.key("oneOf");
    j.begin_array();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             const auto& a = std::get<I>(alts);
             j.begin_object();
             j.field("type", "object");
             j.key("properties");
             j.begin_object();
             j.key(a.key);
             codec_of<I>(alts).schema(j);
             j.end_object();
             j.key("required");
             j.begin_array();
             j.value(a.key);
             j.end_array();
             j.end_object();
         }()),
         ...);
    }(std::index_sequence_for<A...>{});
    j.end_array();
    j.end_object();
}

// The schema object of R alone (nested records referenced into `s`).
template <Record R>
std::string schema(SchemaSet& s) {
    schema_ref<R>(s);
    return s.schemas().find(R::record_name)->second;
}

// ---------------------------------------------------------------------------------------------
// JSON reading (for records a client sends): the same keys and aliases; unknown keys ignored;
// null for an optional field is absent; a required field not given is "missing field `k`".

namespace detail {

template <Record R>
struct JsonTable {
    std::vector<json::Field> fields;
    std::vector<std::function<void(const json::Reader&, const json::Value&, R&)>> readers;
    std::vector<std::function<void(R&)>> defaults;  // for required fields with a default; empty otherwise

    template <class F, class Get>
    void add(const F& f, Get get) {
        using C = typename F::codec_type;
        if (f.is_base) {
            if constexpr (is_nested_v<C> && F::presence == Presence::Required) {
                using B = typename F::value_type;
                auto m = f.member;
                for_each_field(fields_of<B>(), [&](const auto& bf) {
                    add(bf, [get, m](R& r) -> B& { return get(r).*m; });
                });
            }
            return;
        }
        json::Field jf{f.key, (F::presence == Presence::Required && !F::has_default) || f.list_required,
                       f.alias_count > 0 ? f.aliases[0] : std::string_view{}, f.alias_count > 1 ? f.aliases[1] : std::string_view{}};
        fields.push_back(jf);
        readers.push_back([f, get](const json::Reader& r, const json::Value& v, R& out) {
            auto& m = get(out).*(f.member);
            if constexpr (F::presence == Presence::Optional) {
                if (v.is_null()) {
                    m.reset();
                    return;
                }
                f.codec.read_json(r, v, m.emplace());
            } else if constexpr (F::presence == Presence::List) {
                m.clear();
                for (const auto& item : r.as_array(v)) f.codec.read_json(r, item.value, m.emplace_back());
            } else {
                f.codec.read_json(r, v, m);
            }
        });
        if constexpr (F::presence == Presence::Required && F::has_default) {
            defaults.push_back([f, get](R& out) { get(out).*(f.member) = f.default_value(); });
        } else {
            defaults.push_back(nullptr);
        }
    }

    JsonTable() {
        for_each_field(fields_of<R>(), [&](const auto& f) { add(f, [](R& r) -> R& { return r; }); });
    }
    static const JsonTable& get() {
        static const JsonTable t;
        return t;
    }
};

}  // namespace detail

template <Record R>
void NestedCodec<R>::read_json(const json::Reader& r, const json::Value& v, R& out) const {
    const auto& t = detail::JsonTable<R>::get();
    std::vector<bool> seen(t.fields.size(), false);
    r.read_record(v, R::record_name, t.fields, [&](std::size_t i, const json::Value& fv) {
        seen[i] = true;
        t.readers[i](r, fv, out);
    });
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!seen[i] && t.defaults[i]) t.defaults[i](out);
}

template <class V, class... A>
void ChoiceCodec<V, A...>::read_json(const json::Reader& r, const json::Value& v, V& out) const {
    if (!v.is_object() || v.children.size() != 1) r.fail_invalid_type(v, "enum");
    const auto& m = v.children.front();
    int idx = find(m.key);
    if (idx < 0) r.fail_at_value_end(v, errtext::unknown_variant(m.key, expected()));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((static_cast<std::size_t>(idx) == I ? [&] {
            using Val = std::variant_alternative_t<I, V>;
            auto& slot = out.template emplace<I>();
            auto codec = codec_of<I>(alts);
            if constexpr (optional_of<Val>::value) {
                if (!m.value.is_null()) codec.read_json(r, m.value, slot.emplace());
            } else {
                codec.read_json(r, m.value, slot);
            }
        }() : (void)0), ...);
    }(std::index_sequence_for<A...>{});
}

// Reads a record from a JSON text.
template <Record R>
Result<R> read_json(std::string_view text) {
    try {
        return json::read<R>(text, [](const json::Reader& r, const json::Value& v) {
            R out{};
            NestedCodec<R>{}.read_json(r, v, out);
            return out;
        });
    } catch (const ReadError& e) {
        return IoError(IoErrorKind::InvalidData, e.message);
    }
}

}  // namespace common::record
