// MPEG-7 classification vocabulary: term uses (a classification-scheme term by reference, with
// inline names and definitions), the inline term name, classification scheme aliases and
// bases, and references to other descriptions.
//
// `TermUse`/`TermUseMpeg7` (reference optional) and `ControlledTermUse`/
// `ControlledTermUseMpeg7` (reference required) share one table; records that extend a term
// use (rating schemes, visual coding formats) add their fields to `term_use_fields`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// One inline name of a term: a text with its language, and the preferred flag.
struct InlineTermDefinitionName {
    Textual textual;
    std::optional<bool> preferred;

    static constexpr std::string_view record_name = "InlineTermDefinitionName";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&InlineTermDefinitionName::textual),
            field("@mpeg7:preferred", &InlineTermDefinitionName::preferred, boolean).alias("@preferred"),
        };
    }
    bool operator==(const InlineTermDefinitionName&) const = default;
};

// The fields of a term use, for any record R with the members `name`, `definition` and `href`
// (`href` a std::string where the reference is required).
template <class R>
constexpr auto term_use_fields() {
    using common::record::field;
    return std::tuple{
        field("mpeg7:Name", &R::name).alias("Name"),
        field("mpeg7:Definition", &R::definition).alias("Definition"),
        field("@href", &R::href),
    };
}

namespace termuse_detail {
struct TermUseName {
    static constexpr std::string_view value = "TermUse";
};
struct TermUseMpeg7Name {
    static constexpr std::string_view value = "TermUseMpeg7";
};
struct ControlledTermUseName {
    static constexpr std::string_view value = "ControlledTermUse";
};
struct ControlledTermUseMpeg7Name {
    static constexpr std::string_view value = "ControlledTermUseMpeg7";
};
}  // namespace termuse_detail

template <class Name, class Href>
struct BasicTermUse {
    std::vector<InlineTermDefinitionName> name;
    std::vector<Textual> definition;
    Href href{};

    static constexpr std::string_view record_name = Name::value;
    static constexpr auto fields() { return term_use_fields<BasicTermUse>(); }
    bool operator==(const BasicTermUse&) const = default;
};

using TermUse = BasicTermUse<termuse_detail::TermUseName, std::optional<std::string>>;
using TermUseMpeg7 = BasicTermUse<termuse_detail::TermUseMpeg7Name, std::optional<std::string>>;
using ControlledTermUse = BasicTermUse<termuse_detail::ControlledTermUseName, std::string>;
using ControlledTermUseMpeg7 = BasicTermUse<termuse_detail::ControlledTermUseMpeg7Name, std::string>;

// A reference to another description, by identifier and by URI. Both attributes are optional,
// as the schema has them.
struct ReferenceMpeg7 {
    std::optional<std::string> idref;
    std::optional<std::string> href;

    static constexpr std::string_view record_name = "ReferenceMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@idref", &ReferenceMpeg7::idref),
            field("@href", &ReferenceMpeg7::href),
        };
    }
    bool operator==(const ReferenceMpeg7&) const = default;
};

// A short alias for a classification scheme URI (flattened into the TV-Anytime alias record).
struct ClassificationSchemeAliasMpeg7 {
    std::string alias;
    std::string href;

    static constexpr std::string_view record_name = "ClassificationSchemeAliasMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@alias", &ClassificationSchemeAliasMpeg7::alias),
            field("@href", &ClassificationSchemeAliasMpeg7::href),
        };
    }
    bool operator==(const ClassificationSchemeAliasMpeg7&) const = default;
};

// The base of a classification scheme (flattened into the TV-Anytime classification scheme):
// its header, imported schemes, URI and domain (optional, as the schema has it).
struct ClassificationSchemeBaseMpeg7 {
    DSTypeMpeg7 header;
    std::vector<ReferenceMpeg7> import;
    std::string uri;
    std::optional<std::string> domain;

    static constexpr std::string_view record_name = "ClassificationSchemeBaseMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&ClassificationSchemeBaseMpeg7::header),
            field("mpeg7:Import", &ClassificationSchemeBaseMpeg7::import).alias("Import"),
            field("@uri", &ClassificationSchemeBaseMpeg7::uri),
            field("@domain", &ClassificationSchemeBaseMpeg7::domain),
        };
    }
    bool operator==(const ClassificationSchemeBaseMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::InlineTermDefinitionName);
RECORD_EXTERN(signalling::mpeg7::TermUse);
RECORD_EXTERN(signalling::mpeg7::TermUseMpeg7);
RECORD_EXTERN(signalling::mpeg7::ControlledTermUse);
RECORD_EXTERN(signalling::mpeg7::ControlledTermUseMpeg7);
RECORD_EXTERN(signalling::mpeg7::ReferenceMpeg7);
RECORD_EXTERN(signalling::mpeg7::ClassificationSchemeAliasMpeg7);
RECORD_EXTERN(signalling::mpeg7::ClassificationSchemeBaseMpeg7);
