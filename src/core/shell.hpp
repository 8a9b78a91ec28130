// The process after its command line: the OpenAPI-file road, the first context, the web server
// and, headless, serving until SIGINT or SIGTERM.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "common/src/result.hpp"

#include "src/core/args.hpp"
#include "src/core/state.hpp"

namespace skerrow::core {

// Writes the OpenAPI document, pretty-printed, to `path`. The error text is "Failed to write
// OpenAPI JSON: " and the system error.
common::Result<void> save_openapi_json(const State& state, const std::filesystem::path& path);

// Runs the process and answers its exit status. Messages that end the process go to `err`.
int run(const Args& args, std::ostream& err);

}  // namespace skerrow::core
