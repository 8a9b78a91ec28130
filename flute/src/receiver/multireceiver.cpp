/*
 * Routes packets to the Receiver of their endpoint and TSI, making and dropping these sessions on
 * the way. push parses; push_to_session moves the input clock, filters, and finds the session by
 * the caller's hint or in sessions_. Log lines are made inside a Scope, which notes in holding_
 * when a log starts to hold lines back, and say_held_if_due runs after the Scope has closed. Both
 * holding_ and the hints keep raw pointers, so a log must leave holding_ before it is freed and
 * generation_ must move on when sessions go.
 */
#include "flute/src/receiver/multireceiver.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "common/src/log.hpp"
#include "flute/src/receiver/lazyfmt.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::receiver::multireceiver";
}

std::string ReceiverEndpoint::debug() const {
    return "ReceiverEndpoint { endpoint: " + endpoint.debug() + ", tsi: " + std::to_string(tsi) + " }";
}

MultiReceiver::MultiReceiver(ObjectWriterBuilderPtr writer, std::optional<ReceiverConfig> config,
                             bool enable_tsi_filtering)
    : config_(std::move(config)), writer_(std::move(writer)), enable_tsi_filtering_(enable_tsi_filtering) {}

MultiReceiver::~MultiReceiver() {
    say_held(last_time_, true);
    for (const auto& [key, session] : sessions_) {
        for (const auto& [id, l] : listeners_) l->on_session_closed(key);
    }
    // Cleared by hand while every other member is alive: writer_, logs_ and listeners_ are
    // declared after sessions_ and would otherwise be destroyed before it.
    sessions_.clear();
    listeners_.clear();
}

std::uint64_t MultiReceiver::add_listener(std::shared_ptr<MultiReceiverListener> listener) {
    const std::uint64_t id = listener_id_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void MultiReceiver::remove_listener(std::uint64_t id) { listeners_.erase(id); }

const Receiver* MultiReceiver::session(const ReceiverEndpoint& key) const {
    auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second.get();
}

class MultiReceiver::Scope {
public:
    Scope(MultiReceiver& mr, SessionLog& log, SystemTime now) : mr_(mr), log_(log), scope_(log, now) {}
    ~Scope() {
        if (log_.began_holding) mr_.note_holding(log_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    MultiReceiver& mr_;
    SessionLog& log_;
    SessionLogScope scope_;
};

void MultiReceiver::note_holding(SessionLog& log) {
    log.began_holding = false;
    if (std::find(holding_.begin(), holding_.end(), &log) == holding_.end()) holding_.push_back(&log);
    const auto due = log.due();
    if (due && (!next_due_ || *due < *next_due_)) next_due_ = due;
}

void MultiReceiver::say_held(SystemTime now, bool all) {
    // Worked out afresh from the logs that still hold lines: with logs due at 5 s and 8 s, a call
    // at 6 s that empties the first leaves 8 s.
    next_due_.reset();
    for (auto it = holding_.begin(); it != holding_.end();) {
        SessionLog& log = **it;
        if (!log.say_held(now, all)) {
            it = holding_.erase(it);
            continue;
        }
        const auto due = log.due();
        if (due && (!next_due_ || *due < *next_due_)) next_due_ = due;
        ++it;
    }
}

SessionLog& MultiReceiver::session_log(const ReceiverEndpoint& key) {
    auto it = logs_.find(key);
    if (it == logs_.end()) it = logs_.emplace(key, std::make_unique<SessionLog>()).first;
    return *it->second;
}

void MultiReceiver::forget_logs(SystemTime now) {
    const auto gone = [&](const ReceiverEndpoint& key) { return sessions_.find(key) == sessions_.end(); };
    // Measured once, before anything is erased, so a crowded table loses all logs without a
    // session and not just the surplus: of 5000 logs with 100 open sessions, 100 stay.
    const bool crowded = logs_.size() > kMaxLogs;
    for (auto it = logs_.begin(); it != logs_.end();) {
        const SystemTime used = it->second->last_used;
        // A time before the last use means that time went back; waiting for it to catch up could
        // keep the log far longer than kLogKept.
        const bool idle = now < used || now - used > kLogKept;
        if (!gone(it->first) || !(idle || crowded)) {
            ++it;
            continue;
        }
        // What it holds back is said before it is forgotten.
        const auto held = std::find(holding_.begin(), holding_.end(), it->second.get());
        // The pointer in holding_ has to go before the log is erased. next_due_ may stay too
        // early, which costs one say_held pass that sets it right.
        if (held != holding_.end()) {
            it->second->say_held(now, true);
            holding_.erase(held);
        }
        it = logs_.erase(it);
    }
}

common::Result<void> MultiReceiver::push(const UDPEndpoint& endpoint, std::span<const std::uint8_t> data,
                                         SystemTime now, SessionHint* hint, std::uint16_t ip_id) {
    common::Result<AlcPkt> pkt = [&] {
        FluteErrorQuiet quiet;
        return parse_alc_pkt(data);
    }();
    if (!pkt.ok()) {
        // Said through the log of the session its LCT header names, when it names one.
        auto lct = [&] {
            FluteErrorQuiet quiet;
            return parse_lct_header(data);
        }();
        {
            // The block closes the Scope before say_held_if_due, so that a log that has just begun
            // holding is already noted.
            Scope scope(*this, lct.ok() ? session_log(ReceiverEndpoint{endpoint, lct->tsi}) : unreadable_log_, now);
            session_log::error_text(kFluteErrorTarget, common::debug_quote(pkt.error().message));
        }
        say_held_if_due(now);
        return std::move(pkt).error();
    }
    return push_parsed(endpoint, *pkt, now, hint, ip_id);
}

common::Result<void> MultiReceiver::push_parsed(const UDPEndpoint& endpoint, const AlcPkt& pkt, SystemTime now,
                                                SessionHint* hint, std::uint16_t ip_id) {
    common::Result<void> result = push_to_session(endpoint, pkt, now, hint, ip_id);
    say_held_if_due(now);
    return result;
}

common::Result<void> MultiReceiver::push_to_session(const UDPEndpoint& endpoint, const AlcPkt& pkt, SystemTime now,
                                                    SessionHint* hint, std::uint16_t ip_id) {
    // Comes before the filter, so that packets of unwanted sessions also count as input and let
    // idle sessions run into their time-outs.
    clock_->advance(now);
    if (enable_tsi_filtering_ && !tsifilter_.is_valid(endpoint, pkt.lct.tsi)) {
        common::log::debug(kTarget, "skip pkt with tsi {} and endpoint {}", pkt.lct.tsi,
                           lazy([&] { return endpoint.debug(); }));
        return common::ok();
    }
    // The generation is compared before the receiver is touched, as an outdated hint may point at
    // a freed one. When it matches, hint->log is alive too, since forget_logs keeps the logs of
    // open sessions. A close packet takes the long way, which erases the session.
    if (hint && hint->receiver && hint->generation == generation_ && !pkt.lct.close_session &&
        hint->receiver->tsi() == pkt.lct.tsi && hint->receiver->endpoint() == endpoint) {
        Scope scope(*this, *hint->log, now);
        return hint->receiver->push(pkt, now, ip_id);
    }
    ReceiverEndpoint key{endpoint, pkt.lct.tsi};
    SessionLog& log = session_log(key);
    Scope scope(*this, log, now);

    if (pkt.lct.close_session) {
        session_log::info(LogKind::CloseFlag, kTarget, "Close session is set");
        auto it = sessions_.find(key);
        if (it == sessions_.end()) {
            session_log::warn(LogKind::CloseUnknown, kTarget,
                              "A session that is not allocated is about to be closed, skip the session");
            return common::ok();
        }
        auto result = it->second->push(pkt, now, ip_id);
        session_log::warn(LogKind::Removed, kTarget, "Remove closed session");
        // Taken out of the table and outdated for hints before it is destroyed, so anything its
        // destruction sets off finds the session already gone; the Scope is still open for lines
        // it logs.
        std::unique_ptr<Receiver> released = std::move(it->second);
        sessions_.erase(it);
        ++generation_;
        released.reset();
        for (const auto& [id, l] : listeners_) l->on_session_closed(key);
        return result;
    }

    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        session_log::info(LogKind::Created, kTarget, "Create FLUTE Receiver {}", key.debug());
        // A listener that looks the key up with session() gets null at this point.
        for (const auto& [id, l] : listeners_) l->on_session_open(key);
        it = sessions_.emplace(key, std::make_unique<Receiver>(endpoint, pkt.lct.tsi, writer_, config_, clock_)).first;
    }
    if (hint) *hint = SessionHint{it->second.get(), &log, generation_};
    return it->second->push(pkt, now, ip_id);
}

void MultiReceiver::cleanup(SystemTime now) {
    // Moves the input clock just as a packet does, so now must be on the packets' time scale: a
    // running wall clock would age sessions while the input is silent.
    clock_->advance(now);
    // Collected first, because erasing inside the loop over sessions_ would invalidate its
    // iterator.
    std::vector<ReceiverEndpoint> expired;
    for (const auto& [key, session] : sessions_) {
        if (session->is_expired()) expired.push_back(key);
    }
    for (const auto& key : expired) {
        Scope scope(*this, session_log(key), now);
        sessions_.erase(key);
    }
    if (!expired.empty()) ++generation_;
    for (auto& [key, session] : sessions_) {
        Scope scope(*this, session_log(key), now);
        session->cleanup(now);
    }
    say_held_if_due(now);
    forget_logs(now);
    for (const auto& key : expired) {
        for (const auto& [id, l] : listeners_) l->on_session_closed(key);
    }
}

void MultiReceiver::drop_open_objects() {
    for (auto& [key, session] : sessions_) session->drop_open_objects();
}

void MultiReceiver::restart_input() {
    for (auto& [key, session] : sessions_) session->restart_input();
}

void MultiReceiver::end_input() {
    for (auto& [key, session] : sessions_) session->end_input();
    // No time is given here, so the last one seen serves, and every count is said, due or not. The
    // sessions stay in the table.
    say_held(last_time_, true);
}

void MultiReceiver::interrupt_open_objects() {
    for (auto& [key, session] : sessions_) session->interrupt_open_objects();
    say_held(last_time_, true);
}

std::size_t MultiReceiver::nb_objects() const {
    std::size_t n = 0;
    for (const auto& [key, s] : sessions_) n += s->nb_objects();
    return n;
}

std::size_t MultiReceiver::nb_objects_error() const {
    std::size_t n = 0;
    for (const auto& [key, s] : sessions_) n += s->nb_objects_error();
    return n;
}

// With filtering disabled the entry is still stored, but push_to_session does not consult it.
void MultiReceiver::add_listen_tsi(const UDPEndpoint& endpoint, std::uint64_t tsi) {
    if (!enable_tsi_filtering_) common::log::warn(kTarget, "TSI filtering is disabled");
    common::log::info(kTarget, "Listen TSI {} for {}", tsi, lazy([&] { return endpoint.debug(); }));
    tsifilter_.add(endpoint, tsi);
}

// Closes nothing: an open session of this TSI stays in the table, and only the filtering of later
// packets changes.
void MultiReceiver::remove_listen_tsi(const UDPEndpoint& endpoint, std::uint64_t tsi) {
    tsifilter_.remove(endpoint, tsi);
}

void MultiReceiver::add_listen_all_tsi(const UDPEndpoint& endpoint) {
    common::log::info(kTarget, "Listen all TSI for {}", lazy([&] { return endpoint.debug(); }));
    if (!enable_tsi_filtering_) common::log::warn(kTarget, "TSI filtering is disabled");
    tsifilter_.add_endpoint_bypass(endpoint);
}

void MultiReceiver::remove_listen_all_tsi(const UDPEndpoint& endpoint) { tsifilter_.remove_endpoint_bypass(endpoint); }

}  // namespace flute
