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

// The File list of a parsed instance with its TOI index. An FDT repeated with new instance ids
// usually lists the same files: consecutive instances of a session share one list.
struct FdtFiles {
    std::vector<File> list;
    std::unordered_map<u128, const File*, U128Hasher> index;

    explicit FdtFiles(std::vector<File> files);
    FdtFiles(const FdtFiles&) = delete;
    FdtFiles& operator=(const FdtFiles&) = delete;
};

// A parsed instance: the FDT-Instance element's own fields (its `file` list left empty) and the
// files. Instances whose bytes are the same share one.
struct ParsedFdt {
    FdtInstance instance;
    std::shared_ptr<const FdtFiles> files;
    std::optional<SystemTime> expires;
};

// Shared by the FDT receiver, its writer factory and its writer.
struct FdtWriterInner {
    std::vector<std::uint8_t> data;
    std::shared_ptr<ParsedFdt> parsed;
    FDTState state = FDTState::Receiving;
    ObjectWriterBuilderPtr object_writer_builder;
    // The session's newest complete instance while this one is received: the same bytes are not
    // parsed again. Released once this instance completes.
    std::shared_ptr<const FdtWriterInner> previous;
};

class FdtReceiver {
public:
    // Byte budget of the instance's decoding. An instance listing thousands of files is larger
    // than 1 MiB, and after a lost packet (or with interleaved blocks) most of its blocks wait
    // in memory at once: the budget is that of an ordinary object, so such an instance is not
    // refused.
    static constexpr std::uint64_t kMaxSize = 10 * 1024 * 1024;

    // `clock`: the session's input clock (see ObjectReceiver); none: the instance's own.
    FdtReceiver(const UDPEndpoint& endpoint, std::uint64_t tsi, std::uint32_t fdt_id, bool enable_expiration_check,
                SystemTime now, ObjectWriterBuilderPtr builder, const InputClock* clock = nullptr);
    ~FdtReceiver();

    // The session's newest complete instance, whose bytes need not be parsed again (call before
    // the first packet).
    void set_previous(const FdtReceiver& newest) { inner_->previous = newest.inner_; }
    void push(const AlcPkt& pkt, SystemTime now);
    FDTState state() const { return inner_->state; }
    // The parsed FDT-Instance element without its File list (see `files()`); none before it is
    // parsed.
    const FdtInstance* fdt_instance() const { return inner_->parsed ? &inner_->parsed->instance : nullptr; }
    // The parsed File list, in document order; empty before it is parsed.
    const std::vector<File>& files() const;
    // The File entry of a TOI in the parsed instance (as FdtInstance::get_file answers it, through
    // an index, so instances listing thousands of files stay cheap per object).
    const File* find_file(u128 toi) const;
    // Takes the other receiver's File list when it lists the same files, so that both keep one.
    void share_files(const FdtReceiver& other);
    // The collected bytes when they are valid UTF-8 (until `release_xml`).
    std::optional<std::string_view> fdt_xml_str() const;
    // Forgets the collected bytes (an older instance of the history needs only its parse).
    void release_xml();
    SystemTime get_server_time(SystemTime now) const;
    void update_expired_state(SystemTime now);
    std::optional<SystemTime> get_expiration_time() const {
        return inner_->parsed ? inner_->parsed->expires : std::nullopt;
    }

    std::uint32_t fdt_id() const { return fdt_id_; }
    SystemTime receiver_start_time() const { return receiver_start_time_; }
    const std::optional<ObjectMetadata>& meta() const { return meta_; }
    std::optional<SystemTime> sender_current_time() const { return sender_current_time_; }
    // Input time since the last packet taken by the instance's object receiver; none once complete.
    InputTime idle() const { return obj_ ? obj_->idle() : InputTime{}; }
    bool sender_current_time_late() const { return sender_current_time_late_; }
    // An instance cut short by the end of its input: no transmission fault to report.
    void set_quiet_drop() {
        if (obj_) obj_->set_quiet_drop();
    }
    std::optional<std::chrono::nanoseconds> sender_current_time_offset() const { return sender_current_time_offset_; }

private:
    std::uint32_t fdt_id_;
    std::unique_ptr<ObjectReceiver> obj_;
    std::shared_ptr<FdtWriterInner> inner_;
    std::optional<std::chrono::nanoseconds> sender_current_time_offset_;
    bool sender_current_time_late_ = true;
    SystemTime receiver_start_time_;
    std::optional<ObjectMetadata> meta_;
    std::optional<SystemTime> sender_current_time_;
    bool enable_expiration_check_;
};

// The FDT-Instance's Expires text as a time: decimal NTP seconds ("+" allowed), none when
// unreadable, above 32 bits or before 1970 (the last also makes "Invalid NTP seconds N").
std::optional<SystemTime> fdt_expires_time(std::string_view expires);

}  // namespace flute
