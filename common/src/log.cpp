#include "common/src/log.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <shared_mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace common::log {
namespace {

struct Directive {
    std::string target;  // empty: applies to every target
    Level level;
};

struct Global {
    std::shared_mutex mu;
    std::vector<Directive> directives{{"", Level::Info}};
    std::shared_ptr<spdlog::logger> logger;
    std::mutex captures_mu;
    std::vector<Capture*> captures;
    std::atomic<int> capture_count{0};
};

Global& g() {
    static Global* global = new Global();  // never destroyed: threads may log during exit
    return *global;
}

std::optional<Level> parse_level(std::string_view s) {
    std::string l(s);
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    if (l == "trace") return Level::Trace;
    if (l == "debug") return Level::Debug;
    if (l == "info") return Level::Info;
    if (l == "warn" || l == "warning") return Level::Warn;
    if (l == "error") return Level::Error;
    if (l == "off") return Level::Off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<Directive> parse_directives(std::string_view text) {
    std::vector<Directive> out;
    bool has_default = false;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(item)) {
                out.push_back({"", *l});
                has_default = true;
            } else {
                // A bare target name turns that target on at every level.
                out.push_back({std::string(item), Level::Trace});
            }
        } else if (auto l = parse_level(trim(item.substr(eq + 1)))) {
            out.push_back({std::string(trim(item.substr(0, eq))), *l});
        }
    }
    if (!has_default) out.push_back({"", Level::Info});
    return out;
}

// `prefix` matches `target` when it is the whole target or a leading run of its module path.
bool module_prefix(std::string_view prefix, std::string_view target) {
    if (prefix.empty()) return true;
    if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return false;
    return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

Level threshold(std::string_view target) {
    auto& gl = g();
    std::shared_lock lock(gl.mu);
    const Directive* best = nullptr;
    for (const auto& d : gl.directives) {
        if (module_prefix(d.target, target) && (!best || d.target.size() >= best->target.size())) {
            best = &d;
        }
    }
    return best ? best->level : Level::Info;
}

spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger() {
    const char* nc = std::getenv("NO_COLOR");
    auto mode = (nc && *nc) ? spdlog::color_mode::never : spdlog::color_mode::automatic;
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
    auto logger = std::make_shared<spdlog::logger>("skerrow", sink);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc));
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
        case Level::Off: return "OFF";
    }
    return "INFO";
}

void init_from_env() {
    auto& gl = g();
    const char* f = std::getenv("SKERROW_LOG");
    auto directives = parse_directives(f ? f : "");
    std::unique_lock lock(gl.mu);
    gl.directives = std::move(directives);
    gl.logger = make_logger();
}

void set_filter(std::string_view directives) {
    auto parsed = parse_directives(directives);
    auto& gl = g();
    std::unique_lock lock(gl.mu);
    gl.directives = std::move(parsed);
}

bool enabled(Level level, std::string_view target) {
    if (level == Level::Off) return false;
    if (g().capture_count.load(std::memory_order_relaxed) > 0) return true;
    return level >= threshold(target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto& gl = g();
    if (gl.capture_count.load(std::memory_order_relaxed) > 0) {
        Record r{level, std::string(target), std::string(message)};
        std::lock_guard lock(gl.captures_mu);
        for (auto* c : gl.captures) c->push(r);
    }
    if (level < threshold(target)) return;
    std::shared_ptr<spdlog::logger> logger;
    {
        std::shared_lock lock(gl.mu);
        logger = gl.logger;
    }
    if (!logger) {
        std::unique_lock lock(gl.mu);
        if (!gl.logger) gl.logger = make_logger();
        logger = gl.logger;
    }
    logger->log(to_spd(level), "{}: {}", target, message);
}

Capture::Capture() {
    auto& gl = g();
    std::lock_guard lock(gl.captures_mu);
    gl.captures.push_back(this);
    gl.capture_count.fetch_add(1);
}

Capture::~Capture() {
    auto& gl = g();
    std::lock_guard lock(gl.captures_mu);
    gl.captures.erase(std::remove(gl.captures.begin(), gl.captures.end(), this), gl.captures.end());
    gl.capture_count.fetch_sub(1);
}

void Capture::push(const Record& r) {
    std::lock_guard lock(mu_);
    records_.push_back(r);
}

std::vector<Record> Capture::records() const {
    std::lock_guard lock(mu_);
    return records_;
}

bool Capture::contains(Level level, std::string_view needle, std::string_view target_prefix) const {
    std::lock_guard lock(mu_);
    for (const auto& r : records_) {
        if (r.level == level && r.message.find(needle) != std::string::npos &&
            std::string_view(r.target).substr(0, target_prefix.size()) == target_prefix) {
            return true;
        }
    }
    return false;
}

void Capture::clear() {
    std::lock_guard lock(mu_);
    records_.clear();
}

}  // namespace common::log
