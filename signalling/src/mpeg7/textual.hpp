// MPEG-7 textual type: a text with an optional language tag. `Textual` and `TextualMpeg7` are
// two record types with the same table (their names differ only in error texts and the API
// description), so the table is written once over a name tag.
//
// Read: "$text" is required (an element without text fails with "missing field `$text`");
// the language comes from `xml:lang`, which the reader presents as "@lang". Written as the
// element's text with the attribute `xml:lang` when a language is held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"

namespace signalling::mpeg7 {

namespace textual_detail {
struct TextualName {
    static constexpr std::string_view value = "Textual";
};
struct TextualMpeg7Name {
    static constexpr std::string_view value = "TextualMpeg7";
};
}  // namespace textual_detail

template <class Name>
struct BasicTextual {
    std::string text;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = Name::value;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &BasicTextual::text),
            field("@xml:lang", &BasicTextual::lang).alias("@lang"),
        };
    }
    bool operator==(const BasicTextual&) const = default;
};

using Textual = BasicTextual<textual_detail::TextualName>;
using TextualMpeg7 = BasicTextual<textual_detail::TextualMpeg7Name>;

}  // namespace signalling::mpeg7
