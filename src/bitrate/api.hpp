// The REST scope "/bitrate": the measured time of a context (GET /gettimeoffset), the plot
// series of every category (GET /data) and of chosen sessions (POST /endpoint_data).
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

// The query of /data: start_time and ctx required, end_time optional; RFC 3339 with an offset.
struct TimestampQuery {
    Time start_time{};
    std::optional<Time> end_time;
    std::uint32_t ctx = 0;
};
// The reader's reason on failure ("missing field `start_time`", ...).
common::Result<TimestampQuery> read_timestamp_query(std::string_view query);

// The JSON body of /endpoint_data (an object, or an array of the four values in order).
struct EndpointsTimestampQuery {
    std::vector<EndpointAddress> endpoints;
    Time start_time{};
    std::optional<Time> end_time;
    std::uint32_t ctx = 0;
};
common::Result<EndpointsTimestampQuery> read_endpoints_timestamp_query(std::string_view body);

}  // namespace skerrow::bitrate::api
