// What the FLUTE object layer tells the context's managers: one `FileEvent` per step of an
// object (progress, then one final event), cache-control changes, FDT instances and the opening
// and closing of sessions. Listeners are called on the FLUTE actor's thread; they must copy what
// they keep into their own queue and return at once (see EventMailbox in eventmailbox.hpp).
//
// Parsed documents travel as `std::shared_ptr<const Document>`: immutable, so every listener can
// keep the same document without a deep copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/u128.hpp"
#include "flute/src/receiver/writer/objectwriter.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"

namespace skerrow::flute {

using EndpointAddress = signalling::dvbnip::EndpointAddress;
using SystemTime = std::chrono::system_clock::time_point;
using ::flute::ObjectMetadata;
using common::u128;

enum class FileStatus : std::uint8_t { TransferSuccess, Transferring, TransferInterrupted, TransferError, ParsingError };
std::string_view file_status_name(FileStatus s);
void write_json(common::JsonWriter& j, FileStatus s);

// The text of an object.
struct TextData {
    enum class Kind : std::uint8_t { Xml, M3u8, Text };
    Kind kind = Kind::Text;
    std::string text;

    static TextData xml(std::string t) { return {Kind::Xml, std::move(t)}; }
    static TextData m3u8(std::string t) { return {Kind::M3u8, std::move(t)}; }
    static TextData other(std::string t) { return {Kind::Text, std::move(t)}; }
    bool operator==(const TextData&) const = default;
};

// One parsed document of any kind; the concrete value is reached with `FileContent::get<T>()`.
class Document {
public:
    virtual ~Document() = default;
    virtual void write_json(common::JsonWriter& j) const = 0;
};

// The usual holder: a value with a JSON writer `void write_json(common::JsonWriter&) const`,
// or with a free writer given at construction.
template <class T>
class DocumentOf final : public Document {
public:
    explicit DocumentOf(T v) : value(std::move(v)) {}
    void write_json(common::JsonWriter& j) const override { value.write_json(j); }
    T value;
};

enum class FileContentKind : std::uint8_t {
    Naci,
    SIF,
    NIF,
    MGC,
    PDS,
    SGM,
    CGM,
    TOF,
    DVBISL,
    DVBISLEP,
    FDTInfo,
    Multipart,
    SDP,
};
// "Naci", "SIF", ... "SDP": the variant's JSON key.
std::string_view file_content_name(FileContentKind k);

struct FileContent {
    FileContentKind kind = FileContentKind::FDTInfo;
    std::shared_ptr<const Document> document;

    template <class T>
    static FileContent make(FileContentKind kind, T value) {
        return {kind, std::make_shared<const DocumentOf<T>>(std::move(value))};
    }
    // The document as T when it holds one (nullptr otherwise).
    template <class T>
    const T* get() const {
        auto* d = dynamic_cast<const DocumentOf<T>*>(document.get());
        return d ? &d->value : nullptr;
    }
    // {"<variant>": <document JSON>}
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

// What an FDT instance event carries.
struct FDTInfo {
    SystemTime expires{};
    std::int64_t duration_ms = 0;
    std::optional<SystemTime> ext_time;

    bool operator==(const FDTInfo&) const = default;
    // {"expires":"…Z","duration_ms":n,"ext_time":"…Z"|null}
    void write_json(common::JsonWriter& j) const;
};

// The content locations of the parts of a multipart/related object, in bundle order.
struct MultipartContentLocation {
    std::vector<std::string> content_locations;
    bool operator==(const MultipartContentLocation&) const = default;
    void write_json(common::JsonWriter& j) const;
};

struct FileEvent {
    EndpointAddress endpoint;
    u128 toi = 0;
    ObjectMetadata metadata;
    FileStatus status = FileStatus::Transferring;
    std::optional<FileContent> content;
    std::optional<TextData> text;
    std::optional<std::string> content_location_parent;
    std::uint64_t content_received = 0;
    SystemTime start_time{};
    SystemTime end_time{};
    std::optional<SystemTime> end_nip_time;
    // Why the event carries less than its writer would normally give (an object over the
    // buffering limit is counted, not kept); absent normally.
    std::optional<std::string> note;
    // ParsingError: why the document did not read (the reader's reason, and where when known).
    std::optional<std::string> parse_error;

    bool is_final() const { return status != FileStatus::Transferring; }
};

struct CacheControlEvent {
    EndpointAddress endpoint;
    std::string content_location;
    ::flute::ObjectCacheControl cache_control;
    SystemTime time{};
};

class FLUTEListener {
public:
    virtual ~FLUTEListener() = default;
    virtual void on_file_event(const FileEvent& event) = 0;
    // The same notices, for a listener that keeps the event: it may keep this one rather than a
    // copy. By default the plain notices.
    virtual void on_shared_file_event(const std::shared_ptr<const FileEvent>& event) { on_file_event(*event); }
    virtual void on_cache_control_changed(const CacheControlEvent& event) = 0;
    virtual void on_fdt_event(const FileEvent& event) = 0;
    virtual void on_shared_fdt_event(const std::shared_ptr<const FileEvent>& event) { on_fdt_event(*event); }
    virtual void on_endpoint_removed(const EndpointAddress& endpoint) = 0;
    virtual void on_endpoint_created(const EndpointAddress& endpoint) = 0;
    // The input starts over (a replay's next pass), after every packet of the pass before was
    // handled. By default nothing.
    virtual void on_input_restarted() {}
    // The input ended for good (a file played once, read to its end), after every packet of it
    // was handled: nothing more will be received. By default nothing.
    virtual void on_input_ended() {}
};

// RFC 3339 in UTC with "Z" and 0, 3, 6 or 9 fraction digits as the value needs.
std::string format_time(SystemTime t);

}  // namespace skerrow::flute
