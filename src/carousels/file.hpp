// One carousel file record: what is known of one content location in one FLUTE session (its
// description as last received, cache control, reception history and expiry).
//
// A good copy is kept: once a reception has ended in TransferSuccess, later events of other
// statuses (a repetition in progress, an interrupted or failed one, one that does not parse) only
// add to the history; the next TransferSuccess replaces the description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/src/json_writer.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/oti.hpp"
#include "src/carousels/filerate.hpp"
#include "src/flute/flutelistener.hpp"

namespace skerrow::carousels {

namespace file {

// The cache directive of a file; never absent.
struct CacheControl {
    enum class Kind : std::uint8_t { NoCache, MaxStale, ExpiresAt, ExpiresAtHint };
    Kind kind = Kind::NoCache;
    SystemTime time{};  // ExpiresAt and ExpiresAtHint only

    bool operator==(const CacheControl& o) const {
        return kind == o.kind && (kind == Kind::NoCache || kind == Kind::MaxStale || time == o.time);
    }
    static CacheControl from(const ::flute::ObjectCacheControl& cc);
    // "NoCache", "MaxStale", {"ExpiresAt":"<RFC 3339>"} or {"ExpiresAtHint":"<RFC 3339>"}.
    void write_json(common::JsonWriter& j) const;
};

}  // namespace file

struct FileDescription {
    std::optional<std::string> content_location_parent;
    std::string content_location;
    std::optional<std::string> content_type;
    file::CacheControl cache_control;
    std::optional<::flute::Oti> oti;
    std::optional<std::string> xml;
    std::optional<std::string> m3u8;
    std::optional<std::string> text;
    std::optional<flute::FileContent> content;
    std::optional<::flute::Cenc> cenc;
    FileStatus status = FileStatus::Transferring;
    SystemTime end_time{};
    std::optional<SystemTime> end_nip_time;
    std::uint64_t content_length = 0;
    std::uint64_t transfer_length = 0;
    std::uint64_t content_received = 0;
    SystemTime start_time{};
    EndpointAddress endpoint;
    std::string toi;  // decimal
    std::optional<std::string> md5;
    std::optional<std::string> e_tag;
    // ParsingError: why the document did not read (the reader's reason, and where when known).
    std::optional<std::string> parse_error;

    // Every field from one event.
    static FileDescription from_event(const FileEvent& event);

    // The 22 keys in order, absent values as null.
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

namespace file {

// The expiry of a record refreshed at `t`: t + storage; the largest time when the storage
// duration alone exceeds the time type; absent (never) when the sum leaves its range.
std::optional<SystemTime> expiry_after(SystemTime t, Duration storage);

class File {
public:
    // The record of a first reception; the event is recorded in the history as well.
    File(const FileEvent& event, const EndpointAddress& carousel_endpoint, Duration storage_duration,
         std::uint64_t min_nb_samples);

    // Refresh on a reception (file or FDT event).
    void refresh(const FileEvent& event);
    // A cache-control change replaces the cache control alone.
    void set_cache_control(const CacheControl& cc) { description_.cache_control = cc; }

    const FileDescription& description() const { return description_; }
    const FileRate& rate() const { return rate_; }
    Duration storage_duration() const { return storage_duration_; }
    const std::optional<SystemTime>& expiry() const { return expiry_; }
    // True when the expiry is present and strictly earlier than `now`.
    bool expired(SystemTime now) const { return expiry_ && *expiry_ < now; }

private:
    FileDescription description_;
    FileRate rate_;
    Duration storage_duration_;
    std::optional<SystemTime> expiry_;
};

}  // namespace file

}  // namespace skerrow::carousels
