// Snippet tables for record tests: a record read from an XML snippet and shown as its JSON, or
// as "error: " and the reader's text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/src/record.hpp"

namespace snippet_test {

struct Case {
    std::string xml;
    std::string want;  // JSON, or "error: " and the reader's text
};

template <class R>
std::string json_of(std::string_view xml) {
    auto r = common::record::read_xml<R>(xml);
    if (!r.ok()) return "error: " + r.error().message;
    return common::record::to_json(*r);
}

template <class R>
void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(json_of<R>(c.xml), c.want) << R::record_name << ": " << c.xml;
}

}  // namespace snippet_test
