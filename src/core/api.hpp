// The /core scope of the REST API: context list, creation and removal, file pickers, version.
#pragma once

#include <memory>

#include "src/core/filepicker.hpp"
#include "src/core/state.hpp"
#include "src/http/router.hpp"

namespace skerrow::core::api {

// The version that the command line, the API and the OpenAPI document report.
inline constexpr const char* kVersion = SKERROW_VERSION;

// Builds the scope "/core" with get_all_ctx, remove_ctx, create_ctx, pick_pcap, pick_ts and
// version, each with its OpenAPI operation.
http::Scope service(const State& state, std::shared_ptr<FilePicker> picker);

}  // namespace skerrow::core::api
