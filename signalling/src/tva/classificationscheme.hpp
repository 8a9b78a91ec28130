// TV-Anytime classification scheme table (inline schemes: trees of terms with names,
// definitions, equivalences and mappings from other schemes, and the schemes' aliases) and the
// metadata origination information table (who published the metadata and who owns it).
//
// A term's place in its tree is given by nesting alone; terms nest as deep as the XML reader's
// nesting cap allows, so no document can exhaust the reader. Relations, URIs and identifiers
// are kept as written; `@metadataOriginIDRef` links to `@originID` by equal text only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// A term's name: the name text with its language, and whether it is preferred.
using TVATermDefinitionBaseName = TermName;

struct EquivalentCSTerm {
    std::string href;

    static constexpr std::string_view record_name = "EquivalentCSTerm";
    static constexpr auto fields() { return std::tuple{common::record::field("@href", &EquivalentCSTerm::href)}; }
    bool operator==(const EquivalentCSTerm&) const = default;
};

// The mapping of a term of another (source) scheme onto this term.
struct MappingTerm {
    std::optional<mpeg7::TextualMpeg7> classification_scheme_acronym;
    std::optional<mpeg7::TextualMpeg7> classification_scheme_name;
    std::optional<std::string> classification_scheme_url;
    std::vector<mpeg7::TextualMpeg7> original_term_name;
    std::vector<mpeg7::TextualMpeg7> original_term_definition;
    std::optional<DateTimeUtcWrap> mapping_date;
    std::string original_term_id;

    static constexpr std::string_view record_name = "MappingTerm";
    static constexpr auto fields() {
        using common::record::field;
        using R = MappingTerm;
        return std::tuple{
            field("ClassificationSchemeAcronym", &R::classification_scheme_acronym),
            field("ClassificationSchemeName", &R::classification_scheme_name),
            field("ClassificationSchemeURL", &R::classification_scheme_url),
            field("OriginalTermName", &R::original_term_name),
            field("OriginalTermDefinition", &R::original_term_definition),
            field("MappingDate", &R::mapping_date),
            field("@originalTermID", &R::original_term_id),
        };
    }
    bool operator==(const MappingTerm&) const = default;
};

// A term below another term, to any depth; "@relation" is "nt" when the element gives none,
// and always written.
struct TVATermDefinitionTerm {
    mpeg7::DSTypeMpeg7 header;
    std::vector<TVATermDefinitionBaseName> name;
    std::vector<mpeg7::TextualMpeg7> definition;
    std::vector<EquivalentCSTerm> equivalent_cs_term;
    std::vector<MappingTerm> mapping_term;
    std::vector<TVATermDefinitionTerm> term;
    std::string relation = "nt";

    static constexpr std::string_view record_name = "TVATermDefinitionTerm";
    static constexpr auto fields() {
        using namespace common::record;
        using R = TVATermDefinitionTerm;
        return std::tuple{
            base(&R::header),
            field("Name", &R::name),
            field("Definition", &R::definition),
            field("EquivalentCSTerm", &R::equivalent_cs_term),
            field("MappingTerm", &R::mapping_term),
            field("Term", &R::term, mpeg7::self_nested<R>),
            field("@relation", &R::relation).or_default(std::string_view("nt")),
        };
    }
    bool operator==(const TVATermDefinitionTerm&) const = default;
};

// A top-level term of a scheme: no relation.
struct TVATermDefinition {
    mpeg7::DSTypeMpeg7 header;
    std::vector<TVATermDefinitionBaseName> name;
    std::vector<mpeg7::TextualMpeg7> definition;
    std::vector<EquivalentCSTerm> equivalent_cs_term;
    std::vector<MappingTerm> mapping_term;
    std::vector<TVATermDefinitionTerm> term;

    static constexpr std::string_view record_name = "TVATermDefinition";
    static constexpr auto fields() {
        using namespace common::record;
        using R = TVATermDefinition;
        return std::tuple{
            base(&R::header),
            field("Name", &R::name),
            field("Definition", &R::definition),
            field("EquivalentCSTerm", &R::equivalent_cs_term),
            field("MappingTerm", &R::mapping_term),
            field("Term", &R::term),
        };
    }
    bool operator==(const TVATermDefinition&) const = default;
};

// One scheme with its top-level terms: the MPEG-7 scheme base (header, imports, URI, domain)
// and the fragment attributes flattened in.
struct TVAClassificationScheme {
    mpeg7::ClassificationSchemeBaseMpeg7 scheme;
    std::vector<TVATermDefinition> term;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "TVAClassificationScheme";
    static constexpr auto fields() {
        using namespace common::record;
        using R = TVAClassificationScheme;
        return std::tuple{
            base(&R::scheme),
            field("Term", &R::term).required(),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const TVAClassificationScheme&) const = default;
};

// A short alias for a scheme's URI; everything is in attributes.
struct CSAlias {
    mpeg7::ClassificationSchemeAliasMpeg7 alias;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = "CSAlias";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&CSAlias::alias),
            base(&CSAlias::fragment),
            field("@metadataOriginIDRef", &CSAlias::metadata_origin_id_ref),
        };
    }
    bool operator==(const CSAlias&) const = default;
};

struct ClassificationSchemeTable {
    std::vector<CSAlias> cs_alias;
    std::vector<TVAClassificationScheme> classification_scheme;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ClassificationSchemeTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ClassificationSchemeTable;
        return std::tuple{
            field("CSAlias", &R::cs_alias),
            field("ClassificationScheme", &R::classification_scheme),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ClassificationSchemeTable&) const = default;
};

struct MetadataOriginationInformation {
    std::vector<mpeg7::TextualMpeg7> publisher;
    std::vector<mpeg7::TextualMpeg7> rights_owner;
    std::vector<mpeg7::TextualMpeg7> copyright_notice;
    std::string origin_id;
    FragmentIdentification fragment;

    static constexpr std::string_view record_name = "MetadataOriginationInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MetadataOriginationInformation;
        return std::tuple{
            field("Publisher", &R::publisher),
            field("RightsOwner", &R::rights_owner),
            field("CopyrightNotice", &R::copyright_notice),
            field("@originID", &R::origin_id),
            base(&R::fragment),
        };
    }
    bool operator==(const MetadataOriginationInformation&) const = default;
};

struct MetadataOriginationInformationTable {
    std::vector<MetadataOriginationInformation> metadata_origination_information;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "MetadataOriginationInformationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = MetadataOriginationInformationTable;
        return std::tuple{
            field("MetadataOriginationInformation", &R::metadata_origination_information),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const MetadataOriginationInformationTable&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::EquivalentCSTerm);
RECORD_EXTERN(signalling::tva::MappingTerm);
RECORD_EXTERN(signalling::tva::TVATermDefinitionTerm);
RECORD_EXTERN(signalling::tva::TVATermDefinition);
RECORD_EXTERN(signalling::tva::TVAClassificationScheme);
RECORD_EXTERN(signalling::tva::CSAlias);
RECORD_EXTERN(signalling::tva::ClassificationSchemeTable);
RECORD_EXTERN(signalling::tva::MetadataOriginationInformation);
RECORD_EXTERN(signalling::tva::MetadataOriginationInformationTable);
