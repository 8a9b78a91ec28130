// TV-Anytime programme relations: memberships of groups and series with their positions and
// validity periods, the series a programme is an episode of, what it was derived from and
// why, the programmes an aggregate is made of, and the description of one instance of a
// programme; with the caption and sign language records that content and instances list.
//
// CRIDs are plain texts, never resolved. Where the schema and the descriptions we build from
// differ, the schema decides: a derivation reason's texts are the element "Description" (the
// lower-case "description" is read too), and caption and sign languages hold the language as
// their text with their flags as attributes (flags given as child elements are read too).
// No default of the schema is assumed for the caption flags.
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
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/parentalguidance.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// A membership (`MemberOf` of instances and groups; flattened into `EpisodeOf` and
// `DerivedFrom`): the CRID of the group or series flattened in, the type, validity periods
// and the position.
struct BaseMemberOf {
    std::optional<std::string> type;
    CRIDRef crid;
    std::vector<ValidPeriod> time_limitation;
    std::optional<std::uint64_t> index;

    static constexpr std::string_view record_name = "BaseMemberOf";
    static constexpr auto fields() {
        using namespace common::record;
        using R = BaseMemberOf;
        return std::tuple{
            field("@xsi:type", &R::type).alias("@type"),
            base(&R::crid),
            field("TimeLimitation", &R::time_limitation),
            field("@index", &R::index, flattened_xml_attr<std::uint64_t>),
        };
    }
    bool operator==(const BaseMemberOf&) const = default;
};
// The programme information's memberships: the same record.
using MemberOf = BaseMemberOf;

// The series the programme is an episode of: a membership and nothing else.
struct EpisodeOf {
    BaseMemberOf member_of;

    static constexpr std::string_view record_name = "EpisodeOf";
    static constexpr auto fields() { return std::tuple{common::record::base(&EpisodeOf::member_of)}; }
    bool operator==(const EpisodeOf&) const = default;
};

// One reason for a derivation; at least one description.
struct GenericDerivationReason {
    std::vector<ControlledTerm> classifier;
    std::vector<mpeg7::Textual> description;

    static constexpr std::string_view record_name = "GenericDerivationReason";
    static constexpr auto fields() {
        using common::record::field;
        using R = GenericDerivationReason;
        return std::tuple{
            field("Classifier", &R::classifier),
            field("Description", &R::description).alias("description").required(),
        };
    }
    bool operator==(const GenericDerivationReason&) const = default;
};

struct DerivedFrom {
    BaseMemberOf member_of;
    std::vector<GenericDerivationReason> derivation_reason;

    static constexpr std::string_view record_name = "DerivedFrom";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&DerivedFrom::member_of),
            field("DerivationReason", &DerivedFrom::derivation_reason),
        };
    }
    bool operator==(const DerivedFrom&) const = default;
};

enum class AggregationType : std::uint8_t { Omnibus, Magazine, Split };
constexpr std::array<std::string_view, 3> enum_texts(AggregationType) { return {"omnibus", "magazine", "split"}; }

// The programmes an aggregate programme or group is made of.
struct AggregationOf {
    std::vector<CRIDRef> aggregated_program;
    AggregationType type = AggregationType::Omnibus;

    static constexpr std::string_view record_name = "AggregationOf";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("AggregatedProgram", &AggregationOf::aggregated_program).required(),
            field("@type", &AggregationOf::type),
        };
    }
    bool operator==(const AggregationOf&) const = default;
};

// A caption track: its language and flags.
struct CaptionLanguage {
    std::optional<std::string> language;
    std::optional<bool> primary;
    std::optional<bool> translation;
    std::optional<bool> closed;
    std::optional<bool> supplemental;

    static constexpr std::string_view record_name = "CaptionLanguage";
    static constexpr auto fields() {
        using common::record::field;
        using R = CaptionLanguage;
        return std::tuple{
            field("$text", &R::language),
            field("@primary", &R::primary, mpeg7::boolean).alias("primary"),
            field("@translation", &R::translation, mpeg7::boolean).alias("translation"),
            field("@closed", &R::closed, mpeg7::boolean).alias("closed"),
            field("@supplemental", &R::supplemental, mpeg7::boolean).alias("supplemental"),
        };
    }
    bool operator==(const CaptionLanguage&) const = default;
};

// A sign-language rendition: its language, flags and type.
struct SignLanguage {
    std::optional<std::string> language;
    std::optional<bool> primary;
    std::optional<bool> translation;
    std::optional<std::string> type;
    std::optional<bool> closed;

    static constexpr std::string_view record_name = "SignLanguage";
    static constexpr auto fields() {
        using common::record::field;
        using R = SignLanguage;
        return std::tuple{
            field("$text", &R::language),
            field("@primary", &R::primary, mpeg7::boolean).alias("primary"),
            field("@translation", &R::translation, mpeg7::boolean).alias("translation"),
            field("@type", &R::type, mpeg7::any_text).alias("type"),
            field("@closed", &R::closed, mpeg7::boolean).alias("closed"),
        };
    }
    bool operator==(const SignLanguage&) const = default;
};

// What is particular to one instance of a programme.
struct InstanceDescription {
    std::vector<mpeg7::TitleMpeg7> title;
    std::vector<Synopsis> synopsis;
    std::vector<Genre> genre;
    std::optional<PurchaseList> purchase_list;
    std::vector<CaptionLanguage> caption_language;
    std::vector<SignLanguage> sign_language;
    std::vector<TVAParentalGuidance> parental_guidance;
    std::vector<AVAttributes> av_attributes;
    std::vector<BaseMemberOf> member_of;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::vector<RelatedMaterial> related_material;
    std::optional<std::string> service_instance_id;

    static constexpr std::string_view record_name = "InstanceDescription";
    static constexpr auto fields() {
        using common::record::field;
        using R = InstanceDescription;
        return std::tuple{
            field("Title", &R::title),
            field("Synopsis", &R::synopsis),
            field("Genre", &R::genre),
            field("PurchaseList", &R::purchase_list),
            field("CaptionLanguage", &R::caption_language),
            field("SignLanguage", &R::sign_language),
            field("ParentalGuidance", &R::parental_guidance),
            field("AVAttributes", &R::av_attributes),
            field("MemberOf", &R::member_of),
            field("OtherIdentifier", &R::other_identifier),
            field("RelatedMaterial", &R::related_material),
            field("@serviceInstanceID", &R::service_instance_id),
        };
    }
    bool operator==(const InstanceDescription&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::BaseMemberOf);
RECORD_EXTERN(signalling::tva::EpisodeOf);
RECORD_EXTERN(signalling::tva::GenericDerivationReason);
RECORD_EXTERN(signalling::tva::DerivedFrom);
RECORD_EXTERN(signalling::tva::AggregationOf);
RECORD_EXTERN(signalling::tva::CaptionLanguage);
RECORD_EXTERN(signalling::tva::SignLanguage);
RECORD_EXTERN(signalling::tva::InstanceDescription);
