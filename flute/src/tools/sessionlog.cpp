#include "flute/src/tools/sessionlog.hpp"

namespace flute {

namespace {
thread_local session_log::Current scope;
}  // namespace

SessionLogScope::SessionLogScope(SessionLog& log, SystemTime now) : previous_log_(scope.log), previous_now_(scope.now) {
    scope.log = &log;
    scope.now = now;
    log.last_used = now;
}

std::optional<SystemTime> SessionLog::due() const {
    std::optional<std::chrono::nanoseconds> first;
    for (const auto& l : limiters_) {
        const auto d = l.due();
        if (d && (!first || *d < *first)) first = d;
    }
    if (!first) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(*first));
}

bool SessionLog::say_held(SystemTime now, bool all) {
    bool holding = false;
    for (auto& l : limiters_) {
        l.say_held_at(session_log::since_epoch(now), all);
        holding = holding || l.held() > 0;
    }
    return holding;
}

SessionLogScope::~SessionLogScope() {
    scope.log = previous_log_;
    scope.now = previous_now_;
}

namespace session_log {

const Current& current() { return scope; }

std::chrono::nanoseconds since_epoch(SystemTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
}

void error_text(std::string_view target, std::string_view text) {
    if (scope.log) {
        common::log::Limiter& limiter = scope.log->limiter(LogKind::Error);
        limiter.text_at(since_epoch(scope.now), common::log::Level::Error, target, text);
        if (limiter.held() == 1) scope.log->began_holding = true;
    } else {
        common::log::write(common::log::Level::Error, target, text);
    }
}

}  // namespace session_log
}  // namespace flute
