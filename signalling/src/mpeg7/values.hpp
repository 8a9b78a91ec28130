// Value codecs of the MPEG-7 records. MPEG-7 records are read both from their own element and
// from the entries a host set aside for a flattened base (a place inside a TV-Anytime place,
// a time inside a time preference, a media locator inside an image locator). A value read from
// set-aside entries reads exactly as it does directly: a text child gives its text, a number
// is parsed from its text. The engine's plain codecs refuse set-aside values (a child element
// there is a structure, a number a string); these codecs are the MPEG-7 form.
//
//  - `any_text`: an attribute, a text run or a text-only child element, set aside or not.
//  - `content_text`: the content ("$value") of a text-only element: a child element standing
//    there is not text and fails naming it.
//  - `num<T>`: an integer or float from any of the above, with the invalid-type text of a
//    direct read ("invalid type: string \"x\", expected u32"); `content_num<T>` refuses a child
//    element as `content_text` does.
//  - `flat_text<T>`: a number or boolean in the attribute value reader's form and with its
//    messages ("invalid digit found in string"), also from a child element's text.
//  - `boolean`: "true"/"1", "false"/"0", with the invalid-type text of a direct read.
//  - `text_enum<E>`: an enumeration's text form from an attribute or a child element's text.
//  - `child_duration`: an ISO 8601 duration held as a child element's text (set aside or not).
//  - `self_nested<R>`: the nested-record codec for a record that holds items of its own type
//    (its table cannot name the engine's nested codec before the table itself is complete).
#pragma once

#include <string>
#include <string_view>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_values.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/iso8601.hpp"

namespace signalling::mpeg7 {

namespace values_detail {

// The text of a value: attribute and text run as they are, a child element its text run (a
// child element inside it fails with the reader's unexpected-start text).
inline std::string_view text_of(common::record::ReadCtx& c, const common::record::Value& v, bool element_ok) {
    if (!v.is_element()) return v.text;
    if (!element_ok) common::record::fail(common::errtext::unexpected_start(v.node->name));
    return c.element_text(*v.node);
}

template <bool ElementOk>
struct AnyText : common::record::TextCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, std::string& out) const {
        out.assign(text_of(c, v, ElementOk));
    }
};

template <class T, bool ElementOk>
struct Num {
    void read(common::record::ReadCtx& c, const common::record::Value& v, T& out) const {
        using namespace common;
        auto t = text_of(c, v, ElementOk);
        record::Parsed<T> p;
        std::string_view kind;
        if constexpr (std::is_same_v<T, double>) {
            p = record::parse_f64(t);
            kind = "f64";
        } else if constexpr (std::is_same_v<T, float>) {
            p = record::parse_f32(t);
            kind = "f32";
        } else {
            p = record::parse_int<T>(t);
            kind = record::int_kind<T>();
        }
        if (!p.ok()) record::fail(errtext::invalid_type(errtext::unexpected_string(t), kind));
        out = p.value;
    }
    void to_text(const T& v, std::string& out) const { common::record::codec_for_t<T>{}.to_text(v, out); }
    void write_json(common::JsonWriter& j, const T& v) const { common::record::codec_for_t<T>{}.write_json(j, v); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, T& out) const {
        common::record::codec_for_t<T>{}.read_json(r, v, out);
    }
    void schema(common::JsonWriter& j) const { common::record::codec_for_t<T>{}.schema(j); }
};

template <class T>
struct FlatText : common::record::FlatCodec<T> {
    void read(common::record::ReadCtx& c, const common::record::Value& v, T& out) const {
        out = common::record::FlatCodec<T>::parse(text_of(c, v, true));
    }
};

struct Boolean : common::record::BoolCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, bool& out) const {
        using namespace common;
        auto t = text_of(c, v, true);
        auto b = record::parse_bool_text(t);
        if (!b) record::fail(errtext::invalid_type(errtext::unexpected_string(t), errtext::expected_bool));
        out = *b;
    }
};

template <TextEnum E>
struct EnumText : EnumCodec<E> {
    void read(common::record::ReadCtx& c, const common::record::Value& v, E& out) const {
        out = enum_from_text<E>(text_of(c, v, true));
    }
};

struct ChildDuration : DurationCodec {
    void read(common::record::ReadCtx& c, const common::record::Value& v, Duration& out) const {
        auto d = parse_duration(text_of(c, v, true));
        if (!d) common::record::fail(std::string(common::errtext::duration_fail));
        out = *d;
    }
};

template <class R>
struct SelfNested : common::record::NestedTag {
    void read(common::record::ReadCtx& c, const common::record::Value& v, R& out) const {
        common::record::NestedCodec<R>{}.read(c, v, out);
    }
    void write_json(common::JsonWriter& j, const R& v) const { common::record::write_json_record(j, v); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, R& out) const {
        common::record::NestedCodec<R>{}.read_json(r, v, out);
    }
    void schema(common::JsonWriter& j) const { common::record::NestedCodec<R>{}.schema(j); }
};

}  // namespace values_detail

inline constexpr values_detail::AnyText<true> any_text{};
inline constexpr values_detail::AnyText<false> content_text{};
template <class T>
inline constexpr values_detail::Num<T, true> num{};
template <class T>
inline constexpr values_detail::Num<T, false> content_num{};
template <class T>
inline constexpr values_detail::FlatText<T> flat_text{};
inline constexpr values_detail::Boolean boolean{};
template <TextEnum E>
inline constexpr values_detail::EnumText<E> text_enum{};
inline constexpr values_detail::ChildDuration child_duration{};
template <class R>
inline constexpr values_detail::SelfNested<R> self_nested{};

}  // namespace signalling::mpeg7
