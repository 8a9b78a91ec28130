// Receives one FDT instance (TOI 0, one FDT instance id) of a session: an object receiver whose
// writer collects the bytes in memory, the parse of the FDT-Instance document, its expiry, and
// the offset between the sender's clock (EXT_TIME) and the packet clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/receiver/objectreceiver.hpp"

namespace flute {

struct U128Hasher {
    std::size_t operator()(u128 v) const noexcept {
        const auto lo = static_cast<std::uint64_t>(v);
        const auto hi = static_cast<std::uint64_t>(v >> 64);
        return std::hash<std::uint64_t>{}(lo ^ (hi * 0x9e3779b97f4a7c15ull));
    }
};

enum class FDTState : std::uint8_t { Receiving, Complete, Error, Expired };
std::string_view fdt_state_name(FDTState s);

// Shared by the FDT receiver, its writer factory and its writer.
struct FdtWriterInner {
    std::vector<std::uint8_t> data;
    std::optional<FdtInstance> fdt;
    std::optional<SystemTime> expires;
    FDTState state = FDTState::Receiving;
    ObjectWriterBuilderPtr object_writer_builder;
};

class FdtReceiver {
public:
    static constexpr std::uint64_t kMaxSize = 1024 * 1024;

    FdtReceiver(const UDPEndpoint& endpoint, std::uint64_t tsi, std::uint32_t fdt_id, bool enable_expiration_check,
                SystemTime now, ObjectWriterBuilderPtr builder);
    ~FdtReceiver();

    void push(const AlcPkt& pkt, SystemTime now);
    FDTState state() const { return inner_->state; }
    // The parsed instance; none before it is parsed.
    const FdtInstance* fdt_instance();
    // The File entry of a TOI in the parsed instance (as FdtInstance::get_file answers it, through
    // an index built once, so instances listing thousands of files stay cheap per object).
    const File* find_file(u128 toi);
    // The collected bytes when they are valid UTF-8.
    std::optional<std::string_view> fdt_xml_str() const;
    SystemTime get_server_time(SystemTime now) const;
    void update_expired_state(SystemTime now);
    std::optional<SystemTime> get_expiration_time() const { return inner_->expires; }

    std::uint32_t fdt_id() const { return fdt_id_; }
    SystemTime receiver_start_time() const { return receiver_start_time_; }
    const std::optional<ObjectMetadata>& meta() const { return meta_; }
    std::optional<SystemTime> sender_current_time() const { return sender_current_time_; }
    // The last packet taken by the instance's object receiver (the creation time once complete).
    MonotonicInstant last_activity() const { return obj_ ? obj_->last_activity() : created_; }
    bool sender_current_time_late() const { return sender_current_time_late_; }
    std::optional<std::chrono::nanoseconds> sender_current_time_offset() const { return sender_current_time_offset_; }

private:
    std::uint32_t fdt_id_;
    std::unique_ptr<ObjectReceiver> obj_;
    std::shared_ptr<FdtWriterInner> inner_;
    std::optional<FdtInstance> fdt_instance_;
    std::optional<std::unordered_map<u128, const File*, U128Hasher>> file_index_;
    std::optional<std::chrono::nanoseconds> sender_current_time_offset_;
    bool sender_current_time_late_ = true;
    SystemTime receiver_start_time_;
    std::optional<ObjectMetadata> meta_;
    std::optional<SystemTime> sender_current_time_;
    bool enable_expiration_check_;
    MonotonicInstant created_;
};

// The FDT-Instance's Expires text as a time: decimal NTP seconds ("+" allowed), none when
// unreadable, above 32 bits or before 1970 (the last also makes "Invalid NTP seconds N").
std::optional<SystemTime> fdt_expires_time(std::string_view expires);

}  // namespace flute
