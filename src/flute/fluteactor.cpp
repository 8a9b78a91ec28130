#include "src/flute/fluteactor.hpp"


#include <boost/asio/io_context.hpp>

#include "common/src/log.hpp"
#include "common/src/threadgroup.hpp"

namespace skerrow::flute {

namespace {
constexpr std::string_view kTarget = "skerrow::flute::fluteactor";
}

::flute::ReceiverConfig FluteActorConfig::default_receiver_config() {
    ::flute::ReceiverConfig c;
    c.max_object_cache_size = 26'214'400;
    c.session_timeout = std::chrono::seconds(10);
    c.object_timeout = std::chrono::seconds(3);
    c.max_objects_error = 100;
    c.object_receive_once = false;
    c.enable_fdt_expiration_check = false;
    return c;
}

FluteActor::FluteActor(const FluteActorConfig& config)
    : builder_(NIPObjectWriterBuilder::create(config.limits)),
      receiver_(std::make_unique<::flute::MultiReceiver>(builder_, config.receiver, false)) {
    receiver_->add_listener(std::make_shared<MultiReceiverObserver>(builder_));
}

FluteActor::~FluteActor() {
    // The context stops: objects and FDT instances still in progress are cut on purpose, not lost
    // (debug level).
    receiver_->end_input();
    // Dropping the receiver reports every open session as closed.
    receiver_.reset();
}

bool FluteActor::handle_message(fluteactor::Message msg) {
    return std::visit(
        [&](auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, fluteactor::MessagePacket>) {
                handle_packet(m);
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::MessagePackets>) {
                handle_packets(m.packets);
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::AddProgressiveDownload>) {
                if (m.known_session) {
                    const bool known = builder_->knows_session(m.sender.endpoint());
                    if (known) builder_->add_progressive_download(std::move(m.sender));
                    m.known_session->send(known);
                } else {
                    builder_->add_progressive_download(std::move(m.sender));
                }
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::AddListener>) {
                builder_->add_listener(std::move(m.listener), m.id);
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::RemoveListener>) {
                builder_->remove_listener(m.id);
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::InputRestarted>) {
                receiver_->restart_input();
                builder_->on_input_restarted();
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::InputEnded>) {
                // No packet will come: what is still being received is cut, and says so (its
                // file and its downloads), rather than waiting for ever.
                builder_->note_input_ended();
                receiver_->interrupt_open_objects();
                builder_->on_input_ended();
                return false;
            } else if constexpr (std::is_same_v<T, fluteactor::Sync>) {
                m.done.send(true);
                return false;
            } else {
                return true;
            }
        },
        msg);
}

void FluteActor::handle_packets(std::vector<fluteactor::MessagePacket>& packets) {
    for (auto& p : packets) handle_packet(p);
}

void FluteActor::handle_packet(fluteactor::MessagePacket& m) {
    ::flute::MultiReceiver::SessionHint* hint = nullptr;
    if (m.route != 0 && m.route <= fluteactor::MessagePacket::kMaxRoutes) {
        if (m.route >= hints_.size()) hints_.resize(m.route + 1);
        hint = &hints_[m.route];
    }
    common::Result<void> res = common::ok();
    if (m.parsed) {
        m.parsed->data = m.payload;
        res = receiver_->push_parsed(m.endpoint, *m.parsed, m.time, hint, m.ip_id);
    } else {
        res = receiver_->push(m.endpoint, m.payload, m.time, hint, m.ip_id);
    }
    if (m.time < last_cleanup_) {
        last_cleanup_ = m.time;
    } else if (std::chrono::duration_cast<std::chrono::seconds>(m.time - last_cleanup_).count() > 1) {
        receiver_->cleanup(m.time);
        last_cleanup_ = m.time;
    }
    (void)res;  // the library logs its own errors
}

FluteActorHandle FluteActorHandle::create(const FluteActorConfig& config) {
    auto [tx, rx] = common::make_queue<fluteactor::Message>(config.queue_size);
    auto st = std::make_shared<Shared>();
    st->packet_room = config.queue_size;
    common::spawn_detached([rx = std::move(rx), st, config]() mutable {
        {
            // The actor's own single-threaded runtime: everything of reception runs here.
            boost::asio::io_context io(1);
            FluteActor actor(config);
            while (auto m = rx.recv()) {
                auto* b = std::get_if<fluteactor::MessagePackets>(&*m);
                if (b) st->queued_packets.fetch_sub(b->packets.size(), std::memory_order_relaxed);
                std::vector<fluteactor::MessagePacket> handled;
                {
                    // The managers' notices of a batch of packets reach each of them in one
                    // hand-over, not one per notice.
                    common::BatchedWakeups batch;
                    if (b) {
                        handled = std::move(b->packets);
                        actor.handle_packets(handled);
                    } else if (actor.handle_message(std::move(*m))) {
                        break;
                    }
                }
                if (!handled.empty()) {
                    std::lock_guard lk(st->spare_mu);
                    for (auto& p : handled) {
                        if (st->spare.size() >= kMaxSparePayloads) break;
                        p.payload.clear();
                        st->spare.push_back(std::move(p.payload));
                    }
                }
                io.poll();
            }
            // Refuse further messages before the sessions are reported closed.
            rx.close();
        }
        rx = common::Receiver<fluteactor::Message>();
        common::log::debug(kTarget, "FLUTE actor ended");
        {
            std::lock_guard lk(st->mu);
            st->finished = true;
        }
        st->cv.notify_all();
    });
    return FluteActorHandle(std::move(tx), std::move(st));
}

void FluteActorHandle::push(const ::flute::UDPEndpoint& endpoint, std::vector<std::uint8_t> payload,
                            SystemTime time) const {
    tx_.try_post(fluteactor::MessagePacket{endpoint, std::move(payload), time});
}

void FluteActorHandle::push_batch(PacketBatch& batch) const {
    const std::size_t n = batch.size();
    if (n == 0) return;
    if (state_->queued_packets.load(std::memory_order_relaxed) + n <= state_->packet_room) {
        state_->queued_packets.fetch_add(n, std::memory_order_relaxed);
        if (!tx_.try_post(fluteactor::MessagePackets{std::move(batch)})) {
            state_->queued_packets.fetch_sub(n, std::memory_order_relaxed);
        }
    }
    batch.clear();
}

void FluteActorHandle::take_spare_payloads(std::vector<std::vector<std::uint8_t>>& out) const {
    std::lock_guard lk(state_->spare_mu);
    if (out.empty()) {
        out.swap(state_->spare);
    } else {
        for (auto& b : state_->spare) out.push_back(std::move(b));
        state_->spare.clear();
    }
}

std::uint64_t FluteActorHandle::add_listener(std::shared_ptr<FLUTEListener> listener) const {
    const std::uint64_t id = next_id();
    if (listener) tx_.post_over(fluteactor::AddListener{std::move(listener), id});
    return id;
}

void FluteActorHandle::remove_listener(std::uint64_t id) const { tx_.post_over(fluteactor::RemoveListener{id}); }

void FluteActorHandle::input_restarted() const { tx_.try_post(fluteactor::InputRestarted{}); }

void FluteActorHandle::input_ended() const { tx_.post_over(fluteactor::InputEnded{}); }

bool FluteActorHandle::add_progressive_download(ProgressiveDownloadSender sender) const {
    return tx_.post(fluteactor::AddProgressiveDownload{std::move(sender)});
}

boost::asio::awaitable<std::optional<bool>> FluteActorHandle::add_download_of_known_session(
    ProgressiveDownloadSender sender) const {
    auto [tx, rx] = common::oneshot<bool>();
    if (!tx_.post(fluteactor::AddProgressiveDownload{std::move(sender), std::move(tx)})) co_return std::nullopt;
    co_return co_await rx.async_recv();
}

boost::asio::awaitable<bool> FluteActorHandle::sync() const {
    auto [tx, rx] = common::oneshot<bool>();
    if (!tx_.post(fluteactor::Sync{std::move(tx)})) co_return false;
    co_return (co_await rx.async_recv()).value_or(false);
}

boost::asio::awaitable<http::Response> FluteActorHandle::download(EndpointAddress endpoint,
                                                                  std::string content_location) const {
    auto [stream, sender] = ProgressiveDownloadStream::create(std::move(endpoint), std::move(content_location));
    // A refused registration drops the sender: the stream then answers 404.
    add_progressive_download(std::move(sender));
    http::Response res = co_await ProgressiveDownloadStream::stream(std::move(stream));
    co_return res;
}

void FluteActorHandle::stop() const { tx_.post_over(fluteactor::Stop{}); }

bool FluteActorHandle::wait_finished(std::chrono::milliseconds timeout) const {
    std::unique_lock lk(state_->mu);
    return state_->cv.wait_for(lk, timeout, [&] { return state_->finished.load(); });
}

}  // namespace skerrow::flute
