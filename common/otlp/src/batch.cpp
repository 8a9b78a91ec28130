/*
 * Reads batch settings from the environment and limits how often a recurring problem is logged.
 * Text is checked in env_number, and env_millis and batch_config_from_env keep a default where it
 * is missing or refused. ProblemReport::add counts each call but logs only when its interval has
 * passed.
 */
#include "common/otlp/src/batch.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/src/log.hpp"
#include "common/src/result.hpp"

namespace common::otlp {
namespace {

// Counts of items and of milliseconds are capped where they size memory or waits: a queue of a
// million items and a day's delay are beyond any sensible setting.
constexpr std::uint64_t kMaxCount = 1u << 20;
constexpr std::uint64_t kMaxMillis = 24ull * 3600 * 1000;

std::optional<std::uint64_t> env_number(const char* name, std::uint64_t max) {
    const char* raw = std::getenv(name);
    if (!raw) return std::nullopt;
    std::string_view s(raw);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "12ms" parses as 12 but stops before the end, so it is refused; empty text and numbers too
    // big for 64 bits fail through ec.
    if (ec != std::errc() || end != s.data() + s.size() || v > max) {
        log::warn(kLogTarget, "Ignored {}={}: not a whole number up to {}", name, debug_quote(s), max);
        return std::nullopt;
    }
    return v;
}

}  // namespace

// The count rises before the interval check, so silent calls show up later: with a 60 s interval,
// single calls at 0, 10 and 70 s log totals of 1 and 3.
void ProblemReport::add(std::string_view detail, std::uint64_t n) {
    auto total = count_.fetch_add(n) + n;
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    if (logged_ && now - last_ < every_) return;
    logged_ = true;
    last_ = now;
    log::warn(kLogTarget, "{}{} ({} so far)", what_, detail, total);
}

std::chrono::milliseconds env_millis(const char* name, std::chrono::milliseconds fallback) {
    auto v = env_number(name, kMaxMillis);
    return v ? std::chrono::milliseconds(*v) : fallback;
}

BatchConfig batch_config_from_env(std::string_view prefix, std::chrono::milliseconds default_delay) {
    BatchConfig c;
    std::string p(prefix);
    c.delay = env_millis((p + "_SCHEDULE_DELAY").c_str(), default_delay);
    // Zero keeps the default size, whereas a zero delay is accepted.
    if (auto v = env_number((p + "_MAX_QUEUE_SIZE").c_str(), kMaxCount); v && *v > 0) c.max_queue = *v;
    if (auto v = env_number((p + "_MAX_EXPORT_BATCH_SIZE").c_str(), kMaxCount); v && *v > 0) c.max_batch = *v;
    c.export_timeout = env_millis("OTEL_EXPORTER_OTLP_TIMEOUT", c.export_timeout);
    return c;
}

}  // namespace common::otlp
