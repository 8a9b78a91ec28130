#include "src/core/context.hpp"

#include "src/bitrate/bitratebatcher.hpp"

#include <utility>

namespace skerrow::core {

Context Context::create(const boost::asio::any_io_executor& executor, ContextID id, std::string name,
                        const Config& config, const ContextParams& params) {
    // 1. FLUTE actor, on a thread of its own.
    FluteActorHandle flute = FluteActorHandle::create();
    // 2. MGC manager (keeps the NIP tree); registers itself with the FLUTE actor.
    MGCManager mgc = MGCManager::create(flute, executor);
    // 3. Carousels manager; listens to the NIP tree and to the FLUTE actor.
    CarouselsManager carousels = CarouselsManager::create(executor, params.storage_duration);
    mgc.add_listener(carousels);
    flute.add_listener(carousels);
    // 4. CMAF manager; registers itself with the FLUTE actor.
    CMAFManager cmaf = CMAFManager::create(executor, carousels, flute, params.storage_duration);
    // 5. Bitrate actor; listens to the NIP tree.
    BitrateActorHandle bitrate = BitrateActorHandle::create(executor, params.average_time_window,
                                                            params.sampling_interval, params.storage_duration);
    mgc.add_listener(bitrate);
    // 6. Packet receiver last, so packets flow only once every listener above is posted.
    PacketReceiver receiver = PacketReceiver::create(config, bitrate, flute, carousels);
    // 7. Description.
    auto info = std::make_shared<const ContextInfo>(make_context_info(id, std::move(name), config, params));
    return Context(std::move(receiver), std::move(bitrate), std::move(mgc), std::move(carousels), std::move(flute),
                   std::move(cmaf), std::move(info));
}

void Context::stop() const {
    packet_receiver.stop();
    mgc.stop();
    flute.stop();
    carousels.stop();
    bitrate.stop();
    ended_->end();
}

std::uint64_t ContextEnd::on_end(Callback f) {
    std::unique_lock lk(mu_);
    const std::uint64_t id = next_id_++;
    if (ended_) {
        lk.unlock();
        f();
        return id;
    }
    callbacks_.emplace(id, std::move(f));
    return id;
}

void ContextEnd::forget(std::uint64_t id) {
    std::lock_guard lk(mu_);
    callbacks_.erase(id);
}

void ContextEnd::end() {
    std::map<std::uint64_t, Callback> callbacks;
    {
        std::lock_guard lk(mu_);
        if (ended_) return;
        ended_ = true;
        callbacks.swap(callbacks_);
    }
    for (auto& [id, f] : callbacks) f();
}

}  // namespace skerrow::core
