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
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/niplistdocument.hpp"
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

namespace sgm_detail {
struct Names {
    static constexpr std::string_view root = "NIPServiceGuideManifest";
    static constexpr std::string_view list_key = "ServiceGuideSchedule";
    static constexpr std::string_view target = sgm_target;
    static constexpr bool ext_before_xsi = false;
};
}  // namespace sgm_detail

using NIPServiceGuideManifest = NipListDocument<sgm_detail::Names, ServiceGuideSchedule>;

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::ServiceGuideSession);
RECORD_EXTERN(signalling::dvbnip::ServiceGuideSchedule);
RECORD_EXTERN(signalling::dvbnip::NIPServiceGuideManifest);
