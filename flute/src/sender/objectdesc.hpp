// One object to send: where its bytes come from, its FDT description (location, type, MD5,
// cache control), its content encoding and encryption, its FEC parameters and how often and how
// fast it is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/sender/toiallocator.hpp"
#include "flute/src/tools/ntp.hpp"

namespace flute::sender {

using Duration = std::chrono::nanoseconds;

// A readable, seekable byte stream sent unchanged.
class ObjectDataStream {
public:
    virtual ~ObjectDataStream() = default;
    // Bytes read into `buf` (0 at the end).
    virtual common::Result<std::size_t> read(std::span<std::uint8_t> buf) = 0;
    virtual common::Result<std::uint64_t> seek(std::uint64_t position) = 0;
    virtual common::Result<std::uint64_t> seek_end() = 0;
    virtual common::Result<std::uint64_t> position() = 0;
};

// A file opened for reading.
common::Result<std::unique_ptr<ObjectDataStream>> open_file_stream(const std::filesystem::path& path);

struct ObjectDataSource {
    struct Buffer {
        std::vector<std::uint8_t> bytes;  // already encoded and encrypted when the object is
    };
    struct Stream {
        std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
        std::shared_ptr<ObjectDataStream> stream;
    };
    std::variant<Buffer, Stream> data;

    // A buffer, compressed unless `cenc` is Null.
    static common::Result<ObjectDataSource> from_buffer(std::span<const std::uint8_t> bytes, Cenc cenc);
    static common::Result<ObjectDataSource> from_vec(std::vector<std::uint8_t> bytes, Cenc cenc);
    common::Result<std::uint64_t> len() const;

    const Buffer* buffer() const { return std::get_if<Buffer>(&data); }
    const Stream* stream() const { return std::get_if<Stream>(&data); }
};

struct CarouselRepeat {
    enum class Kind { DelayAfterEnd, IntervalBetweenStarts };
    Kind kind = Kind::DelayAfterEnd;
    Duration duration{};
    static CarouselRepeat delay_after_end(Duration d) { return {Kind::DelayAfterEnd, d}; }
    static CarouselRepeat interval_between_starts(Duration d) { return {Kind::IntervalBetweenStarts, d}; }
};

struct TargetAcquisition {
    enum class Kind { Unpaced, Within, Until };
    Kind kind = Kind::Unpaced;
    Duration within{};
    SystemTime until{};
};

struct SendCacheControl {
    enum class Kind { NoCache, MaxStale, ExpiresAfter, ExpiresAt };
    Kind kind = Kind::NoCache;
    Duration after{};
    SystemTime at{};
};

// The FDT Cache-Control of an object, at the moment the FDT instance is written.
CacheControl create_fdt_cache_control(const SendCacheControl& cc, SystemTime now);

// Base64 of the MD5 of the bytes (24 characters).
std::string md5_base64(std::span<const std::uint8_t> bytes);
common::Result<std::string> md5_base64(ObjectDataStream& stream);

// Parameters every constructor takes.
struct ObjectOptions {
    std::string content_type;
    std::optional<std::string> content_location;  // required except for create_from_file
    std::uint32_t max_transfer_count = 1;
    std::optional<CarouselRepeat> repeat;
    std::optional<TargetAcquisition> target_acquisition;
    std::optional<SendCacheControl> cache_control;
    std::optional<std::vector<std::string>> groups;
    bool inband_cenc = false;
    std::optional<Oti> oti;
    bool md5 = true;
    Cenc cenc = Cenc::Null;
};

struct ObjectDesc {
    ObjectDataSource source;
    std::optional<CarouselRepeat> repeat;
    std::string content_location;
    std::string content_type;
    std::optional<std::string> md5;
    std::optional<std::vector<std::string>> groups;
    std::optional<std::string> e_tag;
    std::optional<EncryptionParams> encryption;
    std::optional<TargetAcquisition> target_acquisition;
    std::optional<SendCacheControl> cache_control;
    std::uint64_t content_length = 0;
    std::uint64_t transfer_length = 0;
    std::unique_ptr<Toi> toi;
    std::optional<std::map<std::string, std::string>> propagation;
    std::optional<SystemTime> start_time;
    std::optional<Oti> oti;
    std::uint32_t max_transfer_count = 1;
    bool inband_cenc = false;
    std::optional<bool> allow_immediate_stop;
    Cenc cenc = Cenc::Null;

    static common::Result<std::unique_ptr<ObjectDesc>> create_from_file(const std::filesystem::path& path,
                                                                         bool keep_in_memory, ObjectOptions options);
    static common::Result<std::unique_ptr<ObjectDesc>> create_from_stream(std::shared_ptr<ObjectDataStream> stream,
                                                                           ObjectOptions options);
    static common::Result<std::unique_ptr<ObjectDesc>> create_from_buffer(std::span<const std::uint8_t> bytes,
                                                                           ObjectOptions options);
    static common::Result<std::unique_ptr<ObjectDesc>> create_from_buffer_with_encryption(
        std::span<const std::uint8_t> bytes, ObjectOptions options, const EncryptionKey& key);
    static common::Result<std::unique_ptr<ObjectDesc>> create_with_content(std::vector<std::uint8_t> content,
                                                                            ObjectOptions options,
                                                                            const EncryptionKey* key);

    // Replaces the TOI (the previous one is released).
    void set_toi(std::unique_ptr<Toi> t) { toi = std::move(t); }
    u128 toi_value() const { return toi ? toi->get() : 0; }
};

// "file:///" + the percent-encoded last component of the path.
std::string file_content_location(const std::filesystem::path& path);

}  // namespace flute::sender
