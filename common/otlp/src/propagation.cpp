/*
 * Reads and writes trace context headers. extract checks the "traceparent" by fixed offsets and
 * gives nothing at the first mismatch; only then does it look at "tracestate", where a failure
 * costs just that field. inject does the reverse and writes nothing for an invalid context. The
 * character and length checks near the top serve the "tracestate" parser.
 */
#include "common/otlp/src/propagation.hpp"

#include <algorithm>
#include <set>

namespace common::otlp {
namespace {

constexpr std::size_t kTraceparentLength = 55;  // 2 + 1 + 32 + 1 + 16 + 1 + 2
constexpr std::size_t kMaxTraceStateMembers = 32;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not allowed in the header
}

// Needs exactly 2 * N digits, so the length of the caller's substring is checked too; "4b" gives 4
// * 16 + 11 = 75. On false, out may be partly written, and extract then discards its context.
template <std::size_t N>
bool parse_hex(std::string_view s, std::array<std::uint8_t, N>& out) {
    if (s.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        int hi = hex_digit(s[2 * i]);
        int lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool lcalpha(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool key_char(char c) { return lcalpha(c) || digit(c) || c == '_' || c == '-' || c == '*' || c == '/'; }

// simple-key = lcalpha 0*255(key chars); multi-tenant = tenant (lcalpha / digit, then up to
// 240 key chars) "@" system (lcalpha, then up to 13 key chars).
bool valid_state_key(std::string_view key) {
    auto all_key_chars = [](std::string_view s) { return std::all_of(s.begin(), s.end(), key_char); };
    auto at = key.find('@');
    // Without "@" the key must start with a letter, so "1a" fails, while "1a@b" passes because a
    // tenant may start with a digit. A second "@" lands in the system part, where key_char refuses
    // it.
    if (at == std::string_view::npos) {
        return !key.empty() && key.size() <= 256 && lcalpha(key[0]) && all_key_chars(key);
    }
    auto tenant = key.substr(0, at);
    auto system = key.substr(at + 1);
    return !tenant.empty() && tenant.size() <= 241 && (lcalpha(tenant[0]) || digit(tenant[0])) &&
           all_key_chars(tenant) && !system.empty() && system.size() <= 14 && lcalpha(system[0]) &&
           all_key_chars(system);
}

// value = 0*255(chr) nblk-chr; chr = " " / nblk-chr; nblk-chr = printable ASCII but "," and "=".
bool valid_state_value(std::string_view value) {
    if (value.empty() || value.size() > 256 || value.back() == ' ') return false;
    return std::all_of(value.begin(), value.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != ',' && c != '=';
    });
}

// The members of a "tracestate" joined by ",", or nothing when any member is broken.
std::optional<std::string> parse_trace_state(std::string_view header) {
    std::string out;
    // The views point into the caller's header text, which outlives the set. A repeated key fails
    // the insert and so rejects the whole header.
    std::set<std::string_view> seen;
    std::size_t members = 0;
    while (true) {
        auto comma = header.find(',');
        // With no comma left, npos makes substr take the rest. Empty members are skipped, so "a=1,
        // ,b=2" gives "a=1,b=2".
        auto member = trim_ows(header.substr(0, comma));
        if (!member.empty()) {
            auto eq = member.find('=');
            if (eq == std::string_view::npos) return std::nullopt;
            auto key = member.substr(0, eq);
            auto value = member.substr(eq + 1);
            // The count goes up last, for members that passed the other checks, so 32 are accepted
            // and a 33rd rejects the header.
            if (!valid_state_key(key) || !valid_state_value(value) || !seen.insert(key).second ||
                ++members > kMaxTraceStateMembers) {
                return std::nullopt;
            }
            if (!out.empty()) out += ',';
            out += member;
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

bool SpanContext::valid() const {
    auto nonzero = [](auto& a) { return std::any_of(a.begin(), a.end(), [](auto b) { return b != 0; }); };
    return nonzero(trace_id) && nonzero(span_id);
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

// The view points into the borrowed map's string, so it is good only while that entry stays
// unchanged.
std::optional<std::string_view> HeaderExtractor::get(std::string_view key) const {
    auto it = headers_.find(key);
    if (it == headers_.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::vector<std::string_view> HeaderExtractor::keys() const {
    std::vector<std::string_view> out;
    out.reserve(headers_.size());
    for (const auto& [k, v] : headers_) out.emplace_back(k);
    return out;
}

std::optional<SpanContext> TraceContextPropagator::extract(const TextMapExtractor& carrier) const {
    auto header = carrier.get("traceparent");
    if (!header) return std::nullopt;
    auto tp = trim_ows(*header);
    // The fixed indexes below, up to 54, rely on this length check.
    if (tp.size() < kTraceparentLength) return std::nullopt;
    std::array<std::uint8_t, 1> version{};
    if (!parse_hex(tp.substr(0, 2), version) || version[0] == 0xFF) return std::nullopt;
    // Version 00 must be exactly 55 characters long. A higher version may be longer only if index
    // 55 holds "-", so "-extra" after the flags passes and "extra" does not.
    if (version[0] == 0 ? tp.size() != kTraceparentLength
                        : tp.size() > kTraceparentLength && tp[kTraceparentLength] != '-') {
        return std::nullopt;
    }
    // The version is at 0 to 1, the trace id at 3 to 34, the span id at 36 to 51 and the flags at
    // 53 to 54, with these dashes between them.
    if (tp[2] != '-' || tp[35] != '-' || tp[52] != '-') return std::nullopt;
    SpanContext cx;
    std::array<std::uint8_t, 1> flags{};
    if (!parse_hex(tp.substr(3, 32), cx.trace_id) || !parse_hex(tp.substr(36, 16), cx.span_id) ||
        !parse_hex(tp.substr(53, 2), flags) || !cx.valid()) {
        return std::nullopt;
    }
    cx.flags = flags[0] & 0x01;
    cx.remote = true;
    if (auto state = carrier.get("tracestate")) {
        if (auto parsed = parse_trace_state(*state)) cx.trace_state = std::move(*parsed);
    }
    return cx;
}

void TraceContextPropagator::inject(const SpanContext& cx, TextMapInjector& carrier) const {
    if (!cx.valid()) return;
    // The version is written as 00 whatever version was read, and the flags are rebuilt from the
    // sampled bit alone.
    carrier.set("traceparent", "00-" + to_hex(cx.trace_id.data(), cx.trace_id.size()) + "-" +
                                   to_hex(cx.span_id.data(), cx.span_id.size()) +
                                   (cx.sampled() ? "-01" : "-00"));
    if (!cx.trace_state.empty()) carrier.set("tracestate", cx.trace_state);
}

}  // namespace common::otlp
