#include "src/receiver/packetreceiver.hpp"

#include <bit>
#include <mutex>
#include <utility>

#include "common/src/log.hpp"
#include "common/src/threadgroup.hpp"
#include "flute/src/tools/error.hpp"
#include "src/receiver/ipv4header.hpp"
#include "src/receiver/pcapfilepacketgenerator.hpp"
#include "src/receiver/qstreampacketgenerator.hpp"
#include "src/receiver/ts/tsfilegenerator.hpp"

namespace skerrow::receiver {

namespace {
constexpr std::string_view kTarget = "skerrow::receiver::packetreceiver";
}

common::Result<std::unique_ptr<PacketGenerator>> make_packet_generator(const Config& config, Clock& clock,
                                                                       const std::atomic<bool>* stop) {
    using R = common::Result<std::unique_ptr<PacketGenerator>>;
    return std::visit(
        [&](const auto& in) -> R {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, Device>) {
                return common::IoError(common::IoErrorKind::InvalidInput, "Live capture is not enabled");
            } else if constexpr (std::is_same_v<T, PCAPFile>) {
                auto g = PCAPFilePacketGenerator::create(in.path.string(), config.enable_loop, clock);
                if (!g) return std::move(g).error();
                return std::unique_ptr<PacketGenerator>(std::move(g).value());
            } else if constexpr (std::is_same_v<T, TSFile>) {
                auto g = ts::TSFileGenerator::create(in.path.string(), in.bitrate, config.enable_loop, clock);
                if (!g) return std::move(g).error();
                return std::unique_ptr<PacketGenerator>(std::move(g).value());
            } else {
                QStreamPacketGenerator::Options options;
                options.cancel = stop;
                auto g = QStreamPacketGenerator::create(in.uri, clock, options);
                if (!g) return std::move(g).error();
                return std::unique_ptr<PacketGenerator>(std::move(g).value());
            }
        },
        config.input);
}

PacketReceiverActor::PacketReceiverActor(std::unique_ptr<PacketGenerator> source, std::shared_ptr<PacketSink> sink,
                                         std::shared_ptr<PacketReceiverShared> shared, Clock& clock)
    : source_(std::move(source)),
      sink_(std::move(sink)),
      shared_(std::move(shared)),
      clock_(&clock),
      last_copy_(clock.now()) {}

common::Result<PacketReceiverActor> PacketReceiverActor::create(const Config& config, std::shared_ptr<PacketSink> sink,
                                                                std::shared_ptr<PacketReceiverShared> shared,
                                                                Clock& clock) {
    auto source = make_packet_generator(config, clock, &shared->stop);
    if (!source) return std::move(source).error();
    return PacketReceiverActor(std::move(source).value(), std::move(sink), std::move(shared), clock);
}

PacketReaderInfo PacketReceiverActor::stats() const {
    PacketReaderInfo info = source_->get_stat();
    info.alc_parse_errors = alc_errors_total_;
    info.first_packet_time = first_packet_time_;
    return info;
}

void PacketReceiverActor::publish_stats() {
    PacketReaderInfo info = stats();
    std::unique_lock lock(shared_->mu);
    shared_->info = std::move(info);
}

void PacketReceiverActor::count_alc_error(const std::array<std::uint8_t, 4>& destination, std::uint16_t port,
                                          std::string_view reason, SystemTime time) {
    ++alc_errors_total_;
    const auto key = std::make_pair(destination, port);
    auto it = alc_errors_.find(key);
    if (it == alc_errors_.end()) {
        if (alc_errors_.size() >= kMaxAlcErrorEndpoints) return;
        it = alc_errors_.emplace(key, AlcErrors{}).first;
    }
    AlcErrors& e = it->second;
    ++e.total;
    ++e.since_report;
    if (e.last_report && time >= *e.last_report && time - *e.last_report < kAlcErrorLogInterval) {
        if (e.since_report == 1) {
            e.reason.assign(reason);
            const SystemTime due = *e.last_report + kAlcErrorLogInterval;
            if (!alc_errors_due_ || due < *alc_errors_due_) alc_errors_due_ = due;
        }
        return;
    }
    report_alc_errors(destination, port, e, reason, time);
}

void PacketReceiverActor::report_alc_errors(const std::array<std::uint8_t, 4>& destination, std::uint16_t port,
                                            AlcErrors& e, std::string_view reason, SystemTime time) {
    common::log::warn(kTarget, "{} UDP packet(s) to {}:{} are not ALC packets ({}), {} in all", e.since_report,
                      dotted(destination), port, reason, e.total);
    e.since_report = 0;
    e.last_report = time;
    e.reason.clear();
}

void PacketReceiverActor::report_held_alc_errors(SystemTime time, bool all) {
    alc_errors_due_.reset();
    for (auto& [key, e] : alc_errors_) {
        if (e.since_report == 0) continue;
        const bool due = all || !e.last_report || time < *e.last_report || time - *e.last_report >= kAlcErrorLogInterval;
        if (due) {
            const std::string reason = std::move(e.reason);
            report_alc_errors(key.first, key.second, e, reason, time);
            continue;
        }
        const SystemTime next = *e.last_report + kAlcErrorLogInterval;
        if (!alc_errors_due_ || next < *alc_errors_due_) alc_errors_due_ = next;
    }
}

void PacketReceiverActor::run() {
    bool reset = false;
    auto end_with_error = [&](const std::string& reason) {
        // The thread is gone: say so, and why, rather than leave the last copy's "Running".
        PacketReaderInfo info = stats();
        std::unique_lock lock(shared_->mu);
        shared_->info = std::move(info);
        shared_->info.status = PackerReaderStatus::Error;
        if (!shared_->info.error) shared_->info.error = reason;
    };
    // The source's own status from the start, not the record's initial "Stopped".
    publish_stats();
    // Whatever the sink gathered goes on when the loop ends, however it ends.
    struct FlushAtEnd {
        PacketSink& sink;
        ~FlushAtEnd() { sink.flush(); }
    } flush_at_end{*sink_};
    // However the loop ends, no count of datagrams that are not ALC stays unsaid.
    struct ReportAtEnd {
        PacketReceiverActor& actor;
        ~ReportAtEnd() { actor.say_held_lines(actor.last_packet_time_, true); }
    } report_at_end{*this};
    for (;;) {
        if (shared_->stop.load(std::memory_order_acquire)) return;
        if (reset) {
            if (auto r = source_->reset(); !r) {
                common::log::error(kTarget, "Failed to reset capture: {}", r.error().message);
                end_with_error("Failed to reset capture: " + r.error().message);
                return;
            }
        }
        const SystemTime now = clock_->now();
        if (now - last_copy_ > std::chrono::seconds(1) || now < last_copy_) {
            publish_stats();
            last_copy_ = now;
        }
        auto next = source_->next_packet();
        if (!next) {
            switch (next.error().kind) {
                // The source pauses (end of a pass, nothing due yet): what is gathered goes on.
                case common::IoErrorKind::ConnectionReset:
                    sink_->flush();
                    reset = true;
                    sink_->input_restarted();
                    continue;
                case common::IoErrorKind::TimedOut: sink_->idle(); reset = false; continue;
                case common::IoErrorKind::UnexpectedEof:
                    say_held_lines(last_packet_time_, true);
                    publish_stats();
                    sink_->flush();
                    sink_->input_ended();
                    return;
                default:
                    common::log::error(kTarget, "Failed to read packet: {}", next.error().message);
                    end_with_error("Failed to read packet: " + next.error().message);
                    return;
            }
        }
        reset = false;
        route(*next);
    }
}

void PacketReceiverActor::route(const Packet& packet) {
    route_frame(packet);
    // A count held back is said once due, whatever the frames that follow carry.
    const bool back = packet.time < last_packet_time_;
    if (alc_errors_due_ && (packet.time >= *alc_errors_due_ || back)) report_held_alc_errors(packet.time, false);
    if (naci_log_.held() > 0) naci_log_.say_held_at(packet.time.time_since_epoch(), back);
    last_packet_time_ = packet.time;
}

void PacketReceiverActor::say_held_lines(SystemTime time, bool all) {
    if (alc_errors_due_) report_held_alc_errors(time, all);
    naci_log_.say_held_at(time.time_since_epoch(), all);
}

void PacketReceiverActor::route_frame(const Packet& packet) {
    if (!first_packet_time_) first_packet_time_ = packet.time;
    const auto stripped = strip_udp(packet.data, packet.link);
    if (!stripped.udp) {
        if (stripped.error == StripError::NotIpv4) {
            common::log::debug(kTarget, "Not an IPv4 Packet");
        } else {
            common::log::debug(kTarget, " not a UDP packet");
        }
        return;
    }
    const UdpDatagram& udp = *stripped.udp;
    common::Result<::flute::AlcPkt> alc = [&] {
        // Other traffic may share a routed port: its failures are counted here, not logged each.
        ::flute::FluteErrorQuiet quiet;
        return ::flute::parse_alc_pkt(udp.payload);
    }();
    if (!alc) {
        common::log::debug(kTarget, " not a ALC packet");
        count_alc_error(udp.destination, udp.destination_port, alc.error().message, packet.time);
        return;
    }
    const std::uint64_t tsi = alc->lct.tsi;
    Route& r = route_of(udp, tsi);
    if (r.naci) {
        if (auto naci = flute::Naci::create(*alc, {&naci_log_, packet.time.time_since_epoch()})) {
            sink_->push_naci(packet.time, r.endpoint, *naci, udp.payload.size(), alc->lct.toi);
        }
    } else {
        sink_->push_session_alc(r.udp, *alc, packet.time, r.number, udp.identification);
    }
    sink_->push_session_bitrate(r.endpoint, packet.data.size(), packet.time, r.note);
}

PacketReceiverActor::Route& PacketReceiverActor::route_of(const UdpDatagram& udp, std::uint64_t tsi) {
    const bool announcement = udp.destination == kAnnouncementGroup && udp.destination_port == kAnnouncementPort;
    const auto u32 = [](const std::array<std::uint8_t, 4>& a) {
        return std::uint32_t(a[0]) << 24 | std::uint32_t(a[1]) << 16 | std::uint32_t(a[2]) << 8 | a[3];
    };
    // The announcement channel's sessions are told apart by their sender as well.
    const bool with_source = announcement && (tsi == 0 || tsi == 1) && u32(udp.source) != 0;
    const RouteKey key{with_source ? u32(udp.source) : 0, u32(udp.destination), udp.destination_port, tsi};
    const auto find_slot = [this](const RouteKey& k) -> RouteSlot& {
        const std::size_t mask = route_slots_.size() - 1;
        for (std::size_t i = RouteKeyHash{}(k) & mask;; i = (i + 1) & mask) {
            RouteSlot& slot = route_slots_[i];
            if (slot.index == 0 || slot.key == k) return slot;
        }
    };
    if (!route_slots_.empty()) {
        if (const RouteSlot& slot = find_slot(key); slot.index != 0) return *routes_[slot.index - 1];
    }
    if (routes_.size() >= kMaxRoutes) {
        routes_.clear();
        route_slots_.clear();
    }
    if (route_slots_.size() < 2 * (routes_.size() + 1)) {
        // Grown (or made) at twice the size, the routes filed again.
        std::vector<RouteSlot> old = std::exchange(route_slots_, std::vector<RouteSlot>(std::max<std::size_t>(
                                                                     64, std::bit_ceil(4 * (routes_.size() + 1)))));
        for (const RouteSlot& slot : old) {
            if (slot.index != 0) find_slot(slot.key) = slot;
        }
    }
    Route r;
    if (with_source) r.endpoint.network_source_address = dotted(udp.source);
    r.endpoint.network_destination_group_address = dotted(udp.destination);
    r.endpoint.transport_destination_port = udp.destination_port;
    r.endpoint.media_transport_session_identifier = tsi;
    r.naci = announcement && tsi == 1;
    r.number = static_cast<std::uint32_t>(routes_.size() + 1);
    r.udp = ::flute::UDPEndpoint(r.endpoint.network_source_address, r.endpoint.network_destination_group_address,
                                 r.endpoint.transport_destination_port);
    routes_.push_back(std::make_unique<Route>(std::move(r)));
    find_slot(key) = RouteSlot{key, static_cast<std::uint32_t>(routes_.size())};
    return *routes_.back();
}

PacketReceiver PacketReceiver::create(const Config& config, std::shared_ptr<PacketSink> sink) {
    auto shared = std::make_shared<PacketReceiverShared>();
    // A stream box is connecting until it answers; a file opens at once.
    if (std::holds_alternative<QStream>(config.input)) shared->info.status = PackerReaderStatus::Connecting;
    auto body = [config, sink = std::move(sink), shared]() mutable {
        {
            auto actor = PacketReceiverActor::create(config, std::move(sink), shared);
            if (!actor && shared->stop.load()) {
                // Removed before its input was open: nothing failed.
                std::unique_lock lock(shared->mu);
                shared->info.status = PackerReaderStatus::Stopped;
            } else if (!actor) {
                common::log::error(kTarget, "Failed to create PacketReceiverActor: {}", actor.error().message);
                std::unique_lock lock(shared->mu);
                shared->info.status = PackerReaderStatus::Error;
                shared->info.error = actor.error().message;
            } else {
                actor->run();
            }
        }
        shared->finished.store(true);
    };
    try {
        common::spawn_detached(std::move(body));
    } catch (const std::system_error& e) {
        common::log::error(kTarget, "Failed to start the packet receiver thread: {}", e.what());
        std::unique_lock lock(shared->mu);
        shared->info.status = PackerReaderStatus::Error;
        shared->info.error = std::string("Failed to start the packet receiver thread: ") + e.what();
        shared->finished.store(true);
    }
    return PacketReceiver(shared);
}

PacketReceiver::PacketReceiver() : shared_(std::make_shared<PacketReceiverShared>()) { shared_->finished = true; }

PacketReaderInfo PacketReceiver::get_stats() const {
    std::shared_lock lock(shared_->mu);
    return shared_->info;
}

void PacketReceiver::stop() const { shared_->stop.store(true, std::memory_order_release); }

}  // namespace skerrow::receiver
