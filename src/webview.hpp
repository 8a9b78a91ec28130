// The desktop window: one top-level window whose only child is a browser view on the program's
// own web server. GTK 3 and WebKitGTK stand in for the native window and browser view.
#pragma once

#include <memory>
#include <string>

#include "common/src/result.hpp"
#include "src/core/filepicker.hpp"

namespace skerrow::webview {

// Opens the window on `address` and runs its event loop on the calling (main) thread. Closing
// the window flushes the logs and ends the process with exit code 0 at once. Returns only when
// the window cannot be shown: kind Unsupported when there is no display (the caller then serves
// headless), kind Other with the toolkit's reason when the window or the view cannot be made.
common::IoError run(const std::string& address);

// True while the window's event loop runs.
bool running();

// The native open-file dialog, run on the window's thread. Before the window runs, or without
// a display, every pick is cancelled.
std::shared_ptr<core::FilePicker> file_picker();

// Logical size of a device-pixel size at a scale factor: divided, rounded half away from zero,
// clamped to the unsigned 32-bit range.
struct LogicalSize {
    unsigned width;
    unsigned height;
};
LogicalSize to_logical(double width_px, double height_px, double scale);

}  // namespace skerrow::webview
