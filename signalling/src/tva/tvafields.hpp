// What the TV-Anytime records share: the twin names and two codec wrappers (the scalar value
// codecs that read the same from an element and from set-aside entries are MPEG-7's, in
// mpeg7/values.hpp).
//
// Twins: most TV-Anytime records exist twice, once as DVB-I embeds them ("…Tva": child elements
// written "tva:X") and once as the TV-Anytime document model uses them (plain "X"). Reading
// presents elements by local name, so both twins read the same documents. Each record's table
// is written once as a template over `TvaNames` / `PlainNames`; `child<N>("tva:X", …)` gives
// the twin's key (and the read alias "X" in the Tva twin).
#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "common/src/errors_text.hpp"
#include "common/src/record.hpp"

namespace signalling::tva {

struct TvaNames {
    static constexpr bool prefixed = true;
};
struct PlainNames {
    static constexpr bool prefixed = false;
};

constexpr std::string_view local_part(std::string_view key) {
    auto p = key.find(':');
    return p == std::string_view::npos ? key : key.substr(p + 1);
}

// "XTva" in the Tva twin, "X" in the plain one.
template <class N>
constexpr std::string_view twin_name(std::string_view tva_name) {
    return N::prefixed ? tva_name : tva_name.substr(0, tva_name.size() - 3);
}

// A child element written with its prefix ("tva:X", "dvbi-types:X") and read by its local
// name, which is how every element arrives.
template <class R, class M>
constexpr auto prefixed(std::string_view key, M R::*member) {
    return common::record::field(key, member).alias(local_part(key));
}
template <class R, class M, class C>
constexpr auto prefixed(std::string_view key, M R::*member, C codec) {
    return common::record::field(key, member, codec).alias(local_part(key));
}

// A child element of a twin record: "tva:X" (read also as "X") or plain "X".
template <class N, class R, class M>
constexpr auto child(std::string_view tva_key, M R::*member) {
    if constexpr (N::prefixed) return prefixed(tva_key, member);
    else return common::record::field(local_part(tva_key), member);
}
template <class N, class R, class M, class C>
constexpr auto child(std::string_view tva_key, M R::*member, C codec) {
    if constexpr (N::prefixed) return prefixed(tva_key, member, codec);
    else return common::record::field(local_part(tva_key), member, codec);
}

// Hook: a record set aside for a base (the bit rate of the video attributes inside the service
// list's own, the application information of an accessibility record) is read exactly as its
// element reader reads it; the engine would otherwise read it as a set-aside structure, whose
// text content does not reach a "$value".
template <class C>
struct DirectCodec : C {
    template <class T>
    void read(common::record::ReadCtx& c, const common::record::Value& v, T& out) const {
        common::record::Value u = v;
        u.buffered = false;
        C::read(c, u, out);
    }
};
template <class T>
inline constexpr DirectCodec<common::record::codec_for_t<T>> direct{};

// Hook: a choice held by a named element (the "tva:Format" of related material): the element's
// one child names the alternative. Written as that element holding the alternative's element,
// and in JSON as the choice object itself.
template <class CC>
struct HeldChoiceCodec : CC {
    template <class V, std::size_t... I>
    static std::string_view alt_record_name(std::size_t idx, std::index_sequence<I...>) {
        std::string_view out;
        ((idx == I ? (void)(out = std::variant_alternative_t<I, V>::record_name) : (void)0), ...);
        return out;
    }

    template <class V>
    void read(common::record::ReadCtx& c, const common::record::Value& v, V& out) const {
        using namespace common::record;
        if (!v.is_element()) return CC::read(c, v, out);
        const common::xml::Node* first = c.doc.first_child(*v.node);
        if (!first) fail(common::errtext::unknown_variant("$text", CC::expected()));
        if (first->is_element()) return CC::read(c, Value{Value::Kind::Element, false, {}, first}, out);
        // Text where the alternative's element should be: a text never yields an alternative.
        auto t = c.text_run(first->text);
        int idx = CC::find(t);
        if (idx < 0) fail(common::errtext::unknown_variant(t, CC::expected()));
        std::string_view rec = alt_record_name<V>(static_cast<std::size_t>(idx), std::make_index_sequence<std::variant_size_v<V>>{});
        fail(common::errtext::invalid_type(common::errtext::unexpected_unit_value, common::errtext::expected_struct(rec)));
    }
};

}  // namespace signalling::tva
