// MPEG-7 agents and person names: the agent (description header and icons), the structured
// name of a person and its name components.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// The base of persons and organisations: the header flattened in, and its icons (a list, as
// the schema has it).
struct AgentMpeg7 {
    DSTypeMpeg7 header;
    std::vector<MediaLocatorMpeg7> icon;

    static constexpr std::string_view record_name = "AgentMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&AgentMpeg7::header),
            field("mpeg7:Icon", &AgentMpeg7::icon).alias("Icon"),
        };
    }
    bool operator==(const AgentMpeg7&) const = default;
};

// One part of a person's name: a text with its language, an initial and an abbreviation.
struct NameComponentMpeg7 {
    TextualMpeg7 textual;
    std::optional<std::string> initial;
    std::optional<std::string> abbrev;

    static constexpr std::string_view record_name = "NameComponentMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&NameComponentMpeg7::textual),
            field("@initial", &NameComponentMpeg7::initial),
            field("@abbrev", &NameComponentMpeg7::abbrev),
        };
    }
    bool operator==(const NameComponentMpeg7&) const = default;
};

// A person's name: six lists of name parts, each gathered in document order.
struct PersonNameMpeg7 {
    std::vector<NameComponentMpeg7> given_name;
    std::vector<NameComponentMpeg7> linking_name;
    std::vector<NameComponentMpeg7> family_name;
    std::vector<NameComponentMpeg7> title;
    std::vector<NameComponentMpeg7> salutation;
    std::vector<std::string> numeration;

    static constexpr std::string_view record_name = "PersonNameMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:GivenName", &PersonNameMpeg7::given_name).alias("GivenName"),
            field("mpeg7:LinkingName", &PersonNameMpeg7::linking_name).alias("LinkingName"),
            field("mpeg7:FamilyName", &PersonNameMpeg7::family_name).alias("FamilyName"),
            field("mpeg7:Title", &PersonNameMpeg7::title).alias("Title"),
            field("mpeg7:Salutation", &PersonNameMpeg7::salutation).alias("Salutation"),
            field("mpeg7:Numeration", &PersonNameMpeg7::numeration, any_text).alias("Numeration"),
        };
    }
    bool operator==(const PersonNameMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::AgentMpeg7);
RECORD_EXTERN(signalling::mpeg7::NameComponentMpeg7);
RECORD_EXTERN(signalling::mpeg7::PersonNameMpeg7);
