/*
 * Runs one sending session: objects are added to the FDT, and the caller pulls packets one at a
 * time with read. One session serves the FDT itself and each configured priority queue has its own
 * group of sessions, all working on the same fdt_. An object needs a configured queue, an FDT that
 * is not complete and a TOI before it becomes a FileDesc in that FDT.
 */
#include "flute/src/sender/sender.hpp"

#include "common/src/log.hpp"
#include "flute/src/common/alc.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

common::Result<std::unique_ptr<Sender>> Sender::make(UDPEndpoint endpoint, std::uint64_t tsi, Oti oti, Config config) {
    if (tsi > kMaxTsi) return FluteError::make(fmt::format("TSI {} is wider than the 48-bit LCT field", tsi));
    auto observers = std::make_shared<ObserverList>();
    auto allocator = ToiAllocator::make(config.toi_width, config.first_toi);
    FdtConfig fc;
    fc.repeat = config.fdt_repeat;
    fc.groups = config.fdt_groups;
    fc.lifetime = config.fdt_lifetime;
    fc.tsi = tsi;
    fc.key_source = config.fdt_key_source;
    // Copied here because the same OTI is moved into the sender below, where add_object uses it as
    // the default for new objects.
    fc.default_oti = oti;
    fc.first_fdt_instance_id = config.first_fdt_instance_id;
    fc.sender_current_time = config.fdt_sender_time;
    fc.lists_only_active_files = config.fdt_lists_only_active_files;
    fc.cenc = config.fdt_content_encoding;
    Fdt fdt(std::move(fc), observers, std::move(allocator));
    SenderSession fdt_session(0, tsi, endpoint, config.block_window, true, config.legacy_fdt_version,
                              config.symbols_per_packet);
    auto s = std::unique_ptr<Sender>(
        new Sender(endpoint, tsi, std::move(fdt), std::move(fdt_session), std::move(observers), config));
    s->oti_ = std::move(oti);
    for (const auto& [prio, q] : config.queues) {
        SessionList list;
        // A queue set to 0 parallel files still gets one session; without it, objects of that
        // priority would have no session to send them.
        for (std::uint32_t i = 0; i < std::max<std::uint32_t>(1, q.parallel_files); ++i) {
            list.sessions.emplace_back(prio, tsi, endpoint, config.block_window, false, config.legacy_fdt_version,
                                        config.symbols_per_packet);
        }
        s->sessions_.emplace(prio, std::move(list));
    }
    return s;
}

common::Result<u128> Sender::add_object(std::uint32_t priority, std::unique_ptr<ObjectDesc> object) {
    if (!config_.queues.contains(priority)) return FluteError::make(fmt::format("Priority queue {} does not exist", priority));
    if (fdt_.complete() == true) return FluteError::make("FDT is complete, no new object should be added");
    // An object that brings its own TOI keeps it. Allocation waits until the checks above have
    // passed, so an object they refuse uses up no number.
    if (!object->toi) {
        SK_TRY(auto toi, fdt_.allocator()->allocate());
        object->set_toi(std::move(toi));
    }
    SK_TRY(auto file, FileDesc::make(priority, std::move(object), oti_, std::nullopt, false));
    return fdt_.add_file(std::move(file));
}

bool Sender::trigger_transfer_at(u128 toi, std::optional<SystemTime> timestamp) {
    auto f = fdt_.get_file(toi);
    if (!f) return false;
    (void)f->trigger_transfer_at(timestamp);
    return true;
}

std::optional<std::uint64_t> Sender::nb_transfers(u128 toi) const {
    auto f = fdt_.get_file(toi);
    if (!f) return std::nullopt;
    return f->total_nb_transfer();
}

std::size_t Sender::nb_objects() const {
    const std::size_t n = fdt_.nb_objects();
    if (n > 100) {
        std::string list = "[";
        for (const auto& [toi, f] : fdt_.files()) {
            if (list.size() > 1) list += ", ";
            list += common::debug_quote(f->object().content_location);
        }
        list += "]";
        common::log::error("flute::sender::fdt", "{}", list);
    }
    return n;
}

std::optional<std::vector<std::uint8_t>> Sender::read(SystemTime now) {
    // The FDT session goes first, so file packets are sent only when it has none ready.
    if (auto p = fdt_session_.run(fdt_, now)) return p;
    for (auto& [prio, list] : sessions_) {
        const std::size_t n = list.sessions.size();
        for (std::size_t tried = 0; tried < n; ++tried) {
            auto& session = list.sessions[list.index];
            // The index moves on before the session runs, so one that returns a packet goes to the
            // back of the turn. With 3 sessions and index 2 the order is 2, 0, 1. A later queue is
            // reached only when all sessions of the earlier ones have nothing to send.
            list.index = (list.index + 1) % n;
            if (auto p = session.run(fdt_, now)) return p;
        }
    }
    // The file sessions ran on the same fdt_, so the FDT session is asked once more before giving
    // up; an empty result means no packet for this `now`.
    return fdt_session_.run(fdt_, now);
}

std::vector<std::uint8_t> Sender::read_close_session() const { return new_alc_pkt_close_session(0, tsi_); }

// The pointers are borrowed from the FileDesc entries and stay valid only as long as those entries
// live.
std::map<u128, const ObjectDesc*> Sender::get_objects_in_fdt() const {
    std::map<u128, const ObjectDesc*> out;
    for (const auto& [toi, f] : fdt_.files()) out.emplace(toi, &f->object());
    return out;
}

}  // namespace flute::sender
