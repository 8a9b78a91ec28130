// The component handles of one analysis context, in the order a context builds them: FLUTE
// actor, MGC manager, carousels manager, CMAF manager, bitrate actor, packet receiver.
//
// Until the subsystem that owns a component lands, its slot holds a stand-in defined here: a
// handle that accepts every call a real handle offers and drops it. A stand-in answers nothing:
// it keeps no state, never replies to a query, and registers no listener. A route that needs a
// missing component therefore answers as for an actor that does not answer.
//
// Replacing a stand-in: the owning subsystem defines its real handle in its own folder (for
// example src/flute/fluteactor.hpp), then the alias below is pointed at it and its stand-in
// class deleted; context.cpp builds the slots through the factories named here
// (`FluteActorHandle::create()`, `MGCManager::create(flute, executor)`, ...).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "src/bitrate/bitrateactor.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/mgc/mgcmanager.hpp"
#include "src/receiver/packetreceiver.hpp"

namespace skerrow::core {

// The FLUTE actor (src/flute/).
using FluteActorHandle = skerrow::flute::FluteActorHandle;
// The carousels manager (src/carousels/).
using CarouselsManager = skerrow::carousels::CarouselsManager;

namespace standin {

// What every stand-in handle has: calls that post are accepted and dropped; listener
// registrations get an id from the handle's counter (as a real handle would) and are dropped.
class Handle {
public:
    Handle() : counter_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

    template <class... A>
    std::uint64_t add_listener(A&&...) const {
        return counter_->fetch_add(1, std::memory_order_relaxed);
    }
    template <class... A>
    void remove_listener(A&&...) const {}
    void stop() const {}
    // Always false: nobody is there to take a message.
    bool is_running() const { return false; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> counter_;
};

class CMAFManager : public Handle {
public:
    static CMAFManager create(const boost::asio::any_io_executor&, const CarouselsManager&, const FluteActorHandle&,
                              std::chrono::nanoseconds /*storage*/) {
        return {};
    }
};

}  // namespace standin

// The slots. Each alias moves to the real handle when its subsystem lands.
using MGCManager = skerrow::mgc::MGCManager;
using CMAFManager = standin::CMAFManager;
using BitrateActorHandle = skerrow::bitrate::BitrateActorHandle;
using PacketReceiver = receiver::PacketReceiver;

// The input configuration, as the packet input defines it.
using Config = receiver::Config;
using ConfigInput = receiver::ConfigInput;
using Device = receiver::Device;
using PCAPFile = receiver::PCAPFile;
using TSFile = receiver::TSFile;
using QStream = receiver::QStream;

}  // namespace skerrow::core
