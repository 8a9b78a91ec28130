// TV-Anytime agents, persons and places: person names in parts (with the credits table's named
// fragments), organisation names, agents with their biographies and related persons and
// organisations, and the times and places a programme was made in or shows.
//
// Names, relationships, nationalities and time points are kept as written; references by
// identifier are plain texts. Where the schema and the descriptions we build from differ, the
// schema decides: related persons and organisations are lists, additional information is a
// text with its language, and an organisation name of the credits table carries the fragment
// attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// The fields of a person's name, for `TVAPersonName` and `PersonNameFragment`.
template <class R>
constexpr auto person_name_fields() {
    using common::record::field;
    return std::tuple{
        field("mpeg7:GivenName", &R::given_name).alias("GivenName"),
        field("mpeg7:LinkingName", &R::linking_name).alias("LinkingName"),
        field("mpeg7:FamilyName", &R::family_name).alias("FamilyName"),
        field("mpeg7:Title", &R::title).alias("Title"),
        field("mpeg7:Salutation", &R::salutation).alias("Salutation"),
        field("mpeg7:Numeration", &R::numeration).alias("Numeration"),
        field("OtherIdentifier", &R::other_identifier),
        field("RelatedMaterial", &R::related_material),
        field("AdditionalInformation", &R::additional_information),
    };
}

struct TVAPersonName {
    std::vector<mpeg7::NameComponentMpeg7> given_name;
    std::vector<mpeg7::NameComponentMpeg7> linking_name;
    std::vector<mpeg7::NameComponentMpeg7> family_name;
    std::vector<mpeg7::NameComponentMpeg7> title;
    std::vector<mpeg7::NameComponentMpeg7> salutation;
    std::vector<std::string> numeration;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::vector<RelatedMaterial> related_material;
    std::vector<mpeg7::Textual> additional_information;

    static constexpr std::string_view record_name = "TVAPersonName";
    static constexpr auto fields() { return person_name_fields<TVAPersonName>(); }
    bool operator==(const TVAPersonName&) const = default;
};

// A person's name as an entry of the credits table, named by "@personNameId".
struct PersonNameFragment {
    std::vector<mpeg7::NameComponentMpeg7> given_name;
    std::vector<mpeg7::NameComponentMpeg7> linking_name;
    std::vector<mpeg7::NameComponentMpeg7> family_name;
    std::vector<mpeg7::NameComponentMpeg7> title;
    std::vector<mpeg7::NameComponentMpeg7> salutation;
    std::vector<std::string> numeration;
    std::vector<mpeg7::UniqueIDMpeg7> other_identifier;
    std::vector<RelatedMaterial> related_material;
    std::vector<mpeg7::Textual> additional_information;
    std::string person_name_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = "PersonNameFragment";
    static constexpr auto fields() {
        using namespace common::record;
        using R = PersonNameFragment;
        return std::tuple_cat(person_name_fields<R>(), std::tuple{
                                                           field("@personNameId", &R::person_name_id),
                                                           base(&R::fragment),
                                                           field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
                                                       });
    }
    bool operator==(const PersonNameFragment&) const = default;
};

// An organisation's name as an entry of the credits table, named by "@organizationNameId".
struct OrganizationName {
    mpeg7::TextualMpeg7 text;
    std::string organization_name_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = "OrganizationName";
    static constexpr auto fields() {
        using namespace common::record;
        using R = OrganizationName;
        return std::tuple{
            base(&R::text),
            field("@organizationNameId", &R::organization_name_id),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
        };
    }
    bool operator==(const OrganizationName&) const = default;
};

struct BiographicalInformation {
    std::optional<DateTimeUtcWrap> birth_date;
    std::optional<DateTimeUtcWrap> death_date;
    std::vector<std::string> nationality;
    std::vector<std::string> occupation;

    static constexpr std::string_view record_name = "BiographicalInformation";
    static constexpr auto fields() {
        using common::record::field;
        using R = BiographicalInformation;
        return std::tuple{
            field("BirthDate", &R::birth_date),
            field("DeathDate", &R::death_date),
            field("Nationality", &R::nationality),
            field("Occupation", &R::occupation),
        };
    }
    bool operator==(const BiographicalInformation&) const = default;
};

struct RelatedPerson {
    std::optional<TVAPersonName> person_name;
    std::optional<TVAIDRefElement> person_name_id_ref;
    std::string relationship;

    static constexpr std::string_view record_name = "RelatedPerson";
    static constexpr auto fields() {
        using common::record::field;
        using R = RelatedPerson;
        return std::tuple{
            field("PersonName", &R::person_name),
            field("PersonNameIDRef", &R::person_name_id_ref),
            field("@relationship", &R::relationship),
        };
    }
    bool operator==(const RelatedPerson&) const = default;
};

struct RelatedOrganization {
    std::optional<mpeg7::Textual> organization_name;
    std::optional<TVAIDRefElement> organization_name_id_ref;
    std::string relationship;

    static constexpr std::string_view record_name = "RelatedOrganization";
    static constexpr auto fields() {
        using common::record::field;
        using R = RelatedOrganization;
        return std::tuple{
            field("OrganizationName", &R::organization_name),
            field("OrganizationNameIDRef", &R::organization_name_id_ref),
            field("@relationship", &R::relationship),
        };
    }
    bool operator==(const RelatedOrganization&) const = default;
};

// The fields of an agent, for `TVAAgent`, `Reviewer` and the credits items.
template <class R>
constexpr auto agent_fields() {
    using common::record::field;
    return std::tuple{
        field("PersonName", &R::person_name),
        field("PersonNameIDRef", &R::person_name_id_ref),
        field("BiographicalInformation", &R::biographical_information),
        field("OrganizationName", &R::organization_name),
        field("OrganizationNameIDRef", &R::organization_name_id_ref),
        field("RelatedPerson", &R::related_person),
        field("RelatedOrganization", &R::related_organization),
    };
}

// A person or organisation, by name or by reference (`RightsContact`).
struct TVAAgent {
    std::optional<TVAPersonName> person_name;
    std::optional<TVAIDRefElement> person_name_id_ref;
    std::vector<BiographicalInformation> biographical_information;
    std::optional<mpeg7::Textual> organization_name;
    std::optional<TVAIDRefElement> organization_name_id_ref;
    std::vector<RelatedPerson> related_person;
    std::vector<RelatedOrganization> related_organization;

    static constexpr std::string_view record_name = "TVAAgent";
    static constexpr auto fields() { return agent_fields<TVAAgent>(); }
    bool operator==(const TVAAgent&) const = default;
};

// A real or fictional place: the MPEG-7 place flattened in; "@fictional" is false when the
// element gives none, and always written.
struct TVAPlace {
    mpeg7::PlaceMpeg7 place;
    bool fictional = false;

    static constexpr std::string_view record_name = "TVAPlace";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&TVAPlace::place),
            field("@fictional", &TVAPlace::fictional, mpeg7::boolean).or_default(false),
        };
    }
    bool operator==(const TVAPlace&) const = default;
};

struct DepictedCoordinates {
    std::optional<TVATime> depicted_date;
    std::optional<TVAPlace> depicted_location;

    static constexpr std::string_view record_name = "DepictedCoordinates";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("DepictedDate", &DepictedCoordinates::depicted_date),
            field("DepictedLocation", &DepictedCoordinates::depicted_location),
        };
    }
    bool operator==(const DepictedCoordinates&) const = default;
};

struct CreationCoordinates {
    std::optional<TVATime> creation_date;
    std::optional<std::string> creation_location;

    static constexpr std::string_view record_name = "CreationCoordinates";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("CreationDate", &CreationCoordinates::creation_date),
            field("CreationLocation", &CreationCoordinates::creation_location),
        };
    }
    bool operator==(const CreationCoordinates&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::TVAPersonName);
RECORD_EXTERN(signalling::tva::PersonNameFragment);
RECORD_EXTERN(signalling::tva::OrganizationName);
RECORD_EXTERN(signalling::tva::BiographicalInformation);
RECORD_EXTERN(signalling::tva::RelatedPerson);
RECORD_EXTERN(signalling::tva::RelatedOrganization);
RECORD_EXTERN(signalling::tva::TVAAgent);
RECORD_EXTERN(signalling::tva::TVAPlace);
RECORD_EXTERN(signalling::tva::DepictedCoordinates);
RECORD_EXTERN(signalling::tva::CreationCoordinates);
