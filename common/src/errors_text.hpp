// Every error text of the XML tokenizer's users, the record engine and the signalling value
// readers, in one place, so every reader says them the same way. Broadcast engineers grep logs
// for these texts: keep them exactly as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/src/result.hpp"

namespace common::errtext {

// Record structure.
inline std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
inline std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
inline constexpr std::string_view unexpected_eof = "unexpected `Event::Eof`";
// A document without a root element, said in plain words (the reader adds the line).
inline constexpr std::string_view document_empty = "Document is empty";
inline constexpr std::string_view no_root_element = "Document has no root element, only comments or declarations";
inline std::string not_xml(std::string_view start) {
    return fmt::format("Not an XML document: text where its root element should begin: {}", debug_quote(start));
}
inline std::string unexpected_start(std::string_view qname) {
    return fmt::format("unexpected `Event::Start({})`", debug_quote(qname));
}

// "unknown variant `X`, expected `A` or `B`" / "expected one of `A`, `B`, `C`".
template <class Names>
std::string unknown_variant(std::string_view name, const Names& expected) {
    std::string out = fmt::format("unknown variant `{}`, ", name);
    std::size_t n = 0;
    for (auto it = std::begin(expected); it != std::end(expected); ++it) ++n;
    if (n == 0) return out + "there are no variants";
    out += "expected ";
    if (n > 2) out += "one of ";
    std::size_t i = 0;
    for (auto it = std::begin(expected); it != std::end(expected); ++it, ++i) {
        if (i > 0) out += (n == 2) ? " or " : ", ";
        out += fmt::format("`{}`", *it);
    }
    return out;
}

// Invalid-type texts: "invalid type: string \"x\", expected u32".
inline std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}
inline std::string unexpected_string(std::string_view text) { return "string " + debug_quote(text); }
inline constexpr std::string_view unexpected_map = "map";
inline constexpr std::string_view unexpected_unit_value = "unit value";
inline constexpr std::string_view unexpected_unit_variant = "unit variant";
inline std::string invalid_length(std::size_t len, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", len, expected);
}
inline std::string expected_struct(std::string_view name) { return fmt::format("struct {}", name); }
inline constexpr std::string_view expected_bool = "a boolean";
inline constexpr std::string_view expected_string = "a string";
inline constexpr std::string_view expected_char = "a character";

// Text forms of values read through the attribute value reader (FromXmlStr).
inline constexpr std::string_view untagged_type_or_string = "data did not match any variant of untagged enum TypeOrString";
inline constexpr std::string_view int_empty = "cannot parse integer from empty string";
inline constexpr std::string_view int_invalid_digit = "invalid digit found in string";
inline constexpr std::string_view int_pos_overflow = "number too large to fit in target type";
inline constexpr std::string_view int_neg_overflow = "number too small to fit in target type";
inline constexpr std::string_view float_empty = "cannot parse float from empty string";
inline constexpr std::string_view float_invalid = "invalid float literal";
inline constexpr std::string_view char_empty = "cannot parse char from empty string";
inline constexpr std::string_view char_too_many = "too many characters in string";
inline std::string bool_invalid(std::string_view text) { return fmt::format("\"{}\" is not a valid bool", text); }

// Enumerations.
inline constexpr std::string_view enum_fail = "Fail to parse the enum";
inline constexpr std::string_view enum_expect = "Expect a valid enum";
inline constexpr std::string_view enum_expect_optional = "Expect a valid enum or null.";

// Date-times and durations.
inline constexpr std::string_view datetime_fail = "Fail to parse date time in zulu format";
inline constexpr std::string_view datetime_pattern = "%Y-%m-%dT%H:%M:%SZ";
inline constexpr std::string_view datetime_expect = "UTC datetime formatted in Zulu Time Format %Y-%m-%dT%H:%M:%SZ";
inline constexpr std::string_view duration_fail = "Fail to parse duration";
inline constexpr std::string_view duration_expect = "a string duration in ISO 8601 format";

// XML writer refusals of a record in a position where only text can stand.
inline std::string cannot_attr(std::string_view record) {
    return fmt::format("cannot serialize struct `{}` as an attribute or text content value", record);
}
inline std::string cannot_text(std::string_view record) {
    return fmt::format("cannot serialize struct `{}` as text content value", record);
}
inline std::string cannot_value(std::string_view record) {
    return fmt::format("serialization of struct `{}` is not supported in `$value` field", record);
}
inline std::string cannot_list_in_text() { return "cannot serialize a sequence as text content value"; }

}  // namespace common::errtext
