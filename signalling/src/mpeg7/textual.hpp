// MPEG-7 textual types: a text with an optional language (`Textual`, `TextualMpeg7`, and
// `TextualBaseMpeg7`, the base a title flattens in), the title, and the extended language.
// `Textual`, `TextualMpeg7` and `TextualBaseMpeg7` are three record types with one table
// (their names differ only in error texts and the API description), written once over a name
// tag.
//
// Read: "$text" is required (an element without text fails with "missing field `$text`");
// the language comes from `xml:lang`, which the reader presents as "@lang". Written as the
// element's text with the attribute `xml:lang` when a language is held.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"

namespace signalling::mpeg7 {

namespace textual_detail {
struct TextualName {
    static constexpr std::string_view value = "Textual";
};
struct TextualMpeg7Name {
    static constexpr std::string_view value = "TextualMpeg7";
};
struct TextualBaseMpeg7Name {
    static constexpr std::string_view value = "TextualBaseMpeg7";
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
using TextualBaseMpeg7 = BasicTextual<textual_detail::TextualBaseMpeg7Name>;

// A title: its text base flattened in, and the title type ("main" when the element gives none,
// so a title that was read always writes its type).
struct TitleMpeg7 {
    TextualBaseMpeg7 textual;
    std::string type = "main";

    static constexpr std::string_view record_name = "TitleMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&TitleMpeg7::textual),
            field("@type", &TitleMpeg7::type).or_default("main"),
        };
    }
    bool operator==(const TitleMpeg7&) const = default;
};

// The role of an extended language.
enum class LangType : std::uint8_t { Original, Dubbed, Background };
constexpr std::array<std::string_view, 3> enum_texts(LangType) { return {"original", "dubbed", "background"}; }

// A language code with its role and a supplemental flag. The schema's defaults (original,
// false) are not assumed: what the document leaves out stays absent.
struct ExtendedLanguageMpeg7 {
    std::string text;
    std::optional<LangType> type;
    std::optional<bool> supplemental;

    static constexpr std::string_view record_name = "ExtendedLanguageMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            field("$text", &ExtendedLanguageMpeg7::text),
            field("@type", &ExtendedLanguageMpeg7::type),
            field("@supplemental", &ExtendedLanguageMpeg7::supplemental, flat<bool>),
        };
    }
    bool operator==(const ExtendedLanguageMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::Textual);
RECORD_EXTERN(signalling::mpeg7::TextualMpeg7);
RECORD_EXTERN(signalling::mpeg7::TextualBaseMpeg7);
RECORD_EXTERN(signalling::mpeg7::TitleMpeg7);
RECORD_EXTERN(signalling::mpeg7::ExtendedLanguageMpeg7);
