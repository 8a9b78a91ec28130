// The sending half of the FLUTE library: files, streams and buffers become FDT instances and ALC
// packets of one FLUTE session (one TSI on one UDP endpoint). It keeps no clock and does no
// networking: the caller passes the current time and sends the packets `read` gives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/udpendpoint.hpp"
#include "flute/src/sender/fdt.hpp"
#include "flute/src/sender/objectdesc.hpp"
#include "flute/src/sender/observer.hpp"
#include "flute/src/sender/sendersession.hpp"
#include "flute/src/sender/toiallocator.hpp"

namespace flute::sender {

// The widest TSI an LCT header carries (S = 1, H = 1: 48 bits).
inline constexpr std::uint64_t kMaxTsi = (1ull << 48) - 1;

struct PriorityQueue {
    std::uint32_t parallel_files = 3;  // 0 counts as 1
};

struct Config {
    std::optional<u128> first_toi = u128(1);
    Duration fdt_lifetime = std::chrono::seconds(3600);
    std::shared_ptr<FdtKeySource> fdt_key_source;
    std::optional<CarouselRepeat> fdt_repeat = CarouselRepeat::delay_after_end(std::chrono::seconds(1));
    std::optional<std::vector<std::string>> fdt_groups;
    std::map<std::uint32_t, PriorityQueue> queues = {{0, PriorityQueue{3}}};
    std::uint32_t first_fdt_instance_id = 1;
    bool fdt_sender_time = true;
    bool fdt_lists_only_active_files = false;
    bool legacy_fdt_version = false;
    Cenc fdt_content_encoding = Cenc::Null;
    ToiWidth toi_width = ToiWidth::Widest;
    std::uint8_t block_window = 4;
    // Consecutive encoding symbols of one block carried in one packet (0 counts as 1); a packet
    // ends after a symbol shorter than the symbol length.
    std::uint16_t symbols_per_packet = 1;

    void set_priority_queue(std::uint32_t priority, PriorityQueue q) { queues[priority] = q; }
    void remove_priority_queue(std::uint32_t priority) { queues.erase(priority); }
};

class Sender {
public:
    // Fails when the TSI is wider than the LCT header's 48-bit field.
    static common::Result<std::unique_ptr<Sender>> make(UDPEndpoint endpoint, std::uint64_t tsi, Oti oti,
                                                         Config config);

    void subscribe(std::shared_ptr<Subscriber> s) { observers_->subscribe(std::move(s)); }
    void unsubscribe(const std::shared_ptr<Subscriber>& s) { observers_->unsubscribe(s); }

    common::Result<u128> add_object(std::uint32_t priority, std::unique_ptr<ObjectDesc> object);
    bool trigger_transfer_at(u128 toi, std::optional<SystemTime> timestamp);
    bool is_added(u128 toi) const { return fdt_.is_added(toi); }
    bool remove_object(u128 toi) { return fdt_.remove_object(toi); }
    std::optional<std::uint64_t> nb_transfers(u128 toi) const;
    std::size_t nb_objects() const;
    common::Result<void> publish(SystemTime now) { return fdt_.publish(now); }
    std::optional<std::vector<std::uint8_t>> read(SystemTime now);
    std::vector<std::uint8_t> read_close_session() const;
    common::Result<std::unique_ptr<Toi>> allocate_toi() { return fdt_.allocator()->allocate(); }
    common::Result<std::vector<std::uint8_t>> fdt_xml_data(SystemTime now) const { return fdt_.to_xml(now); }
    std::map<u128, const ObjectDesc*> get_objects_in_fdt() const;

    std::uint64_t tsi() const { return tsi_; }
    const UDPEndpoint& endpoint() const { return endpoint_; }

private:
    struct SessionList {
        std::vector<SenderSession> sessions;
        std::size_t index = 0;
    };
    Sender(UDPEndpoint endpoint, std::uint64_t tsi, Fdt fdt, SenderSession fdt_session,
           std::shared_ptr<ObserverList> observers, Config config)
        : fdt_(std::move(fdt)), fdt_session_(std::move(fdt_session)), endpoint_(std::move(endpoint)),
          observers_(std::move(observers)), tsi_(tsi), config_(std::move(config)) {}

    Fdt fdt_;
    SenderSession fdt_session_;
    UDPEndpoint endpoint_;
    std::shared_ptr<ObserverList> observers_;
    std::map<std::uint32_t, SessionList> sessions_;
    std::uint64_t tsi_;
    Config config_;
    Oti oti_;
};

}  // namespace flute::sender
