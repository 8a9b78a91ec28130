#include "signalling/src/tva/programlocation.hpp"

#include <cmath>

RECORD_INSTANTIATE(signalling::tva::ScheduleEvent);
RECORD_INSTANTIATE(signalling::tva::BroadcastEvent);
RECORD_INSTANTIATE(signalling::tva::Schedule);
RECORD_INSTANTIATE(signalling::tva::OnDemandProgram);
RECORD_INSTANTIATE(signalling::tva::OnDemandService);
RECORD_INSTANTIATE(signalling::tva::PushDownload);
RECORD_INSTANTIATE(signalling::tva::ProgramLocationTable);

namespace signalling::tva {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the date-times an RFC 3339 text can hold, so
// an end time beyond them could not be written and read back.
constexpr std::int64_t kFirstSecond = -62'167'219'200;
constexpr std::int64_t kLastSecond = 253'402'300'799;

std::optional<TimeSpan> span_of(const Duration& d) {
    auto secs = duration_span_seconds(d);
    if (!secs) return std::nullopt;
    // Negative, not a number, or beyond what the span's whole seconds hold.
    double s = *secs;
    if (!(s >= 0) || s >= 18446744073709551616.0) return std::nullopt;
    double whole = std::floor(s);
    auto nanos = static_cast<std::uint32_t>(std::llround((s - whole) * 1e9));
    auto seconds = static_cast<std::uint64_t>(whole);
    if (nanos >= kNanosPerSecond) {
        if (seconds == UINT64_MAX) return std::nullopt;
        ++seconds;
        nanos -= static_cast<std::uint32_t>(kNanosPerSecond);
    }
    return TimeSpan{seconds, nanos};
}

}  // namespace

std::optional<TimeSpan> ScheduleEvent::get_duration() const {
    const auto& d = actual_duration ? actual_duration : published_duration;
    if (!d) return std::nullopt;
    return span_of(d->text);
}

std::optional<DateTimeUtcWrap> ScheduleEvent::get_end_time() const {
    const auto& start = actual_start_time ? actual_start_time : published_start_time;
    if (!start) return std::nullopt;
    auto span = get_duration();
    if (!span) return std::nullopt;
    // Spans beyond 2^63 - 1 milliseconds are not added.
    constexpr std::uint64_t kMaxSeconds = 9'223'372'036'854'775ull;
    if (span->seconds > kMaxSeconds || (span->seconds == kMaxSeconds && span->nanos > 807'000'000u)) return std::nullopt;
    // Both terms are far inside 64 bits here: the start is a written date-time, the span below
    // 2^63 ms; a leap-second start carries its extra second through the nanoseconds.
    if (start->unix_seconds < kFirstSecond || start->unix_seconds > kLastSecond) return std::nullopt;
    if (span->seconds > static_cast<std::uint64_t>(kLastSecond - kFirstSecond) + 2) return std::nullopt;
    std::int64_t nanos = static_cast<std::int64_t>(start->nanos) + span->nanos;
    std::int64_t secs = start->unix_seconds + static_cast<std::int64_t>(span->seconds) + nanos / kNanosPerSecond;
    if (secs > kLastSecond) return std::nullopt;
    return DateTimeUtcWrap{secs, static_cast<std::uint32_t>(nanos % kNanosPerSecond)};
}

std::unordered_map<std::string, const ProgramInformation*> Schedule::get_programs(const ProgramInformationTable& table) const {
    std::unordered_map<std::string, const ProgramInformation*> out;
    for (const auto& ev : schedule_event) {
        const auto& crid = ev.program.crid;
        if (out.contains(crid)) continue;
        if (const auto* p = table.find_program(crid)) out.emplace(crid, p);
    }
    return out;
}

}  // namespace signalling::tva
