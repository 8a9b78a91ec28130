/*
 * Logs a message in quoted form before wrapping it as an error record, and renders such records.
 */
#include "common/src/error.hpp"

#include "common/src/log.hpp"

namespace common {

Error Error::make(std::string_view message) {
    log::error("common::error", "{}", debug_quote(message));
    return Error(IoError::other(std::string(message)));
}

std::string Error::debug() const { return "Error(" + io.debug() + ")"; }

}  // namespace common
