// The REST scope "/carousels": read access to a context's carousels manager (carousels, files,
// reception histories, search by content location) and the progressive download of the next
// transmission of an object. Every route is a POST whose JSON body names the context.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "common/src/result.hpp"
#include "src/core/state.hpp"
#include "src/flute/flutelistener.hpp"
#include "src/http/router.hpp"

namespace skerrow::carousels::api {

using EndpointAddress = flute::EndpointAddress;

// Input records. Keys are matched exactly; other keys are skipped; a JSON array of the values in
// key order is accepted in place of the object.
struct InputCarousel {
    std::uint32_t ctx = 0;
    EndpointAddress endpoint;
};
struct InputFile {
    std::uint32_t ctx = 0;
    EndpointAddress endpoint;
    std::string content_location;
};
struct InputContentLocations {
    std::uint32_t ctx = 0;
    std::vector<std::string> content_locations;
};

// IoError{InvalidData, "<reader's text> at line L column C"} on failure.
common::Result<InputCarousel> read_input_carousel(std::string_view json);
common::Result<InputFile> read_input_file(std::string_view json);
common::Result<InputContentLocations> read_input_content_locations(std::string_view json);

// How long a download waits for a transmission of its file to begin before it answers 504.
inline constexpr std::chrono::milliseconds kDownloadWait = std::chrono::seconds(60);

// Builds the scope with get_carousel, get_file_rate, get_file_rates, get_file, download and
// search_files (in this order), each with its OpenAPI operation.
http::Scope service(const core::State& state, std::chrono::milliseconds download_wait = kDownloadWait);

// The component schemas of the scope's records, by name (for the OpenAPI document).
std::vector<std::pair<std::string, boost::json::value>> component_schemas();

}  // namespace skerrow::carousels::api
