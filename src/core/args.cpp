#include "src/core/args.hpp"

#include <algorithm>
#include <ostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "src/core/contextinfo.hpp"

namespace skerrow::core {

namespace {

// Decimal digits only (no sign, no 0x), within unsigned 64 bits.
std::optional<std::uint64_t> parse_u64(const std::string& s, std::string& why) {
    if (s.empty()) {
        why = "cannot parse integer from empty string";
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            why = "invalid digit found in string";
            return std::nullopt;
        }
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) {
            why = "number too large to fit in target type";
            return std::nullopt;
        }
        v = v * 10 + d;
    }
    return v;
}

CLI::Validator u64_in(std::uint64_t lo, std::uint64_t hi, std::string unit) {
    return CLI::Validator(
        [lo, hi, unit](std::string& s) -> std::string {
            std::string why;
            auto v = parse_u64(s, why);
            if (!v) return fmt::format("invalid value '{}': {}", s, why);
            if (*v < lo) return fmt::format("invalid value '{}': must be at least {}{}", s, lo, unit);
            if (*v > hi) return fmt::format("invalid value '{}': must be at most {}{}", s, hi, unit);
            return {};
        },
        "", "");
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Receives and inspects DVB-NIP broadcasts from a pcap capture, an MPEG-TS file with MPE or a "
                 "QStream box, and shows them in a web interface.",
                 "skerrow"};
    app.set_version_flag("-V,--version", fmt::format("skerrow {}", SKERROW_VERSION), "Print version");
    app.set_help_flag("-h,--help", "Print help");

    // The API has no authentication: only this machine reaches it unless asked otherwise.
    std::string bind_addr = "127.0.0.1:8000";
    std::optional<std::string> pcap_file, ts_file, ts_file_bps, qstream_url, save_openapi_json;
    std::string storage_duration = "120", average_time_window = "100", sampling_interval = "50";

    app.add_option("--bind-addr", bind_addr, "Web server binding address")
        ->type_name("<BIND_ADDR>")
        ->default_str("127.0.0.1:8000");
    app.add_option("--pcap-file", pcap_file, "Path to PCAP file")->type_name("<PCAP_FILE>");
    app.add_option("--ts-file", ts_file, "Path to a TS file")->type_name("<TS_FILE>");
    app.add_option("--ts-file-bps", ts_file_bps, "Bitrate for TS file, in bits per second")
        ->type_name("<TS_FILE_BPS>")
        ->check(u64_in(kTsBitrateBound.min, kTsBitrateBound.max, " bit/s"));
    app.add_option("--qstream-url", qstream_url, "URI to a QStream box to receive NIP Stream")
        ->type_name("<QSTREAM_URL>");
    app.add_option("--save-openapi-json", save_openapi_json, "Save OpenAPI Json file")->type_name("<SAVE_OPENAPI_JSON>");
    app.add_option("--storage-duration", storage_duration, "Max storage duration if data in RAM, in seconds")
        ->type_name("<STORAGE_DURATION>")
        ->default_str("120")
        ->check(u64_in(kStorageBound.min, kStorageBound.max, " s"));
    app.add_option("--average-time-window", average_time_window,
                   "Time window used for averaging the bitrate, in milliseconds")
        ->type_name("<AVERAGE_TIME_WINDOW>")
        ->default_str("100")
        ->check(u64_in(kAverageWindowBound.min, kAverageWindowBound.max, " ms"));
    app.add_option("--sampling-interval", sampling_interval, "Duration between two bitrate samples, in milliseconds")
        ->type_name("<SAMPLING_INTERVAL>")
        ->default_str("50")
        ->check(u64_in(kSampleRateBound.min, kSampleRateBound.max, " ms"));

    std::vector<std::string> rest(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
    std::reverse(rest.begin(), rest.end());  // CLI11 takes the arguments last first
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, 0};
    } catch (const CLI::CallForVersion& v) {
        out << v.what() << '\n';
        return {std::nullopt, 0};
    } catch (const CLI::ParseError& e) {
        err << "error: " << e.what() << "\n\nUsage: skerrow [OPTIONS]\n\nFor more information, try '--help'.\n";
        return {std::nullopt, 2};
    }

    Args a;
    std::string why;
    a.bind_addr = bind_addr;
    if (pcap_file) a.pcap_file = std::filesystem::path(*pcap_file);
    if (ts_file) a.ts_file = std::filesystem::path(*ts_file);
    if (ts_file_bps) a.ts_file_bps = parse_u64(*ts_file_bps, why);
    a.qstream_url = qstream_url;
    if (save_openapi_json) a.save_openapi_json = std::filesystem::path(*save_openapi_json);
    a.storage_duration = parse_u64(storage_duration, why).value_or(0);
    a.average_time_window = parse_u64(average_time_window, why).value_or(0);
    a.sampling_interval = parse_u64(sampling_interval, why).value_or(0);
    return {std::move(a), 0};
}

}  // namespace skerrow::core
