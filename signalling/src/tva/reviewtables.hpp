// TV-Anytime programme review, credits information and purchase information tables.
//
// Where the schema and the descriptions we build from differ, the schema decides: the credits
// table lists any number of person and organisation names, the purchase table any number of
// purchase offers, and a review any number of targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/userpreferences.hpp"
#include "signalling/src/tva/agents.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// An agent that wrote a review, with the publication it appeared in.
struct Reviewer {
    // Name and reference are separate optionals, here and for the organisation below, so the
    // record itself allows both, either or neither.
    std::optional<TVAPersonName> person_name;
    std::optional<TVAIDRefElement> person_name_id_ref;
    std::vector<BiographicalInformation> biographical_information;
    std::optional<mpeg7::TextualMpeg7> organization_name;
    std::optional<TVAIDRefElement> organization_name_id_ref;
    std::vector<RelatedPerson> related_person;
    std::vector<RelatedOrganization> related_organization;
    std::optional<mpeg7::TextualMpeg7> publication;

    static constexpr std::string_view record_name = "Reviewer";
    static constexpr auto fields() {
        // The agent's entries come from agent_fields, instantiated for this struct, and just
        // Publication is added here. Before renaming or removing one of the other members, check
        // that template, because this function does not show which members it uses.
        return std::tuple_cat(agent_fields<Reviewer>(),
                              std::tuple{common::record::field("Publication", &Reviewer::publication)});
    }
    bool operator==(const Reviewer&) const = default;
};

// One review of one programme, identified by program_id. Ratings, free texts and reviewers are
// independent lists: nothing pairs the first rating with the first reviewer, so a review with two
// ratings and one reviewer is a normal state.
struct Review {
    std::vector<mpeg7::RatingMpeg7> rating;
    std::vector<mpeg7::TextualMpeg7> free_text_review;
    std::vector<Reviewer> reviewer;
    std::optional<TVAExtendedURI> review_reference;
    std::vector<mpeg7::UserIdentifier> target;
    // Kept as plain text and not looked up; a default-built review has an empty string here, not
    // an absent value.
    std::string program_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "Review";
    static constexpr auto fields() {
        using namespace common::record;
        using R = Review;
        // base() flattens the fragment identification, so its fields are read on the review's own
        // element beside "@programId" and not from a nested one.
        return std::tuple{
            field("Rating", &R::rating),
            field("FreeTextReview", &R::free_text_review),
            field("Reviewer", &R::reviewer),
            field("ReviewReference", &R::review_reference),
            field("Target", &R::target),
            field("@programId", &R::program_id),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    // List order counts: the same two different ratings in swapped order make two reviews unequal.
    bool operator==(const Review&) const = default;
};

// The reviews in the order they are held, with attributes for the whole table. "Review" is not
// marked required, so a table without reviews is allowed.
struct ProgramReviewTable {
    std::vector<Review> review;
    // Review has an origin reference and a language of its own. Both levels are kept apart and
    // nothing here copies the table's value into a review, so code that wants a fallback has to
    // apply it.
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramReviewTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProgramReviewTable;
        return std::tuple{
            field("Review", &R::review),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramReviewTable&) const = default;
};

// Persons and organisations are held in two lists, so the order between the two kinds is not kept:
// person A, organisation B, person C becomes persons {A, C} and organisations {B}.
struct CreditsInformationTable {
    // A different type from the TVAPersonName of a Reviewer, so the two are not interchangeable.
    std::vector<PersonNameFragment> person_name;
    std::vector<OrganizationName> organization_name;
    std::optional<std::string> copyright_notice;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "CreditsInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = CreditsInformationTable;
        return std::tuple{
            field("PersonName", &R::person_name),
            field("OrganizationName", &R::organization_name),
            field("@copyrightNotice", &R::copyright_notice),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const CreditsInformationTable&) const = default;
};

// The purchase offers as a plain list, not a map keyed by purchase_id. Two offers with the same id
// both stay, and finding one by id means scanning the list and deciding which match counts.
struct PurchaseInformationTable {
    std::vector<PurchaseInformation> purchase_information;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "PurchaseInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = PurchaseInformationTable;
        return std::tuple{
            field("PurchaseInformation", &R::purchase_information),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const PurchaseInformationTable&) const = default;
};

}  // namespace signalling::tva

// PurchaseInformation, the row type of the last table, has its own line in purchase.hpp and is not
// repeated here.
RECORD_EXTERN(signalling::tva::Reviewer);
RECORD_EXTERN(signalling::tva::Review);
RECORD_EXTERN(signalling::tva::ProgramReviewTable);
RECORD_EXTERN(signalling::tva::CreditsInformationTable);
RECORD_EXTERN(signalling::tva::PurchaseInformationTable);
