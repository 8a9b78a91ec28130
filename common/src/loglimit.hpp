// A log line that a broken input can repeat for every packet (a lost sync, a continuity error, a
// bucket overflowing) is said at most once an interval, by default a second: the first one at
// once, then the next one due, with the count of those held back since the last said. Lines held
// back cost a comparison and a count, not a format, except the first one of an interval, which is
// kept: should no line come once the next is due, `say_held` says that one with the count (the
// owner calls it as its time goes on, and at the end of its input, so that a count is never held
// for ever). The time is the machine's steady clock, or one the caller gives (the FLUTE library
// limits on the input's own time).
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
    std::optional<std::uint64_t> admit(Clock::time_point now) {
        return admit_at(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()));
    }
    // The same on a time of the caller's, such as an input's own time (a replayed capture is
    // limited as it was received, however fast it is read): `now` from any fixed origin, one
    // origin per limiter.
    std::optional<std::uint64_t> admit_at(std::chrono::nanoseconds now);

    // Says the line at `level` when it is due, followed by " (N more like it not logged)" when
    // lines were held back since the last one said.
    template <class... A>
    void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
        if (!enabled(level, target)) return;
        log_enabled(since_origin(now_()), level, target, f, std::forward<A>(a)...);
    }
    // The same on the caller's time (admit_at).
    template <class... A>
    void log_at(std::chrono::nanoseconds now, Level level, std::string_view target, fmt::format_string<A...> f,
                A&&... a) {
        if (!enabled(level, target)) return;
        log_enabled(now, level, target, f, std::forward<A>(a)...);
    }
    // A line already made, said when it is due on the caller's time.
    void text_at(std::chrono::nanoseconds now, Level level, std::string_view target, std::string_view text) {
        if (!enabled(level, target)) return;
        const auto held = admit_at(now);
        if (held) {
            say(level, target, std::string(text), *held);
        } else if (held_ == 1) {
            keep(level, target, std::string(text));
        }
    }
    template <class... A>
    void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Warn, t, f, std::forward<A>(a)...); }
    template <class... A>
    void error(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Error, t, f, std::forward<A>(a)...); }

    // Lines held back since the last one said.
    std::uint64_t held() const { return held_; }
    // When the next line is due, while lines are held back.
    std::optional<std::chrono::nanoseconds> due() const;
    // When lines are held back and the next one is due at `now` (or at once with `all`, as when
    // the input ends), says the first of them with the count of the others, as if it came now;
    // answers whether it did. Held lines whose text was not kept (counted through `admit`) wait.
    bool say_held_at(std::chrono::nanoseconds now, bool all = false);
    bool say_held(bool all = false) { return say_held_at(since_origin(now_()), all); }

private:
    static std::chrono::nanoseconds since_origin(Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
    }
    template <class... A>
    void log_enabled(std::chrono::nanoseconds now, Level level, std::string_view target, fmt::format_string<A...> f,
                     A&&... a) {
        const auto held = admit_at(now);
        if (held) {
            say(level, target, fmt::format(f, std::forward<A>(a)...), *held);
        } else if (held_ == 1) {
            keep(level, target, fmt::format(f, std::forward<A>(a)...));
        }
    }
    static void say(Level level, std::string_view target, std::string text, std::uint64_t held);
    void keep(Level level, std::string_view target, std::string text);

    struct Kept {
        Level level;
        std::string target;
        std::string text;
    };

    Clock::duration interval_;
    Now now_;
    std::optional<std::chrono::nanoseconds> last_;
    std::uint64_t held_ = 0;
    std::optional<Kept> kept_;  // the first line held back since the last one said
};

}  // namespace common::log
