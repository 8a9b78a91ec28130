// Reassembles one object (one TOI of one session): learns its transmission parameters from the
// packets and from its FDT entry, caches packets that come before its FEC parameters, gathers
// symbols per source block, and writes completed blocks in order into the writer that the
// session's factory gives once the object is matched with an FDT instance. Failures never leave
// it: they end the object (Error or Interrupted) and the writer is told so.
//
// Memory per object is bounded by its byte budget: cached packets, and block decoders in
// progress (counted by their block length; two blocks are always allowed, their decoders hold
// only the symbols received). Block slots are kept sparsely, by block number.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/fdtinstance.hpp"
#include "flute/src/common/udpendpoint.hpp"
#include "flute/src/fec/fecfactory.hpp"
#include "flute/src/receiver/blockdecoder.hpp"
#include "flute/src/receiver/blockwriter.hpp"
#include "flute/src/receiver/clock.hpp"
#include "flute/src/receiver/writer/objectwriter.hpp"

namespace flute {

enum class ObjectState : std::uint8_t { Receiving, Completed, Interrupted, Error };
std::string_view object_state_name(ObjectState s);

enum class ObjectWriterSessionState : std::uint8_t { Idle, Closed, Opened, Error };
std::string_view writer_session_state_name(ObjectWriterSessionState s);

struct ObjectWriterSession {
    std::unique_ptr<ObjectWriter> writer;
    ObjectWriterSessionState state = ObjectWriterSessionState::Idle;
};

class ObjectReceiver {
public:
    // Budgets: the session's maximum object cache size (10 MiB by default), 1 MiB for the FDT.
    static constexpr std::uint64_t kDefaultMaxSize = 10 * 1024 * 1024;
    static constexpr std::uint64_t kMaxBlocksAhead = 4096;

    // `clock`: the session's input clock, which the session moves on before each push; none: a
    // clock of its own, moved on by the object's packets.
    ObjectReceiver(const UDPEndpoint& endpoint, std::uint64_t tsi, u128 toi, std::optional<std::uint32_t> fdt_instance_id,
                   ObjectWriterBuilderPtr builder, std::uint64_t max_size_allocated, SystemTime now,
                   const InputClock* clock = nullptr);
    ~ObjectReceiver();
    ObjectReceiver(const ObjectReceiver&) = delete;
    ObjectReceiver& operator=(const ObjectReceiver&) = delete;

    void push(const AlcPkt& pkt, SystemTime now);
    // True when this call attached the object to that FDT instance.
    bool attach_fdt(std::uint32_t fdt_instance_id, const FdtInstance& fdt, SystemTime now);
    // The same with the object's File entry already looked up (null: not listed).
    bool attach_fdt(std::uint32_t fdt_instance_id, const FdtInstance& fdt, const File* file, SystemTime now);
    ObjectMetadata create_meta() const;
    void error(std::string_view message, SystemTime now, bool interrupted);
    // Dropped while still open because its input was cut on purpose (a replay starting over):
    // the drop is said at debug level.
    void set_quiet_drop() { quiet_drop_ = true; }

    // Input time since its last packet.
    InputTime idle() const { return clock_->now() - last_activity_; }
    std::uint64_t nb_block_completed() const;
    // blocks_offset plus the block slots in use.
    std::uint64_t nb_block_slots() const { return blocks_offset_ + blocks_.size(); }

    ObjectState state() const { return state_; }
    u128 toi() const { return toi_; }
    const std::optional<std::string>& content_location() const { return content_location_; }
    const std::optional<ObjectCacheControl>& cache_control() const { return cache_control_; }
    std::optional<std::uint32_t> fdt_instance_id() const { return fdt_instance_id_; }
    std::optional<std::uint64_t> transfer_length() const { return transfer_length_; }
    // Bytes the block writer still expects; nothing without a block writer.
    std::optional<std::uint64_t> bytes_left() const {
        return block_writer_ ? std::optional<std::uint64_t>(block_writer_->left()) : std::nullopt;
    }
    std::optional<ObjectWriterSessionState> writer_state() const {
        return object_writer_ ? std::optional(object_writer_->state) : std::nullopt;
    }
    // The FEC parameters, once known (from EXT_FTI or the FDT).
    const std::optional<Oti>& oti() const { return oti_; }
    std::uint64_t cache_size() const { return cache_size_; }
    std::uint64_t total_allocated_blocks_size() const { return total_allocated_blocks_size_; }

private:
    common::Result<void> push_to_block(const AlcPkt& pkt, SystemTime now);
    common::Result<void> write_blocks(std::uint64_t first, SystemTime now);
    void init_blocks_partitioning();
    void init_object_writer(SystemTime now);
    void push_from_cache(SystemTime now);
    void clear_blocks();
    bool receiving() const { return state_ == ObjectState::Receiving; }

    ObjectState state_ = ObjectState::Receiving;
    u128 toi_;
    std::uint64_t tsi_;
    UDPEndpoint endpoint_;
    std::optional<Oti> oti_;
    std::vector<AlcPktCache> cache_;  // no allocation while empty, as it nearly always is
    std::uint64_t cache_size_ = 0;
    std::uint64_t max_size_allocated_;
    std::map<std::uint64_t, BlockDecoder> blocks_;  // by source block number
    std::uint64_t blocks_offset_ = 0;
    std::optional<std::uint64_t> transfer_length_;
    std::optional<Cenc> cenc_;
    std::optional<std::string> content_md5_;
    bool enable_md5_check_ = false;
    std::optional<SourceBlocks> partition_;
    ObjectWriterBuilderPtr object_writer_builder_;
    std::optional<ObjectWriterSession> object_writer_;
    std::optional<BlockWriter> block_writer_;
    std::optional<std::uint32_t> fdt_instance_id_;
    InputClock own_clock_;
    const InputClock* clock_;
    InputTime last_activity_;
    std::optional<std::string> content_location_;
    std::uint64_t nb_allocated_blocks_ = 0;
    std::uint64_t total_allocated_blocks_size_ = 0;
    std::optional<std::uint64_t> content_length_;
    std::optional<std::string> content_type_;
    std::optional<ObjectCacheControl> cache_control_;
    std::vector<std::string> groups_;
    SystemTime last_timestamp_;
    std::optional<std::string> e_tag_;
    std::optional<EncryptionParams> encryption_params_;
    bool quiet_drop_ = false;
};

}  // namespace flute
