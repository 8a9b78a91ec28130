#include "flute/src/tools/error.hpp"

#include "common/src/log.hpp"

namespace flute {

FluteError FluteError::make(std::string_view message) {
    if (common::log::enabled(common::log::Level::Error, kFluteErrorTarget)) {
        common::log::write(common::log::Level::Error, kFluteErrorTarget, common::debug_quote(message));
    }
    return FluteError(common::IoError::other(std::string(message)));
}

FluteError FluteError::from_io(common::IoError io) {
    if (common::log::enabled(common::log::Level::Error, kFluteErrorTarget)) {
        common::log::write(common::log::Level::Error, kFluteErrorTarget, io.debug());
    }
    return FluteError(std::move(io));
}

FluteError FluteError::wrap(const common::IoError& inner) {
    if (common::log::enabled(common::log::Level::Error, kFluteErrorTarget)) {
        common::log::write(common::log::Level::Error, kFluteErrorTarget, inner.debug());
    }
    return FluteError(common::IoError::other(inner.message));
}

std::string FluteError::debug() const { return "FluteError(" + common::IoError::debug() + ")"; }

}  // namespace flute
