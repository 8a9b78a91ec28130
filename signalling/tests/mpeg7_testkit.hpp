// What the MPEG-7 record tests share: snippet tables (read, then JSON or the failure text),
// the XML a record writes back, and a filled instance of any record type with the write -> read
// check over it (every optional present, every list of two items, each alternative of a choice
// in turn; a record holding itself is filled down to two levels).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/tests/namespace_check.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace mpeg7_test {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

// A record written as XML under the root name "E" (without the declaration).
template <class R>
std::string xml_of(const R& r) {
    auto w = common::record::write_xml(r, "E", 0);
    if (!w.ok()) return "write error: " + w.error().message;
    constexpr std::string_view decl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    return w->substr(decl.size());
}

// Read, then written back.
template <class R>
std::string rewritten(std::string_view xml) {
    auto r = common::record::read_xml<R>(xml);
    if (!r.ok()) return "error: " + r.error().message;
    return xml_of(*r);
}

struct Filler {
    int counter = 0;
    std::size_t pick = 0;                  // which alternative a choice takes
    std::map<std::string_view, int> open;  // records being filled, by name

    // A list or optional item of a record type already open twice is left out.
    template <class T>
    bool too_deep() {
        if constexpr (common::record::Record<T>) return open[T::record_name] >= 2;
        else return false;
    }

    template <class V, std::size_t... I>
    void fill_variant(V& v, std::size_t i, std::index_sequence<I...>) {
        ((i == I ? (void)fill(v.template emplace<I>()) : (void)0), ...);
    }

    template <class T>
    void fill(T& v) {
        using namespace common::record;
        if constexpr (std::is_same_v<T, std::string>) {
            v = "t" + std::to_string(++counter);
        } else if constexpr (std::is_same_v<T, bool>) {
            v = true;
        } else if constexpr (std::is_floating_point_v<T>) {
            v = ++counter + 0.5;
        } else if constexpr (is_int_v<T>) {
            v = static_cast<T>(++counter);
        } else if constexpr (signalling::TextEnum<T>) {
            v = static_cast<T>(signalling::enum_table<T>().size() - 1);
        } else if constexpr (std::is_same_v<T, signalling::Duration>) {
            v = signalling::Duration{0, 0, 1, 2, 3, 4.5f};
        } else if constexpr (std::is_same_v<T, signalling::DateTimeUtcWrap>) {
            v = signalling::DateTimeUtcWrap{1700000000 + ++counter, 0};
        } else if constexpr (optional_of<T>::value) {
            if (!too_deep<typename optional_of<T>::type>()) fill(v.emplace());
        } else if constexpr (vector_of<T>::value) {
            if (too_deep<typename vector_of<T>::type>()) return;
            v.resize(2);
            for (auto& item : v) fill(item);
        } else if constexpr (Record<T>) {
            ++open[T::record_name];
            for_each_field(fields_of<T>(), [&](const auto& f) { fill(v.*(f.member)); });
            --open[T::record_name];
        } else {
            constexpr std::size_t n = std::variant_size_v<T>;
            fill_variant(v, pick % n, std::make_index_sequence<n>{});
        }
    }
};

template <class R>
R filled(std::size_t pick) {
    R r{};
    Filler f;
    f.pick = pick;
    f.fill(r);
    return r;
}

// Writes R filled (as XML at indent 0 and 2) and reads it back equal, for each choice
// alternative; appends its JSON line ("Name {...}") to `json_lines` when given.
template <class R>
void check_round_trip(std::string* json_lines) {
    for (std::size_t pick = 0; pick < 3; ++pick) {
        const R r = filled<R>(pick);
        for (int indent : {0, 2}) {
            auto xml = common::record::write_xml(r, "Root", indent);
            ASSERT_TRUE(xml.ok()) << R::record_name << ": " << xml.error().message;
            EXPECT_EQ(signalling::testing::fragment_namespace_errors(*xml, "Root"), "") << R::record_name << "\n" << *xml;
            auto back = common::record::read_xml<R>(*xml);
            ASSERT_TRUE(back.ok()) << R::record_name << ": " << back.error().message << "\n" << *xml;
            EXPECT_TRUE(*back == r) << R::record_name << " does not read back from\n" << *xml;
        }
    }
    if (json_lines) *json_lines += std::string(R::record_name) + " " + common::record::to_json(filled<R>(0)) + "\n";
    common::record::SchemaSet schemas;
    common::record::schema_ref<R>(schemas);
    EXPECT_TRUE(schemas.has(R::record_name));
}

}  // namespace mpeg7_test
