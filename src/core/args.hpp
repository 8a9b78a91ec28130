// The command line: long options only, each taking one value, plus -h/--help and -V/--version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace skerrow::core {

struct Args {
    std::string bind_addr = "127.0.0.1:8000";  // loopback: the API has no authentication
    std::optional<std::filesystem::path> pcap_file;
    std::optional<std::filesystem::path> ts_file;
    std::optional<std::uint64_t> ts_file_bps;
    std::optional<std::string> qstream_url;
    std::optional<std::filesystem::path> save_openapi_json;
    std::uint64_t storage_duration = 120;     // seconds
    std::uint64_t average_time_window = 100;  // milliseconds
    std::uint64_t sampling_interval = 50;     // milliseconds
};

struct ParsedArgs {
    std::optional<Args> args;  // absent: end the process with exit_code
    int exit_code = 0;         // 0 after help or version, 2 after a usage error
};

// Parses argv[1..]. Help and version go to `out`; usage errors, with a usage line, to `err`.
// Integer options take decimal unsigned 64-bit values only. Refused as usage errors as well: a
// sampling interval or averaging window under 1 ms, a TS bitrate of 0, and durations longer
// than a context accepts.
ParsedArgs parse_args(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace skerrow::core
