// A log line that a broken input can repeat for every packet (a lost sync, a continuity error, a
// bucket overflowing) is said at most once an interval, by default a second: the first one at
// once, then the next one due, with the count of those held back since the last said. Lines held
// back cost a comparison and a count, not a format.
//
// One limiter per site and per input: a member of the one object that logs, or `thread_local`
// at the site where one thread reads one input. Not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/src/log.hpp"

namespace common::log {

class Limiter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();
    // `now`: where the time comes from (tests give their own).
    explicit Limiter(Clock::duration interval = std::chrono::seconds(1), Now now = &Clock::now)
        : interval_(interval), now_(now) {}

    // The number of lines held back since the last one said, when this one is to be said now;
    // none when it is held back (and counted).
    std::optional<std::uint64_t> admit(Clock::time_point now);

    // Says the line at `level` when it is due, followed by " (N more like it not logged)" when
    // lines were held back since the last one said.
    template <class... A>
    void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
        if (!enabled(level, target)) return;
        const auto held = admit(now_());
        if (!held) return;
        std::string text = fmt::format(f, std::forward<A>(a)...);
        if (*held > 0) text += fmt::format(" ({} more like it not logged)", *held);
        write(level, target, text);
    }
    template <class... A>
    void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Warn, t, f, std::forward<A>(a)...); }
    template <class... A>
    void error(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Error, t, f, std::forward<A>(a)...); }

private:
    Clock::duration interval_;
    Now now_;
    std::optional<Clock::time_point> last_;
    std::uint64_t held_ = 0;
};

}  // namespace common::log
