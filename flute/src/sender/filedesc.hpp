// One object inside a sender session: the object, its effective FEC parameters, its TOI and
// the bookkeeping of its transfers, which decides the carousel: how often the object is sent in
// a row, when it is repeated, how fast one transfer goes, and when it expires.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>

#include "common/src/result.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/common/oti.hpp"
#include "flute/src/sender/objectdesc.hpp"

namespace flute::sender {

struct TransferInfo {
    std::optional<Duration> packet_interval;
    std::uint64_t total_nb_transfer = 0;
    std::uint32_t cycle_nb_transfer = 0;
    std::optional<SystemTime> last_transfer_end;
    std::optional<SystemTime> last_transfer_start;
    std::optional<SystemTime> next_packet_time;
    std::optional<SystemTime> not_before;
    bool transferring = false;
};

// Checks an OTI against what its scheme can encode and address, per source block: the error
// says which limit is broken. `nb_source_symbols` is the largest block of the object.
common::Result<void> check_oti_limits(const Oti& oti, std::uint64_t nb_source_symbols, std::uint64_t nb_blocks);

class FileDesc {
public:
    static common::Result<std::shared_ptr<FileDesc>> make(std::uint32_t priority, std::unique_ptr<ObjectDesc> object,
                                                          const Oti& default_oti,
                                                          std::optional<std::uint32_t> fdt_instance_id,
                                                          bool sender_current_time);

    std::uint64_t total_nb_transfer() const;
    bool can_transfer_be_stopped() const;
    void transfer_started(SystemTime now);
    // Counts one completed transfer (the FDT's transfer_done).
    void transfer_done(SystemTime now);
    bool is_expired() const;
    bool is_transferring() const;
    std::optional<SystemTime> get_next_transfer_timestamp() const;
    void inc_next_transfer_timestamp();
    bool is_last_transfer() const;
    bool should_transfer_now(std::uint32_t priority, bool publication_not_required, SystemTime now) const;
    void set_published() { published_ = true; }
    bool is_published() const { return published_; }
    // Forgets the last transfer times and sets the not-before time (unless transferring);
    // false when the object is being transferred.
    bool trigger_transfer_at(std::optional<SystemTime> at);
    File to_file_xml(SystemTime now) const;

    u128 toi() const { return toi_; }
    const ObjectDesc& object() const { return *object_; }
    const Oti& oti() const { return oti_; }
    std::uint32_t priority() const { return priority_; }
    std::optional<std::uint32_t> fdt_instance_id() const { return fdt_instance_id_; }
    bool sender_current_time() const { return sender_current_time_; }

private:
    FileDesc() = default;
    mutable std::shared_mutex mutex_;
    TransferInfo info_;
    u128 toi_ = 0;
    std::unique_ptr<ObjectDesc> object_;
    std::uint32_t priority_ = 0;
    Oti oti_;
    std::optional<std::uint32_t> fdt_instance_id_;
    bool published_ = false;
    bool sender_current_time_ = false;
};

}  // namespace flute::sender
