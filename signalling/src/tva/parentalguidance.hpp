// TV-Anytime parental guidance (the MPEG-7 guidance flattened in, with explanations and country
// codes), and the credits list. Codes and texts are kept as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/agents.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

enum class ExplanationLength : std::uint8_t { Short, Medium, Long };
// Texts stand in the order of the enumerators: `Medium` has value 1 and its text is entry 1,
// "medium". A new length needs its text at the same position and a larger array size. The
// parameter is unnamed because only its type matters, to pick the overload.
constexpr std::array<std::string_view, 3> enum_texts(ExplanationLength) { return {"short", "medium", "long"}; }

struct Explanation {
    mpeg7::TextualMpeg7 text;
    std::optional<ExplanationLength> length;

    static constexpr std::string_view record_name = "Explanation";
    static constexpr auto fields() {
        using namespace common::record;
        // The text goes in as a base, so an explanation is the text's own fields plus `@length`,
        // not an element wrapped around a text.
        return std::tuple{base(&Explanation::text), field("@length", &Explanation::length)};
    }
    bool operator==(const Explanation&) const = default;
};

struct TVAParentalGuidance {
    mpeg7::ParentalGuidanceMpeg7 guidance;
    std::vector<Explanation> explanatory_text;
    // One text, even when it names several countries; it is not split here.
    std::optional<std::string> country_codes;

    static constexpr std::string_view record_name = "TVAParentalGuidance";
    static constexpr auto fields() {
        using namespace common::record;
        using R = TVAParentalGuidance;
        // The guidance fields come first through `base`, followed by the two elements added here.
        return std::tuple{
            base(&R::guidance),
            field("ExplanatoryText", &R::explanatory_text),
            field("CountryCodes", &R::country_codes),
        };
    }
    bool operator==(const TVAParentalGuidance&) const = default;
};

// One credit: an agent, with the role played, characters, presentation roles and material.
struct CreditsItem {
    // The members from here to `related_organization` are missing from the tuple below because
    // `agent_fields` is instantiated with this record to supply the agent part. Person and
    // organization are each optional, and the record itself does not demand one or exclude the
    // other.
    std::optional<TVAPersonName> person_name;
    std::optional<TVAIDRefElement> person_name_id_ref;
    std::vector<BiographicalInformation> biographical_information;
    std::optional<mpeg7::Textual> organization_name;
    std::optional<TVAIDRefElement> organization_name_id_ref;
    std::vector<RelatedPerson> related_person;
    std::vector<RelatedOrganization> related_organization;
    std::vector<mpeg7::PersonNameMpeg7> character;
    std::vector<mpeg7::Textual> presentation_role;
    std::vector<RelatedMaterial> related_material;
    // Not optional, so there is no absent state to test for, unlike `index`.
    std::string role;
    // Kept as a number only: it does not sort the credits, and 0 differs from none.
    std::optional<std::uint64_t> index;

    static constexpr std::string_view record_name = "CreditsItem";
    static constexpr auto fields() {
        using common::record::field;
        using R = CreditsItem;
        // `tuple_cat` joins the shared agent fields and the credit's own into one flat list, agent
        // fields first.
        return std::tuple_cat(agent_fields<R>(), std::tuple{
                                                     field("Character", &R::character),
                                                     field("PresentationRole", &R::presentation_role),
                                                     field("RelatedMaterial", &R::related_material),
                                                     field("@role", &R::role),
                                                     field("@index", &R::index, flattened_xml_attr<std::uint64_t>),
                                                 });
    }
    bool operator==(const CreditsItem&) const = default;
};

// Credits keep their list order, which also counts in the comparison: the same items in another
// order are a different list.
struct CreditsList {
    std::vector<CreditsItem> credits_item;

    static constexpr std::string_view record_name = "CreditsList";
    static constexpr auto fields() { return std::tuple{common::record::field("CreditsItem", &CreditsList::credits_item)}; }
    bool operator==(const CreditsList&) const = default;
};

}  // namespace signalling::tva

// Outside the namespace, hence the full names. Each line has its counterpart in the source file,
// and a new record needs both.
RECORD_EXTERN(signalling::tva::Explanation);
RECORD_EXTERN(signalling::tva::TVAParentalGuidance);
RECORD_EXTERN(signalling::tva::CreditsItem);
RECORD_EXTERN(signalling::tva::CreditsList);
