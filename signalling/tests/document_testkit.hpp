// Helpers of the document tests: a document's reading outcome as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "signalling/tests/namespace_check.hpp"

namespace signalling::testing {

// The reader's reason, taken out of the "Fail to parse <root> <document> error :" frame, or
// "OK" when the document reads.
template <class D>
std::string reason(const std::string& doc, const std::string& root) {
    auto r = D::parse(doc);
    if (r.ok()) return "OK";
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    const std::string prefix = "Fail to parse " + root + " " + doc + " error :";
    const auto& m = r.error().message;
    if (m.rfind(prefix, 0) != 0) return "bad frame: " + m;
    return m.substr(prefix.size());
}

// The document, which must read.
template <class D>
D read(const std::string& doc) {
    auto r = D::parse(doc);
    EXPECT_TRUE(r.ok()) << doc << "\n" << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : D{};
}

// Its JSON view, or "ERR:" and the reader's reason.
template <class D>
std::string json_or_reason(const std::string& doc, const std::string& root) {
    auto r = D::parse(doc);
    return r.ok() ? r->to_json() : "ERR:" + reason<D>(doc, root);
}

// A document whose prefix declarations are all empty: its JSON view keeps them as read (one
// shown is `json_key`), its XML is namespace-well-formed (each written with its namespace) and
// reads back.
template <class D>
void expect_empty_prefixes_written_declared(const std::string& doc, const std::string& json_key) {
    auto d = read<D>(doc);
    EXPECT_NE(d.to_json().find("\"" + json_key + "\":\"\""), std::string::npos) << d.to_json();
    for (int indent : {0, 2}) {
        auto x = d.to_xml(indent);
        ASSERT_TRUE(x.ok()) << x.error().message;
        EXPECT_EQ(namespace_errors(*x), "") << *x;
        EXPECT_TRUE(D::parse(*x).ok()) << *x;
    }
}

}  // namespace signalling::testing
