// The programme location table of a TV-Anytime document: where and when programmes can be
// found (schedules of events per service, broadcast events, on-demand programmes and services,
// push downloads), with the schedule queries.
//
// The event records extend one another as the schema's types do: a programme location
// (programme, URLs, instance data) is the start of every event; a broadcast event is a schedule
// event with its service and fragment attributes. Identifiers are plain texts, never resolved;
// the queries compare them byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/programinformation.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/relations.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/tva/tvarefs.hpp"

namespace signalling::tva {

enum class DeliveryMode : std::uint8_t { Streaming, Download };
constexpr std::array<std::string_view, 2> enum_texts(DeliveryMode) { return {"streaming", "download"}; }

// A length of time: whole seconds and the nanoseconds beyond them (below one second).
struct TimeSpan {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;
    bool operator==(const TimeSpan&) const = default;
};

// What every kind of programme location starts with.
struct ProgramLocation {
    CRIDRef program;
    std::vector<TVAExtendedURI> program_url;
    std::vector<TVAExtendedURI> auxiliary_url;
    std::optional<std::string> instance_metadata_id;
    std::vector<InstanceDescription> instance_description;
    bool operator==(const ProgramLocation&) const = default;
};

template <class R>
constexpr auto program_location_fields() {
    using common::record::field;
    return std::tuple{
        field("Program", &R::program),
        field("ProgramURL", &R::program_url),
        field("AuxiliaryURL", &R::auxiliary_url),
        field("InstanceMetadataId", &R::instance_metadata_id),
        field("InstanceDescription", &R::instance_description),
    };
}

// The fields of a schedule event, which a broadcast event extends.
template <class R>
constexpr auto schedule_event_fields() {
    using common::record::field;
    return std::tuple_cat(program_location_fields<R>(),
                          std::tuple{
                              field("PublishedStartTime", &R::published_start_time),
                              field("PublishedEndTime", &R::published_end_time),
                              field("PublishedDuration", &R::published_duration),
                              field("ActualStartTime", &R::actual_start_time),
                              field("ActualEndTime", &R::actual_end_time),
                              field("ActualDuration", &R::actual_duration),
                              field("Live", &R::live),
                              field("Repeat", &R::repeat),
                              field("FirstShowing", &R::first_showing),
                              field("LastShowing", &R::last_showing),
                              field("Free", &R::free),
                              field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
                              field("@xml:lang", &R::lang).alias("@lang"),
                          });
}

// One scheduled showing of a programme.
struct ScheduleEvent : ProgramLocation {
    std::optional<DateTimeUtcWrap> published_start_time;
    std::optional<DateTimeUtcWrap> published_end_time;
    std::optional<DurationISO8601> published_duration;
    std::optional<DateTimeUtcWrap> actual_start_time;
    std::optional<DateTimeUtcWrap> actual_end_time;
    std::optional<DurationISO8601> actual_duration;
    std::optional<Flag> live;
    std::optional<Flag> repeat;
    std::optional<Flag> first_showing;
    std::optional<Flag> last_showing;
    std::optional<Flag> free;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ScheduleEvent";
    static constexpr auto fields() { return schedule_event_fields<ScheduleEvent>(); }
    bool operator==(const ScheduleEvent&) const = default;

    // The actual duration, else the published one; none without either, for a duration with a
    // year or month part (no fixed length), or for a length no time span holds.
    std::optional<TimeSpan> get_duration() const;
    // The actual start, else the published one, plus get_duration(); none without either or
    // beyond the date-times that can be written (years 0 to 9999). The end times written in the
    // event are not consulted.
    std::optional<DateTimeUtcWrap> get_end_time() const;
};

// A broadcast of a programme on a service, outside a schedule. Its actual duration is a
// duration, as in a schedule event.
struct BroadcastEvent : ScheduleEvent {
    std::string service_id_ref;
    FragmentIdentification fragment;

    static constexpr std::string_view record_name = "BroadcastEvent";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple_cat(schedule_event_fields<BroadcastEvent>(), std::tuple{
                                                                  field("@serviceIDRef", &BroadcastEvent::service_id_ref),
                                                                  base(&BroadcastEvent::fragment),
                                                              });
    }
    bool operator==(const BroadcastEvent&) const = default;
};

struct ProgramInformation;

// The schedule of one service.
struct Schedule {
    std::vector<ScheduleEvent> schedule_event;
    std::string service_id_ref;
    std::optional<DateTimeUtcWrap> start;
    std::optional<DateTimeUtcWrap> end;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "Schedule";
    static constexpr auto fields() {
        using namespace common::record;
        using R = Schedule;
        return std::tuple{
            field("ScheduleEvent", &R::schedule_event).required(),
            field("@serviceIDRef", &R::service_id_ref),
            field("@start", &R::start),
            field("@end", &R::end),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const Schedule&) const = default;

    // Each programme identifier of the events that the table describes, with the first such
    // description in table order. The pointers refer into `table` and live as long as it is
    // unchanged.
    std::unordered_map<std::string, const ProgramInformation*> get_programs(const ProgramInformationTable& table) const;
};

// A programme available on demand, with its availability window and download rules.
struct OnDemandProgram : ProgramLocation {
    std::optional<DurationISO8601> published_duration;
    std::optional<DateTimeUtcWrap> start_of_availability;
    std::optional<DateTimeUtcWrap> end_of_availability;
    std::optional<Flag> first_availability;
    std::optional<Flag> last_availability;
    std::optional<Flag> immediate_viewing;
    std::optional<DeliveryMode> delivery_mode;
    std::optional<std::uint8_t> content_version;
    std::optional<DateTimeUtcWrap> expiry_time;
    std::optional<Flag> early_playout;
    std::optional<Flag> free;
    std::optional<Duration> expiry_time_after_first_start;
    std::optional<DateTimeUtcWrap> embargo_time;
    std::optional<std::int64_t> max_number_of_downloads;
    std::optional<Duration> expiry_time_after_download;
    std::optional<Duration> expiry_time_after_download_first_start;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;
    std::string service_id_ref;

    static constexpr std::string_view record_name = "OnDemandProgram";
    static constexpr auto fields() {
        using namespace common::record;
        using R = OnDemandProgram;
        return std::tuple_cat(program_location_fields<R>(),
                              std::tuple{
                                  field("PublishedDuration", &R::published_duration),
                                  field("StartOfAvailability", &R::start_of_availability),
                                  field("EndOfAvailability", &R::end_of_availability),
                                  field("FirstAvailability", &R::first_availability),
                                  field("LastAvailability", &R::last_availability),
                                  field("ImmediateViewing", &R::immediate_viewing),
                                  field("DeliveryMode", &R::delivery_mode),
                                  field("ContentVersion", &R::content_version),
                                  field("ExpiryTime", &R::expiry_time),
                                  field("EarlyPlayout", &R::early_playout),
                                  field("Free", &R::free),
                                  // The schema spells it so.
                                  field("ExpiryTimeAfterFirsStart", &R::expiry_time_after_first_start, mpeg7::child_duration),
                                  field("EmbargoTime", &R::embargo_time),
                                  field("MaxNumberOfDownloads", &R::max_number_of_downloads),
                                  field("ExpiryTimeAfterDownload", &R::expiry_time_after_download, mpeg7::child_duration),
                                  field("ExpiryTimeAfterDownloadFirstStart", &R::expiry_time_after_download_first_start,
                                        mpeg7::child_duration),
                                  base(&R::fragment),
                                  field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
                                  field("@xml:lang", &R::lang).alias("@lang"),
                                  field("@serviceIDRef", &R::service_id_ref),
                              });
    }
    bool operator==(const OnDemandProgram&) const = default;
};

// A service that offers programmes on demand.
struct OnDemandService {
    std::vector<OnDemandProgram> on_demand_program;
    std::string service_id_ref;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "OnDemandService";
    static constexpr auto fields() {
        using namespace common::record;
        using R = OnDemandService;
        return std::tuple{
            field("OnDemandProgram", &R::on_demand_program).required(),
            field("@serviceIDRef", &R::service_id_ref),
            base(&R::fragment),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const OnDemandService&) const = default;
};

// A programme pushed to the receiver for local storage (element `PushDownloadProgram`).
struct PushDownload : ProgramLocation {
    std::optional<DurationISO8601> published_duration;
    std::optional<DateTimeUtcWrap> start_of_availability;
    std::optional<DateTimeUtcWrap> end_of_availability;
    std::optional<std::uint8_t> content_version;
    std::optional<DateTimeUtcWrap> expiry_time;
    std::optional<DateTimeUtcWrap> activation_time;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;
    std::string service_id_ref;

    static constexpr std::string_view record_name = "PushDownload";
    static constexpr auto fields() {
        using namespace common::record;
        using R = PushDownload;
        return std::tuple_cat(program_location_fields<R>(),
                              std::tuple{
                                  field("PublishedDuration", &R::published_duration),
                                  field("StartOfAvailability", &R::start_of_availability),
                                  field("EndOfAvailability", &R::end_of_availability),
                                  field("ContentVersion", &R::content_version),
                                  field("ExpiryTime", &R::expiry_time),
                                  field("ActivationTime", &R::activation_time),
                                  base(&R::fragment),
                                  field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
                                  field("@xml:lang", &R::lang).alias("@lang"),
                                  field("@serviceIDRef", &R::service_id_ref),
                              });
    }
    bool operator==(const PushDownload&) const = default;
};

struct ProgramLocationTable {
    std::vector<Schedule> schedule;
    std::vector<BroadcastEvent> broadcast_event;
    std::vector<OnDemandProgram> on_demand_program;
    std::vector<OnDemandService> on_demand_service;
    std::vector<PushDownload> push_download_program;
    std::optional<std::string> metadata_origin_id_ref;
    std::optional<std::string> lang;

    static constexpr std::string_view record_name = "ProgramLocationTable";
    static constexpr auto fields() {
        using common::record::field;
        using R = ProgramLocationTable;
        return std::tuple{
            field("Schedule", &R::schedule),
            field("BroadcastEvent", &R::broadcast_event),
            field("OnDemandProgram", &R::on_demand_program),
            field("OnDemandService", &R::on_demand_service),
            field("PushDownloadProgram", &R::push_download_program),
            field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
            field("@xml:lang", &R::lang).alias("@lang"),
        };
    }
    bool operator==(const ProgramLocationTable&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::ScheduleEvent);
RECORD_EXTERN(signalling::tva::BroadcastEvent);
RECORD_EXTERN(signalling::tva::Schedule);
RECORD_EXTERN(signalling::tva::OnDemandProgram);
RECORD_EXTERN(signalling::tva::OnDemandService);
RECORD_EXTERN(signalling::tva::PushDownload);
RECORD_EXTERN(signalling::tva::ProgramLocationTable);
