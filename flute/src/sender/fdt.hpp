// The sender's File Delivery Table: lists the session's objects by TOI, writes and publishes
// FDT instances (objects of TOI 0), and chooses which FDT instance or object a session sends
// next.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/sender/filedesc.hpp"
#include "flute/src/sender/observer.hpp"
#include "flute/src/sender/toiallocator.hpp"

namespace flute::sender {

// Namespace of the operator's encryption extension, declared when a File uses it.
inline constexpr std::string_view kTarvo2025Namespace = "urn:tarvo:metadata:2025:FLUTE:FDT";

// Asked once per FDT publication; a key makes the instance encrypted.
class FdtKeySource {
public:
    virtual ~FdtKeySource() = default;
    virtual std::optional<EncryptionKey> get_key() = 0;
};

struct FdtConfig {
    std::optional<CarouselRepeat> repeat;
    std::optional<std::vector<std::string>> groups;
    Duration lifetime = std::chrono::seconds(3600);
    std::uint64_t tsi = 0;
    std::shared_ptr<FdtKeySource> key_source;
    Oti default_oti;
    std::uint32_t first_fdt_instance_id = 1;
    bool sender_current_time = true;
    bool lists_only_active_files = false;
    Cenc cenc = Cenc::Null;
};

class Fdt {
public:
    Fdt(FdtConfig config, std::shared_ptr<ObserverList> observers, std::shared_ptr<ToiAllocator> allocator);

    // Lists the object (it must carry its TOI) and queues it.
    common::Result<u128> add_file(std::shared_ptr<FileDesc> file);
    bool is_added(u128 toi) const { return files_.contains(toi); }
    bool remove_object(u128 toi);
    std::shared_ptr<FileDesc> get_file(u128 toi) const;
    std::size_t nb_objects() const { return files_.size(); }
    const std::map<u128, std::shared_ptr<FileDesc>>& files() const { return files_; }

    common::Result<void> publish(SystemTime now);
    std::shared_ptr<FileDesc> get_next_fdt_transfer(SystemTime now);
    std::shared_ptr<FileDesc> get_next_file_transfer(std::uint32_t priority, SystemTime now);
    void transfer_done(const std::shared_ptr<FileDesc>& file, SystemTime now);
    common::Result<std::vector<std::uint8_t>> to_xml(SystemTime now) const;

    bool has_queued_fdt() const { return !fdt_queue_.empty(); }
    std::optional<bool> complete() const { return complete_; }
    void set_complete(std::optional<bool> c) { complete_ = c; }
    std::uint32_t next_fdt_instance_id() const { return next_id_; }
    std::uint64_t tsi() const { return config_.tsi; }
    const std::shared_ptr<ToiAllocator>& allocator() const { return allocator_; }

private:
    FdtConfig config_;
    std::shared_ptr<ObserverList> observers_;
    std::shared_ptr<ToiAllocator> allocator_;
    std::deque<std::shared_ptr<FileDesc>> waiting_;
    std::deque<std::shared_ptr<FileDesc>> fdt_queue_;
    // Ordered by TOI so that an FDT instance is the same on every run.
    std::map<u128, std::shared_ptr<FileDesc>> files_;
    std::shared_ptr<FileDesc> current_fdt_;
    std::optional<SystemTime> last_publication_;
    std::uint32_t next_id_ = 1;
    std::optional<bool> complete_;
};

}  // namespace flute::sender
