// Context: the set of handles of one analysis pipeline. Copies are cheap and drive the same
// components; only State creates contexts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "src/core/components.hpp"
#include "src/core/contextinfo.hpp"

namespace skerrow::core {

// Tells what serves a context from outside its pipeline (its websocket connections) that the
// context was stopped. Callbacks run on the thread that stops the context, outside the lock;
// they must only hand the news on (post, flag), never wait.
class ContextEnd {
public:
    using Callback = std::function<void()>;
    // Registers `f`; called at once when the context has stopped already. The id forgets it.
    std::uint64_t on_end(Callback f);
    void forget(std::uint64_t id);
    // Calls every callback once; later calls do nothing.
    void end();

private:
    std::mutex mu_;
    bool ended_ = false;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, Callback> callbacks_;
};

class Context {
public:
    // Builds and wires the components in their order (FLUTE actor, MGC manager, carousels
    // manager, CMAF manager, bitrate actor, packet receiver); the coroutine actors run on
    // `executor`. Reports no failure of its own: an input that cannot be opened is the receive
    // thread's to report.
    static Context create(const boost::asio::any_io_executor& executor, ContextID id, std::string name,
                          const Config& config, const ContextParams& params);

    // Posts the stop messages (packet receiver, MGC manager, FLUTE actor, carousels manager,
    // bitrate actor), tells `ended`, and returns at once. The CMAF manager ends when its queue closes.
    void stop() const;

    const ContextInfo& info() const { return *info_; }
    // Shared by every copy of the context.
    const std::shared_ptr<ContextEnd>& ended() const { return ended_; }

    PacketReceiver packet_receiver;
    BitrateActorHandle bitrate;
    MGCManager mgc;
    CarouselsManager carousels;
    FluteActorHandle flute;
    CMAFManager cmaf;

private:
    Context(PacketReceiver receiver, BitrateActorHandle bitrate_actor, MGCManager mgc_manager,
            CarouselsManager carousels_manager, FluteActorHandle flute_actor, CMAFManager cmaf_manager,
            std::shared_ptr<const ContextInfo> info)
        : packet_receiver(std::move(receiver)),
          bitrate(std::move(bitrate_actor)),
          mgc(std::move(mgc_manager)),
          carousels(std::move(carousels_manager)),
          flute(std::move(flute_actor)),
          cmaf(std::move(cmaf_manager)),
          info_(std::move(info)) {}

    std::shared_ptr<const ContextInfo> info_;
    std::shared_ptr<ContextEnd> ended_ = std::make_shared<ContextEnd>();
};

}  // namespace skerrow::core
