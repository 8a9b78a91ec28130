// The TV-Anytime main document (root `TVAMain`): root attributes, copyright notices and the
// programme description with its tables. `TVAMain::parse` reads a whole document, whatever its
// root element is called, and never looks past the root's end tag; `TVAMain::to_xml` writes it
// back with the three namespace declarations (the held ones, else the defaults).
//
// A library capability: nothing in the receiving path calls it, and received content-guide
// objects are not read through it. Records are plain values; nothing in them is evaluated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/result.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/classificationscheme.hpp"
#include "signalling/src/tva/groupinformation.hpp"
#include "signalling/src/tva/programinformation.hpp"
#include "signalling/src/tva/programlocation.hpp"
#include "signalling/src/tva/reviewtables.hpp"
#include "signalling/src/tva/rightsinformation.hpp"
#include "signalling/src/tva/segmentinformation.hpp"
#include "signalling/src/tva/serviceinformation.hpp"
#include "signalling/src/tva/userdescription.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

inline constexpr std::string_view tva_namespace = "urn:tva:metadata:2024";
inline constexpr std::string_view tva_mpeg7_namespace = "urn:tva:mpeg7:2008";
inline constexpr std::string_view xsi_namespace = "http://www.w3.org/2001/XMLSchema-instance";

// The kind of a main document.
enum class TVAMainType : std::uint8_t { Epg, LastMinuteUpdate, PresentFollowing, Other };
constexpr std::array<std::string_view, 4> enum_texts(TVAMainType) {
    return {"epg", "lastMinuteUpdate", "presentFollowing", "other"};
}

// The tables of the programme description, one line each, in the order they are written:
// X(record type, member); the element is named as the record type.
#define TVA_PROGRAM_DESCRIPTION_TABLES(X)                   \
    X(ProgramInformationTable, program_information_table)   \
    X(GroupInformationTable, group_information_table)       \
    X(ProgramLocationTable, program_location_table)         \
    X(ServiceInformationTable, service_information_table)   \
    X(CreditsInformationTable, credits_information_table)   \
    X(ProgramReviewTable, program_review_table)             \
    X(SegmentInformationTable, segment_information_table)   \
    X(PurchaseInformationTable, purchase_information_table) \
    X(RightsInformationTable, rights_information_table)

struct ProgramDescription {
#define TVA_TABLE_MEMBER(T, m) std::optional<T> m;
    TVA_PROGRAM_DESCRIPTION_TABLES(TVA_TABLE_MEMBER)
#undef TVA_TABLE_MEMBER

    static constexpr std::string_view record_name = "ProgramDescription";
    static constexpr auto fields() {
#define TVA_TABLE_FIELD(T, m) common::record::field(#T, &ProgramDescription::m),
        return std::tuple{TVA_PROGRAM_DESCRIPTION_TABLES(TVA_TABLE_FIELD)};
#undef TVA_TABLE_FIELD
    }
    bool operator==(const ProgramDescription&) const = default;
};

struct TVAMain {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_mpeg7;
    std::optional<std::string> xmlns_xsi;
    std::vector<mpeg7::Textual> copyright_notice;
    std::optional<MetadataOriginationInformationTable> metadata_origination_information_table;
    std::optional<ClassificationSchemeTable> classification_scheme_table;
    std::optional<ProgramDescription> program_description;
    std::vector<UserDescription> user_description;
    std::optional<std::string> lang;
    std::optional<std::string> publisher;
    std::optional<DateTimeUtcWrap> publication_time;
    std::optional<std::string> rights_owner;
    std::optional<std::string> origin_id;
    std::optional<std::uint64_t> version;
    std::optional<TVAMainType> type;

    static constexpr std::string_view record_name = "TVAMain";
    static constexpr std::string_view log_target = "signalling::tva::tvamain";
    static constexpr auto fields() {
        using namespace common::record;
        using R = TVAMain;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(tva_namespace),
            field("@xmlns:mpeg7", &R::xmlns_mpeg7).or_default(tva_mpeg7_namespace),
            field("@xmlns:xsi", &R::xmlns_xsi).or_default(xsi_namespace),
            field("CopyrightNotice", &R::copyright_notice),
            field("MetadataOriginationInformationTable", &R::metadata_origination_information_table),
            field("ClassificationSchemeTable", &R::classification_scheme_table),
            field("ProgramDescription", &R::program_description),
            field("UserDescription", &R::user_description),
            field("@xml:lang", &R::lang).alias("@lang"),
            field("@publisher", &R::publisher),
            field("@publicationTime", &R::publication_time),
            field("@rightsOwner", &R::rights_owner),
            field("@originID", &R::origin_id),
            field("@version", &R::version, flat<std::uint64_t>),
            field("@type", &R::type),
        };
    }
    bool operator==(const TVAMain&) const = default;

    // Reads a whole document; on failure logs it and returns
    // IoError{Other, "Fail to parse TVAMain error :" + the reader's reason}.
    static common::Result<TVAMain> parse(std::string_view bytes);
    static common::Result<TVAMain> parse(std::span<const std::uint8_t> bytes) {
        return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // The document as XML: the declaration, then the root on the same line; `indent` spaces per
    // level (0: no line breaks). A record that cannot be written as well-formed XML fails.
    common::Result<std::string> to_xml(unsigned indent = 0) const;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ProgramDescription);
RECORD_EXTERN(signalling::tva::TVAMain);
