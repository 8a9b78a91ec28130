// The REST scope "/media": the newest description of a followed presentation manifest, and the
// descriptions of a time range, both POSTs whose JSON body names the context and the manifest's
// content location; and the list of the manifests followed (body: the context), with why the
// latest reception of each gave no description, so that a page can say why one shows nothing. When the CMAF manager cannot take or answer the query (its queue
// full or closed) the answer is 503 with the reason, never a null or [] that would read as
// "nothing received yet".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "common/src/result.hpp"
#include "src/core/state.hpp"
#include "src/http/router.hpp"
#include "src/media/mediatime.hpp"

namespace skerrow::media::api {

// Input records. Unknown keys are skipped; a JSON array of the values in key order is accepted in
// place of the object.
struct CMAFDescriptionContentLocation {
    std::uint32_t ctx = 0;
    std::string content_location;
};
struct CMAFDescriptionContentLocationRange {
    std::uint32_t ctx = 0;
    std::string content_location;
    SystemTime start_time{};
    std::optional<SystemTime> end_time;
};

// IoError{InvalidData, "<reader's text> at line L column C"} on failure.
common::Result<CMAFDescriptionContentLocation> read_content_location(std::string_view json);
common::Result<CMAFDescriptionContentLocationRange> read_content_location_range(std::string_view json);

http::Scope service(const core::State& state);

// The component schemas of the scope's records (for the OpenAPI document).
std::vector<std::pair<std::string, boost::json::value>> component_schemas();

}  // namespace skerrow::media::api
