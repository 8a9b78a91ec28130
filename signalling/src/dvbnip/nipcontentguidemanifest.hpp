// Content guide manifest (CGM): the guide schedules of the broadcast (published start and
// duration) with the guide sessions that carry the guide, each named by tag references and the
// largest data size of its carousel; the 2025 content guide extension adds group info records,
// each a group endpoint with sessions built the same way.
//
// One field table per record. Prefixed names ("ecg2025:GroupInfo", "ext:NamespaceDelimiter",
// "@ext:schemaVersion") are the names written and shown; documents reach them through their
// unprefixed aliases, whatever prefix they use. The tag reference keeps its data segmentation
// as text, never converted. Hook: a tag reference holds text only (a child element fails).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/iso8601.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view cgm_target = "signalling::dvbnip::nipcontentguidemanifest";

// A field whose prefixed key ("ecg2025:TagRef") documents give under any prefix or none: it
// also answers to the local part of its key.
template <class F>
constexpr F local_alias(F f) {
    auto colon = f.key.find(':');
    return colon == std::string_view::npos ? f : f.alias(f.key.substr(colon + 1));
}

// The value set a tag reference's data segmentation text stands for; the tag reference keeps
// the text and nothing converts it.
enum class DataSegmentation : std::uint8_t {
    CoreSet,
    EnhancedSet,
    CoreSetRelatedMaterials,
    EnhancedSetRelatedMaterials,
    RecurringRelatedMaterials,
};
constexpr std::array<std::string_view, 5> data_segmentation_names = {
    "CoreSet", "EnhancedSet", "CoreSetRelatedMaterials", "EnhancedSetRelatedMaterials", "RecurringRelatedMaterials"};
// Exact, case-sensitive; another text fails (logged) with "Invalid SessionType <text>".
common::Result<DataSegmentation> data_segmentation_from_str(std::string_view text);
constexpr std::string_view data_segmentation_text(DataSegmentation d) { return data_segmentation_names[static_cast<std::size_t>(d)]; }

namespace cgm_detail {
struct GuideTagRefName {
    static constexpr std::string_view value = "GuideTagRef";
};
struct GuideTagRefEcg2025Name {
    static constexpr std::string_view value = "GuideTagRefEcg2025";
};
}  // namespace cgm_detail

// A tag reference: its text and an optional data segmentation attribute. Two record types with
// one table (the plain one and the 2025 extension's), written identically.
template <class Name>
struct BasicGuideTagRef {
    std::string value;
    std::optional<std::string> data_segmentation;  // as written

    static constexpr std::string_view record_name = Name::value;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &BasicGuideTagRef::value, text_only),
            field("@dataSegmentation", &BasicGuideTagRef::data_segmentation),
        };
    }
    bool operator==(const BasicGuideTagRef&) const = default;
};
using GuideTagRef = BasicGuideTagRef<cgm_detail::GuideTagRefName>;
using GuideTagRefEcg2025 = BasicGuideTagRef<cgm_detail::GuideTagRefEcg2025Name>;

struct GuideSession {
    std::vector<GuideTagRef> tag_ref;  // at least one after reading
    std::uint64_t carousel_max_data_size = 0;
    std::optional<std::string> namespace_delimiter;

    static constexpr std::string_view record_name = "GuideSession";
    static constexpr auto fields() {
        using R = GuideSession;
        using common::record::field;
        return std::tuple{
            field("TagRef", &R::tag_ref).required(),
            field("CarouselMaxDataSize", &R::carousel_max_data_size),
            local_alias(field("ext:NamespaceDelimiter", &R::namespace_delimiter)).or_default(std::string_view{}),
        };
    }
    bool operator==(const GuideSession&) const = default;
};

struct GuideSchedule {
    DateTimeUtcWrap published_start_time;
    DurationISO8601 published_duration;
    std::vector<GuideSession> guide_session;  // at least one after reading

    static constexpr std::string_view record_name = "GuideSchedule";
    static constexpr auto fields() {
        using R = GuideSchedule;
        using common::record::field;
        return std::tuple{
            field("PublishedStartTime", &R::published_start_time),
            field("PublishedDuration", &R::published_duration),
            field("GuideSession", &R::guide_session).required(),
        };
    }
    bool operator==(const GuideSchedule&) const = default;
};

namespace cgm_detail {
// The 2025 extension's group info records, and their unprefixed twins.
struct Ecg2025Names {
    static constexpr std::string_view info = "GroupInfoEcg2025";
    static constexpr std::string_view session = "GroupInfoSessionEcg2025";
    static constexpr std::string_view endpoint_key = "ecg2025:GroupInfoEndpoint";
    static constexpr std::string_view session_key = "ecg2025:GroupInfoSession";
    static constexpr std::string_view tag_ref_key = "ecg2025:TagRef";
    static constexpr std::string_view carousel_key = "ecg2025:CarouselMaxDataSize";
    using TagRef = GuideTagRefEcg2025;
};
struct PlainNames {
    static constexpr std::string_view info = "GroupInfo";
    static constexpr std::string_view session = "GroupInfoSession";
    static constexpr std::string_view endpoint_key = "GroupInfoEndpoint";
    static constexpr std::string_view session_key = "GroupInfoSession";
    static constexpr std::string_view tag_ref_key = "TagRef";
    static constexpr std::string_view carousel_key = "CarouselMaxDataSize";
    using TagRef = GuideTagRef;
};
}  // namespace cgm_detail

template <class N>
struct BasicGroupInfoSession {
    std::vector<typename N::TagRef> tag_ref;  // at least one after reading
    std::uint64_t carousel_max_data_size = 0;

    static constexpr std::string_view record_name = N::session;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            local_alias(field(N::tag_ref_key, &BasicGroupInfoSession::tag_ref)).required(),
            local_alias(field(N::carousel_key, &BasicGroupInfoSession::carousel_max_data_size)),
        };
    }
    bool operator==(const BasicGroupInfoSession&) const = default;
};

template <class N>
struct BasicGroupInfo {
    std::string group_info_endpoint;
    std::vector<BasicGroupInfoSession<N>> group_info_session;  // at least one after reading

    static constexpr std::string_view record_name = N::info;
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            local_alias(field(N::endpoint_key, &BasicGroupInfo::group_info_endpoint)),
            local_alias(field(N::session_key, &BasicGroupInfo::group_info_session)).required(),
        };
    }
    bool operator==(const BasicGroupInfo&) const = default;
};
using GroupInfoSessionEcg2025 = BasicGroupInfoSession<cgm_detail::Ecg2025Names>;
using GroupInfoEcg2025 = BasicGroupInfo<cgm_detail::Ecg2025Names>;
// Declared twins with unprefixed names only; no document uses them.
using GroupInfoSession = BasicGroupInfoSession<cgm_detail::PlainNames>;
using GroupInfo = BasicGroupInfo<cgm_detail::PlainNames>;

struct NIPContentGuideManifest : DocumentRoot<NIPContentGuideManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    std::optional<std::string> xmlns_ecg2025;
    DateTimeUtcWrap version_update;
    std::vector<GuideSchedule> guide_schedule;  // at least one after reading
    std::vector<GroupInfoEcg2025> group_info;
    std::optional<std::string> namespace_delimiter;
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "NIPContentGuideManifest";
    static constexpr auto fields() {
        using R = NIPContentGuideManifest;
        using common::record::field;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
            prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, nip_xsi),
            prefix_declaration("@xmlns:ext", &R::xmlns_ext, nip_ext),
            prefix_declaration("@xmlns:ecg2025", &R::xmlns_ecg2025, nip_ecg25),
            field("VersionUpdate", &R::version_update),
            field("GuideSchedule", &R::guide_schedule).required(),
            local_alias(field("ecg2025:GroupInfo", &R::group_info)),
            local_alias(field("ext:NamespaceDelimiter", &R::namespace_delimiter)).or_default(std::string_view{}),
            field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
        };
    }
    bool operator==(const NIPContentGuideManifest&) const = default;

    // parse, write_json, to_json, to_xml: DocumentRoot.
    static constexpr std::string_view document_name = "NIPContentGuideManifest";
    static constexpr std::string_view root_element = "NIPContentGuideManifest";
    static constexpr std::string_view log_target = cgm_target;
};

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::GuideTagRef);
RECORD_EXTERN(signalling::dvbnip::GuideTagRefEcg2025);
RECORD_EXTERN(signalling::dvbnip::GuideSession);
RECORD_EXTERN(signalling::dvbnip::GuideSchedule);
RECORD_EXTERN(signalling::dvbnip::GroupInfoSessionEcg2025);
RECORD_EXTERN(signalling::dvbnip::GroupInfoEcg2025);
RECORD_EXTERN(signalling::dvbnip::GroupInfoSession);
RECORD_EXTERN(signalling::dvbnip::GroupInfo);
RECORD_EXTERN(signalling::dvbnip::NIPContentGuideManifest);
