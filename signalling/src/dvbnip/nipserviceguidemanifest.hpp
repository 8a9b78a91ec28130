// Service guide manifest (SGM): for one version, the schedules of the service guide (actual
// start time and duration), each with the sessions that carry it (tag references and the
// largest data size of their carousel).
//
// One field table per record; keys are the XML names and the JSON keys. Hooks: none (the tag
// reference is the content guide manifest's).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/iso8601.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view sgm_target = "signalling::dvbnip::nipserviceguidemanifest";

struct ServiceGuideSession {
    std::vector<GuideTagRef> tag_ref;  // at least one after reading
    std::uint64_t carousel_max_data_size = 0;

    static constexpr std::string_view record_name = "ServiceGuideSession";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("TagRef", &ServiceGuideSession::tag_ref).required(),
            field("CarouselMaxDataSize", &ServiceGuideSession::carousel_max_data_size),
        };
    }
    bool operator==(const ServiceGuideSession&) const = default;
};

struct ServiceGuideSchedule {
    DateTimeUtcWrap actual_start_time;
    DurationISO8601 actual_duration;
    std::vector<ServiceGuideSession> service_guide_session;  // at least one after reading

    static constexpr std::string_view record_name = "ServiceGuideSchedule";
    static constexpr auto fields() {
        using R = ServiceGuideSchedule;
        using common::record::field;
        return std::tuple{
            field("ActualStartTime", &R::actual_start_time),
            field("ActualDuration", &R::actual_duration),
            field("ServiceGuideSession", &R::service_guide_session).required(),
        };
    }
    bool operator==(const ServiceGuideSchedule&) const = default;
};

struct NIPServiceGuideManifest {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    DateTimeUtcWrap version_update;
    std::vector<ServiceGuideSchedule> service_guide_schedule;  // at least one after reading
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "NIPServiceGuideManifest";
    static constexpr auto fields() {
        using R = NIPServiceGuideManifest;
        using common::record::field;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
            field("@xmlns:xsi", &R::xmlns_xsi).or_default(nip_xsi),
            field("@xmlns:ext", &R::xmlns_ext).or_default(nip_ext),
            field("VersionUpdate", &R::version_update),
            field("ServiceGuideSchedule", &R::service_guide_schedule).required().show_empty_list(),
            field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
        };
    }
    bool operator==(const NIPServiceGuideManifest&) const = default;

    // Reads one received object; on failure logs and returns
    // "Fail to parse NIPServiceGuideManifest <document> error :<reason>" as IoError{Other}.
    static common::Result<NIPServiceGuideManifest> parse(std::string_view bytes);
    static common::Result<NIPServiceGuideManifest> parse(std::span<const std::uint8_t> bytes);
    void write_json(common::JsonWriter& j) const;
    std::string to_json(bool pretty = false) const;
    common::Result<std::string> to_xml(int indent = 2) const;
};

}  // namespace signalling::dvbnip
