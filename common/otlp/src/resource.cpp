/*
 * Builds the attribute set that describes the process: built-in values first, then those from the
 * environment on top. The variable is split at commas, then at the first "=", and only then
 * percent-decoded, so an encoded separator such as "%2C" stays inside its value. A malformed pair
 * rejects the whole list, which leaves the built-in values and a warning in the log.
 */
#include "common/otlp/src/resource.hpp"

#include <cstdlib>
#include <string>

#include "common/otlp/src/batch.hpp"
#include "common/src/log.hpp"
#include "common/src/result.hpp"
#include "common/src/utf8.hpp"
#include "common/src/xml.hpp"

namespace common::otlp {
namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // An escape needs three characters from i on: "a%2C" has them at i = 1 and gives "a,",
        // while "a%2" has two and fails.
        if (s.size() - i < 3) return std::nullopt;
        int h = hex(s[i + 1]);
        int l = hex(s[i + 2]);
        if (h < 0 || l < 0) return std::nullopt;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    // UTF-8 is checked on the decoded bytes, as one character may be spread over several escapes.
    if (!utf8::is_valid(out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::vector<KeyValue>> parse_resource_attributes(std::string_view text) {
    std::vector<KeyValue> out;
    while (true) {
        auto comma = text.find(',');
        auto pair = xml::trim(text.substr(0, comma));
        if (!pair.empty()) {
            auto eq = pair.find('=');
            if (eq == std::string_view::npos) return std::nullopt;
            auto key = xml::trim(pair.substr(0, eq));
            auto value = percent_decode(xml::trim(pair.substr(eq + 1)));
            if (key.empty() || !value) return std::nullopt;
            out.push_back({std::string(key), std::move(*value)});
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

Resource default_resource() {
    Resource r;
    r.set("service.name", "unknown_service");
    r.set("telemetry.sdk.language", "cpp");
    r.set("telemetry.sdk.name", "skerrow");
    r.set("telemetry.sdk.version", SKERROW_VERSION);
    if (const char* raw = std::getenv("OTEL_RESOURCE_ATTRIBUTES")) {
        if (auto attrs = parse_resource_attributes(raw)) {
            // set replaces in place, so a listed key overrides the built-in value, and the last of
            // several equal keys wins.
            for (auto& kv : *attrs) r.set(std::move(kv.key), std::move(kv.value));
        } else {
            log::warn(kLogTarget, "Ignored OTEL_RESOURCE_ATTRIBUTES={}: not a list of key=value pairs",
                      debug_quote(raw));
        }
    }
    return r;
}

}  // namespace common::otlp
