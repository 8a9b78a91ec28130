// The common error record that signalling document readers return: one I/O error value, so a
// failed file read and a failed parse travel the same way.
#pragma once

#include <string>
#include <string_view>

#include "common/src/result.hpp"

namespace common {

struct Error {
    IoError io;

    Error() = default;
    explicit Error(IoError e) : io(std::move(e)) {}
    // What the document readers do: wrap a message as an I/O error of kind other. Not logged.
    static Error from_message(std::string message) { return Error(IoError::other(std::move(message))); }
    // Builds the record from a message and logs its debug (quoted) form at error level under
    // the target "common::error".
    static Error make(std::string_view message);

    const std::string& message() const { return io.message; }
    // "Error(" + the I/O error's debug form + ")".
    std::string debug() const;
};

}  // namespace common
