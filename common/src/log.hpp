// Log facade: every record has a level, a target (the module path that emits it, such as
// "skerrow::core::websocket" or "flute::receiver::receiver") and a message.
//
// Output: one formatted line per record on standard output (UTC time, level, target, message).
// Filter: the environment variable SKERROW_LOG holds comma-separated directives, each a level
// alone ("debug") or a target and a level ("flute=trace"); the directive with the longest target
// that is a module-path prefix of the record's target wins; info when unset. NO_COLOR set to a
// non-empty value turns colours off.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace common::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"

// Installs the console output and the filter from the environment. Safe to call more than once.
void init_from_env();
// Replaces the filter (same syntax as SKERROW_LOG); for tests and tools.
void set_filter(std::string_view directives);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Trace, t, f, std::forward<A>(a)...); }
template <class... A>
void debug(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Debug, t, f, std::forward<A>(a)...); }
template <class... A>
void info(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Info, t, f, std::forward<A>(a)...); }
template <class... A>
void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Warn, t, f, std::forward<A>(a)...); }
template <class... A>
void error(std::string_view t, fmt::format_string<A...> f, A&&... a) { log(Level::Error, t, f, std::forward<A>(a)...); }

struct Record {
    Level level;
    std::string target;
    std::string message;
};

// Records everything written while it lives (whatever the filter says, from trace up), for
// tests that check log lines. Captures nest; each sees every record.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // True when a record at `level` whose message contains `needle` (and whose target starts
    // with `target_prefix`, when given) was written.
    bool contains(Level level, std::string_view needle, std::string_view target_prefix = {}) const;
    void clear();

    void push(const Record& r);

private:
    mutable std::mutex mu_;
    std::vector<Record> records_;
};

}  // namespace common::log
