#include "common/src/loglimit.hpp"

namespace common::log {

std::optional<std::uint64_t> Limiter::admit_at(std::chrono::nanoseconds now) {
    if (last_ && now >= *last_ && now - *last_ < interval_) {
        ++held_;
        return std::nullopt;
    }
    last_ = now;
    const std::uint64_t held = held_;
    held_ = 0;
    kept_.reset();
    return held;
}

std::optional<std::chrono::nanoseconds> Limiter::due() const {
    if (held_ == 0 || !last_) return std::nullopt;
    return *last_ + std::chrono::duration_cast<std::chrono::nanoseconds>(interval_);
}

bool Limiter::say_held_at(std::chrono::nanoseconds now, bool all) {
    if (held_ == 0 || !kept_) return false;
    if (!all && last_ && now >= *last_ && now - *last_ < interval_) return false;
    Kept kept = std::move(*kept_);
    const std::uint64_t others = held_ - 1;
    kept_.reset();
    held_ = 0;
    last_ = now;
    say(kept.level, kept.target, std::move(kept.text), others);
    return true;
}

void Limiter::keep(Level level, std::string_view target, std::string text) {
    kept_ = Kept{level, std::string(target), std::move(text)};
}

void Limiter::say(Level level, std::string_view target, std::string text, std::uint64_t held) {
    if (held > 0) text += fmt::format(" ({} more like it not logged)", held);
    write(level, target, text);
}

}  // namespace common::log
