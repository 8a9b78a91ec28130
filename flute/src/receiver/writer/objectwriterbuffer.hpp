// A writer factory that keeps every object in memory, for library users and tests. The records
// stay readable through `objects()` during and after reception.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "flute/src/receiver/writer/objectwriter.hpp"

namespace flute {

struct ObjectWriterBuffer {
    bool complete = false;
    bool error = false;
    std::vector<std::uint8_t> data;
    ObjectMetadata meta;
    SystemTime start_time{};
    std::optional<SystemTime> end_time;
};

// The writer handed out for one object: the shared record plus the builder's MD5 switch.
class ObjectWriterBufferWrapper final : public ObjectWriter {
public:
    ObjectWriterBufferWrapper(std::shared_ptr<ObjectWriterBuffer> inner, bool enable_md5_check)
        : inner_(std::move(inner)), enable_md5_check_(enable_md5_check) {}

    common::Result<void> open(SystemTime now) override;
    common::Result<void> write(std::uint32_t sbn, std::span<const std::uint8_t> data, SystemTime now) override;
    void complete(SystemTime now) override;
    void error(SystemTime now) override;
    void interrupted(SystemTime now) override;
    bool enable_md5_check() const override { return enable_md5_check_; }

private:
    std::shared_ptr<ObjectWriterBuffer> inner_;
    bool enable_md5_check_;
};

class ObjectWriterBufferBuilder final : public ObjectWriterBuilder {
public:
    explicit ObjectWriterBufferBuilder(bool enable_md5_check) : enable_md5_check_(enable_md5_check) {}

    ObjectWriterBuilderResult new_object_writer(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi,
                                                const ObjectMetadata& meta, SystemTime now) override;
    void update_cache_control(const UDPEndpoint&, std::uint64_t, u128, const ObjectMetadata&, SystemTime) override {}
    void fdt_received(const UDPEndpoint&, std::uint64_t, std::string_view, SystemTime, const ObjectMetadata&,
                      std::chrono::nanoseconds, SystemTime, std::optional<SystemTime>) override {}
    std::optional<EncryptionKey> get_decryption_key(const UDPEndpoint&, std::uint64_t, u128, const EncryptionParams&,
                                                    SystemTime) override {
        return std::nullopt;
    }

    // Every object record in creation order.
    const std::vector<std::shared_ptr<ObjectWriterBuffer>>& objects() const { return objects_; }
    bool enable_md5_check() const { return enable_md5_check_; }

private:
    bool enable_md5_check_;
    std::vector<std::shared_ptr<ObjectWriterBuffer>> objects_;
};

}  // namespace flute
