// A writer factory that stores every object as a file under a destination directory, at the
// path its Content-Location names. A location that would leave the directory (a parent-directory
// component, a further root) is refused, so broadcast data never chooses where outside `dest` a
// file lands.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "flute/src/receiver/writer/objectwriter.hpp"

namespace flute {

class ObjectWriterFSBuilder final : public ObjectWriterBuilder {
public:
    // Fails with `"<dest>" is not a directory` when `dest` is not an existing directory.
    static common::Result<std::shared_ptr<ObjectWriterFSBuilder>> make(const std::filesystem::path& dest,
                                                                       bool enable_md5_check);

    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                                const ObjectMetadata& meta, SystemTime now) override;
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&, SystemTime) override {}
    void fdt_received(const UDPEndpoint&, std::uint64_t, std::string_view, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds, SystemTime, std::optional<SystemTime>) override {}
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint&, std::uint64_t, u128, const EncryptionParams&,
                                                    SystemTime) override {
        return std::nullopt;
    }

    const std::filesystem::path& dest() const { return dest_; }

private:
    ObjectWriterFSBuilder(std::filesystem::path dest, bool md5) : dest_(std::move(dest)), enable_md5_check_(md5) {}
    std::filesystem::path dest_;
    bool enable_md5_check_;
};

// The place inside `dest` of a content location: the URL's path (percent escapes kept) or the
// relative reference itself, without one leading "/". Errors: an unparsable URL ("Fail to parse
// content location ..."), or a path that is absolute or climbs with "..".
common::Result<std::filesystem::path> content_location_relative_path(std::string_view content_location);

class ObjectWriterFS final : public ObjectWriter {
public:
    ObjectWriterFS(ObjectMetadata meta, std::filesystem::path dest, bool enable_md5_check)
        : meta_(std::move(meta)), dest_(std::move(dest)), enable_md5_check_(enable_md5_check) {}
    ~ObjectWriterFS() override;

    common::Result<void> open(SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, SystemTime now) override;
    void complete(SystemTime now) override;
    void error(SystemTime now) override;
    void interrupted(SystemTime now) override { error(now); }
    bool enable_md5_check() const override { return enable_md5_check_; }

    const std::optional<std::filesystem::path>& destination() const { return destination_; }

private:
    void close_file();

    ObjectMetadata meta_;
    std::filesystem::path dest_;
    bool enable_md5_check_;
    std::optional<std::filesystem::path> destination_;
    std::FILE* writer_ = nullptr;
};

}  // namespace flute
