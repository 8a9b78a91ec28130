// The contract between the reception library and whoever stores the objects it reassembles: a
// writer factory (ObjectWriterBuilder) that the application supplies, asked once per object for
// a writer (ObjectWriter) that then receives the decoded bytes block by block and hears how the
// object ended. The factory also hears of every FDT instance, of cache-control changes, and is
// asked for the key of an enciphered object.
//
// Everything here runs on the one thread that drives the receiver; factories are shared by
// reference counting between the session, object and FDT receivers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/common/lct.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/common/udpendpoint.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute {

// What a writer is told about its object.
struct ObjectMetadata {
    std::string content_location = "file:///";           // from the FDT; "file:///" when it gives none
    std::optional<std::uint64_t> content_length;         // length after content decoding
    std::optional<std::uint64_t> transfer_length;        // length as transported
    std::optional<std::string> content_type;
    std::optional<std::vector<std::string>> groups;      // absent when the FDT lists none
    std::optional<std::string> md5;                      // Content-MD5 as announced
    std::optional<std::string> e_tag;
    std::optional<std::map<std::string, std::string>> duved_propagator;  // always absent on reception
    ObjectCacheControl cache_control = ObjectCacheControl::no_cache();
    std::optional<Oti> oti;
    std::optional<Cenc> cenc;

    bool operator==(const ObjectMetadata&) const = default;
};

// Whether a new cache control replaces the stored one: another variant always does; the same
// timed variant only when the two times are more than one second apart.
bool should_update(const ObjectCacheControl& stored, const ObjectCacheControl& next);
// `NoCache`, `MaxStale`, `ExpiresAt(<RFC 3339>)`, `ExpiresAtHint(<RFC 3339>)`.
std::string cache_control_debug(const ObjectCacheControl& cc);

class ObjectWriter {
public:
    virtual ~ObjectWriter() = default;
    virtual common::Result<void> open(SystemTime now) = 0;
    // One piece of decoded content; several calls per block when the content is decoded.
    virtual common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, SystemTime now) = 0;
    virtual void complete(SystemTime now) = 0;
    virtual void error(SystemTime now) = 0;
    virtual void interrupted(SystemTime now) = 0;
    virtual bool enable_md5_check() const = 0;

    std::string debug() const { return "ObjectWriter {  }"; }
};

struct ObjectWriterBuilderResult {
    enum class Kind : std::uint8_t { StoreObject = 0, Ignore = 1, Abort = 2 };
    Kind kind = Kind::Ignore;
    std::unique_ptr<ObjectWriter> writer;  // StoreObject only

    static ObjectWriterBuilderResult store(std::unique_ptr<ObjectWriter> w) {
        return {Kind::StoreObject, std::move(w)};
    }
    static ObjectWriterBuilderResult ignore() { return {Kind::Ignore, nullptr}; }
    static ObjectWriterBuilderResult abort() { return {Kind::Abort, nullptr}; }
};

class ObjectWriterBuilder {
public:
    virtual ~ObjectWriterBuilder() = default;

    virtual ObjectWriterBuilderResult new_object_writer(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                                        const ObjectMetadata& meta, SystemTime now) = 0;
    // `meta` already carries the new cache control.
    virtual void update_cache_control(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                      const ObjectMetadata& meta, SystemTime now) = 0;
    // One complete FDT instance: its text, its expiry (the reception time when it has none), the
    // FDT object's metadata, the time its reception took, and the sender's clock from EXT_TIME.
    virtual void fdt_received(const UDPEndpoint& endpoint, std::uint64_t tsi, std::string_view fdt_xml,
                              SystemTime expires, const ObjectMetadata& meta,
                              std::chrono::nanoseconds transfer_duration, SystemTime now,
                              std::optional<SystemTime> ext_time) = 0;
    // Absent refuses the key (the object then ends in error).
    virtual std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                                            const EncryptionParams& params, SystemTime now) = 0;
    std::string debug() const { return "ObjectWriterBuilder {  }"; }
};

using ObjectWriterBuilderPtr = std::shared_ptr<ObjectWriterBuilder>;

}  // namespace flute
