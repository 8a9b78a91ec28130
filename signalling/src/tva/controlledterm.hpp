// TV-Anytime controlled terms, term names, genres and synopses.
//
// A controlled term is a reference into a classification scheme ("@href", required) with an
// optional name and definition. A genre and a still picture format take a controlled term in
// as an embedded base; a term name and a synopsis so take an MPEG-7 text. References are stored
// as written, never resolved against a scheme; languages and lengths are not checked.
// No default of the schema is assumed: a genre without "type" has no type.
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
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/tvafields.hpp"

namespace signalling::tva {

enum class GenreType : std::uint8_t { Main, Secondary, Other };
constexpr std::array<std::string_view, 3> enum_texts(GenreType) { return {"main", "secondary", "other"}; }

enum class SynopsisLength : std::uint8_t { Brief, Short, Medium, Long, Extended };
constexpr std::array<std::string_view, 5> enum_texts(SynopsisLength) {
    return {"brief", "short", "medium", "long", "extended"};
}

// TermNameTva and TermName are one record (no child elements): an MPEG-7 text with its
// preferred flag.
struct TermName {
    mpeg7::TextualMpeg7 text;
    std::optional<bool> preferred;

    static constexpr std::string_view record_name = "TermName";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&TermName::text), field("@preferred", &TermName::preferred, flat<bool>)};
    }
    bool operator==(const TermName&) const = default;
};
using TermNameTva = TermName;

template <class N>
struct BasicControlledTerm {
    std::optional<TermName> name;
    std::optional<mpeg7::TextualMpeg7> definition;
    std::string href;

    static constexpr std::string_view record_name = twin_name<N>("ControlledTermTva");
    static constexpr auto fields() {
        return std::tuple{
            child<N>("tva:Name", &BasicControlledTerm::name),
            child<N>("tva:Definition", &BasicControlledTerm::definition),
            common::record::field("@href", &BasicControlledTerm::href),
        };
    }
    bool operator==(const BasicControlledTerm&) const = default;
};
using ControlledTermTva = BasicControlledTerm<TvaNames>;
using ControlledTerm = BasicControlledTerm<PlainNames>;

template <class N>
struct BasicGenre {
    BasicControlledTerm<N> term;
    std::optional<GenreType> type;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = twin_name<N>("GenreTva");
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&BasicGenre::term),
            field("@type", &BasicGenre::type),
            field("@metadataOriginIDRef", &BasicGenre::metadata_origin_id_ref),
        };
    }
    bool operator==(const BasicGenre&) const = default;
};
using GenreTva = BasicGenre<TvaNames>;
using Genre = BasicGenre<PlainNames>;

// SynopsisTva and Synopsis are one record: an MPEG-7 text with its length class.
struct Synopsis {
    mpeg7::TextualMpeg7 text;
    std::optional<SynopsisLength> length;

    static constexpr std::string_view record_name = "Synopsis";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&Synopsis::text), field("@length", &Synopsis::length)};
    }
    bool operator==(const Synopsis&) const = default;
};
using SynopsisTva = Synopsis;

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::TermName);
RECORD_EXTERN(signalling::tva::ControlledTermTva);
RECORD_EXTERN(signalling::tva::ControlledTerm);
RECORD_EXTERN(signalling::tva::GenreTva);
RECORD_EXTERN(signalling::tva::Genre);
RECORD_EXTERN(signalling::tva::Synopsis);
