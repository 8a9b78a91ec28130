// The log lines that one session's packets can make again and again. A broken session (a sender
// gone wrong, junk that happens to read as ALC) can fault every packet: a header that does not
// parse, an unknown scheme, an FDT instance that does not decode, objects that never complete.
// Each kind of line is therefore said at most once a second per session, on the input's own
// time (packet time: a replayed capture is limited as it was received, however fast it is read),
// with the count of those held back since the last one said. A count is not held for ever: the
// receiver says it (with the first line held back) once the next line of its kind is due, even
// if none comes, and when the input ends.
//
// The multi-session receiver keeps one SessionLog per session and opens a SessionLogScope around
// every call into that session; the library's lines of those kinds go through `session_log::…`,
// and the library errors made meanwhile (FluteError) count as the kind Error. Outside a scope the
// lines are said as they come. Single-threaded, like the library: the scope is per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "common/src/loglimit.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute {

enum class LogKind : std::uint8_t {
    // What a packet can get wrong, each a family of lines.
    Error,   // library errors: bad headers and extensions, unknown schemes, FDT instances that do not decode
    Object,  // objects: before their FDT, without FEC parameters, in error, expired, interrupted
    Fdt,     // FDT instances: expired, missing, in a state they should not be in
    // The session's own life, each line a kind of its own: a sound session says each of them.
    Created,       // the session's receiver made
    CloseFlag,     // a packet closes the session
    Close,         // the session receiver takes that packet
    CloseUnknown,  // a packet closes a session that is not open
    Removed,       // the closed session removed
    Dropped,       // the session receiver dropped
    // What an object's FEC parameters or its blocks can make for every packet or block.
    NoBlockLength,   // a Maximum Source Block Length of 0: no object can be cut
    NoSymbolLength,  // an Encoding Symbol Length of 0: the same
    Repaired,        // a block rebuilt from repair symbols (a sound session says it for each)
    Block,           // a block's symbols that do not fit it, a block that does not decode
};
inline constexpr std::size_t kLogKinds = 13;

class SessionLog {
public:
    common::log::Limiter& limiter(LogKind kind) { return limiters_[static_cast<std::size_t>(kind)]; }
    // The input time of the last call into the session (a log that has not served for a while
    // is forgotten with its session).
    SystemTime last_used{};
    // Set when one of its kinds begins to hold lines back; whoever says the held counts clears it.
    bool began_holding = false;

    // When the first of its held counts is due, if one is held.
    std::optional<SystemTime> due() const;
    // Says each held count that is due at `now` (every one with `all`); answers whether some
    // are still held.
    bool say_held(SystemTime now, bool all);

private:
    std::array<common::log::Limiter, kLogKinds> limiters_;
};

// While it lives, the lines of this thread go through `log` at input time `now`. Scopes nest (the
// inner one holds).
class SessionLogScope {
public:
    SessionLogScope(SessionLog& log, SystemTime now);
    ~SessionLogScope();
    SessionLogScope(const SessionLogScope&) = delete;
    SessionLogScope& operator=(const SessionLogScope&) = delete;

private:
    SessionLog* previous_log_;
    SystemTime previous_now_;
};

namespace session_log {

struct Current {
    SessionLog* log = nullptr;
    SystemTime now{};
};
// The scope this thread is in (its log null outside one).
const Current& current();

std::chrono::nanoseconds since_epoch(SystemTime t);

template <class... A>
void log(LogKind kind, common::log::Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (!common::log::enabled(level, target)) return;
    const Current& c = current();
    if (c.log) {
        common::log::Limiter& limiter = c.log->limiter(kind);
        limiter.log_at(since_epoch(c.now), level, target, f, std::forward<A>(a)...);
        if (limiter.held() == 1) c.log->began_holding = true;
    } else {
        common::log::write(level, target, fmt::format(f, std::forward<A>(a)...));
    }
}
template <class... A>
void info(LogKind k, std::string_view t, fmt::format_string<A...> f, A&&... a) {
    log(k, common::log::Level::Info, t, f, std::forward<A>(a)...);
}
template <class... A>
void warn(LogKind k, std::string_view t, fmt::format_string<A...> f, A&&... a) {
    log(k, common::log::Level::Warn, t, f, std::forward<A>(a)...);
}
template <class... A>
void error(LogKind k, std::string_view t, fmt::format_string<A...> f, A&&... a) {
    log(k, common::log::Level::Error, t, f, std::forward<A>(a)...);
}
// A line already made (a library error's), said as the kind Error of the current scope.
void error_text(std::string_view target, std::string_view text);

}  // namespace session_log
}  // namespace flute
