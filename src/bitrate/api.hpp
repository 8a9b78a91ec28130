// The REST scope "/bitrate": the measured time of a context (GET /gettimeoffset) and the time of
// its newest packet (GET /lastpackettime), the plot series of every category (GET /data) and of
// chosen sessions (POST /endpoint_data).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"
#include "src/bitrate/bitratedata.hpp"
#include "src/core/state.hpp"
#include "src/http/router.hpp"

namespace skerrow::bitrate::api {

http::Scope service(const core::State& state);

// The query of /data: start_time and ctx required, end_time and since optional; RFC 3339 with an
// offset. `since`: the max_timestamp of an earlier answer; only the points that may have changed
// after it are answered (the buckets still open then, and the newer ones), so a client that holds
// the earlier points asks for the new ones alone.
struct TimestampQuery {
    Time start_time{};
    std::optional<Time> end_time;
    std::uint32_t ctx = 0;
    std::optional<Time> since;
};
// The reader's reason on failure ("missing field `start_time`", ...).
common::Result<TimestampQuery> read_timestamp_query(std::string_view query);

// The JSON body of /endpoint_data (an object, or an array of the values in order); `since` as in
// TimestampQuery.
struct EndpointsTimestampQuery {
    std::vector<EndpointAddress> endpoints;
    Time start_time{};
    std::optional<Time> end_time;
    std::uint32_t ctx = 0;
    std::optional<Time> since;
};
common::Result<EndpointsTimestampQuery> read_endpoints_timestamp_query(std::string_view body);

}  // namespace skerrow::bitrate::api
