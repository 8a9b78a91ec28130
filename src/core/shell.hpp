// The process after its command line: the OpenAPI-file road, the first context, the web server
// and, headless, serving until SIGINT or SIGTERM.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "common/src/result.hpp"

#include "src/core/args.hpp"
#include "src/core/filepicker.hpp"
#include "src/core/state.hpp"

namespace skerrow::core {

// Writes the OpenAPI document, pretty-printed, to `path`. The error text is "Failed to write
// OpenAPI JSON: " and the system error.
common::Result<void> save_openapi_json(const State& state, const std::filesystem::path& path);

// The desktop side, when the program has one (main passes the window layer's).
struct Desktop {
    std::shared_ptr<FilePicker> picker;  // null: picks answer null
    // Shows the page address and returns only when no window could be shown: kind Unsupported
    // when there is no display (the process then serves headless), any other kind when a window
    // could not be made.
    std::function<common::IoError(const std::string& address)> window;
    // True while the window shows (its event loop runs); null: never.
    std::function<bool()> window_running;
};

// Runs the process and answers its exit status. Messages that end the process go to `err`.
int run(const Args& args, std::ostream& err, const Desktop& desktop = {});

}  // namespace skerrow::core
