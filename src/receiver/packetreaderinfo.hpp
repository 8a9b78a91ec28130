// Reading statistics of a packet source: how far a file has been read, how often it looped,
// when the last packet came and whether the reader runs. Each source fills its own record; the
// receive loop publishes a copy that the REST API answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/receiver/clock.hpp"

namespace skerrow::receiver {

// Connecting: a stream box that has not answered yet (neither finished nor failed).
enum class PackerReaderStatus { Running, Stopped, Error, Connecting };

std::string_view status_name(PackerReaderStatus s);  // "Running", "Stopped", "Error", "Connecting"

struct PacketReaderInfo {
    std::optional<std::uint64_t> filesize;
    std::optional<std::uint64_t> position;
    std::optional<std::uint64_t> loop_count;
    std::optional<SystemTime> last_packet_time;
    PackerReaderStatus status = PackerReaderStatus::Stopped;
    // Why the input cannot be read, with status Error (the reason is not only in the log).
    std::optional<std::string> error;
    // UDP datagrams on routed ports that could not be read as ALC packets (filled by the
    // receive loop, not by the source).
    std::uint64_t alc_parse_errors = 0;
    // Time of the first frame the input delivered, what the time since the input began is
    // measured from (filled by the receive loop; absent before the first frame).
    std::optional<SystemTime> first_packet_time;
    // Bytes of the input skipped to find the TS packets or the IPv4 datagrams (stray bytes
    // before the first, slips) and the bytes of the MPE sections dropped, over every pass.
    std::uint64_t skipped_bytes = 0;
    // MPE sections dropped broken, over every pass: a failed CRC_32, or cut by lost TS packets (a
    // continuity break, the next section starting early, the end of the file). The checksum of
    // a section without section_syntax_indicator is not checked.
    std::uint64_t bad_sections = 0;
    // Why an input that is being read (status Running) yields no datagram: bytes come but none
    // of them is a valid datagram. Absent while datagrams come.
    std::optional<std::string> problem;
    // When the stream box answered (absent for a file): a box that has sent no packet since is
    // as silent as one that stopped.
    std::optional<SystemTime> connected_time;

    bool operator==(const PacketReaderInfo&) const = default;
};

// RFC 3339 in UTC with "Z": whole seconds, then 3, 6 or 9 fraction digits as the value needs,
// none when the fraction is 0 (2025-08-08T10:15:30.123456700Z).
std::string rfc3339_utc(SystemTime t);

// {"filesize":…,"position":…,"loop_count":…,"last_packet_time":…,"status":"Running","error":…,
// "alc_parse_errors":0,"first_packet_time":…,"skipped_bytes":0,"bad_sections":0,"problem":…,"connected_time":…}; absent
// values as null.
std::string to_json(const PacketReaderInfo& info);

}  // namespace skerrow::receiver
