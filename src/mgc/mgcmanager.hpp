// The MGC manager of one analysis context: a task that owns the context's NipTree and handles one
// Message at a time, reached through the cheap copyable handle `MGCManager`. The task is a thread
// of its own blocking on its queue: its handles live on in other threads (the FLUTE actor keeps
// one in its listener), so the task must not depend on an executor that may be gone by then.
//  - As the context's FLUTE listener (`flute_listener()`, registered by `create`) it posts the
//    received gateway configurations and SDP files and the opening and closing of sessions.
//  - Tree listeners come and go by id: `add_listener` takes the next id from the handle's shared
//    counter (first 0) and posts the registration; `remove_listener` posts its removal.
//  - `get_nip_tree` waits for room in the queue and for the reply (no time limit).
// Every other post is made without waiting and is dropped silently when the queue of 5000 is full
// or the task has ended, so a slow tree never holds up FLUTE reception.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "common/src/actor.hpp"
#include "common/src/result.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "src/flute/fluteactor.hpp"
#include "src/flute/flutelistener.hpp"
#include "src/flute/sdpinfo.hpp"
#include "src/mgc/niptree.hpp"
#include "src/mgc/niptreenode.hpp"

namespace skerrow::mgc {

inline constexpr std::size_t kMgcQueueSize = 5000;

// The reasons `get_nip_tree` gives when the task does not answer.
inline constexpr std::string_view kSendError = "MGC manager: channel closed (request not sent)";
inline constexpr std::string_view kRecvError = "MGC manager: channel closed (no reply)";

namespace mgcmanager {
struct Mgc {
    EndpointAddress endpoint;
    std::shared_ptr<const signalling::dvbnip::MulticastGatewayConfiguration> mgc;
};
struct Sdp {
    EndpointAddress endpoint;
    std::string content_location;
    std::shared_ptr<const flute::SDPInfo> sdp;
};
struct EndpointRemoved {
    EndpointAddress endpoint;
};
struct EndpointCreated {
    EndpointAddress endpoint;
};
struct AddListener {
    std::shared_ptr<NipTreeListener> listener;
    std::uint64_t id = 0;
};
struct RemoveListener {
    std::uint64_t id = 0;
};
struct GetTree {
    common::OneShotSender<NipTreeVec> reply;
};
struct Stop {};
using Message = std::variant<Mgc, Sdp, EndpointRemoved, EndpointCreated, AddListener, RemoveListener, GetTree, Stop>;
}  // namespace mgcmanager

// The task's state; usable directly (tests drive it message by message).
class MGCManagerActor {
public:
    // True when the message asks the task to end.
    bool handle_message(mgcmanager::Message msg);
    NipTree& tree() { return tree_; }

private:
    NipTree tree_;
};

class MGCManager {
public:
    // Makes the queue, starts the task and registers the handle's FLUTE listener with the FLUTE
    // actor. The executor is not used (the task has its own thread).
    static MGCManager create(const flute::FluteActorHandle& flute, const boost::asio::any_io_executor& executor);
    // The queue and task without a FLUTE actor (the caller feeds the FLUTE listener itself).
    static MGCManager create(const boost::asio::any_io_executor& executor);

    std::uint64_t add_listener(std::shared_ptr<NipTreeListener> listener) const;
    // A component that is itself a NipTreeListener is registered as a copy; one that offers a
    // listener side (`nip_tree_listener()`) registers that; any other (a stand-in of a subsystem
    // not built yet) only takes an id.
    template <class C>
        requires(!std::convertible_to<C, std::shared_ptr<NipTreeListener>>)
    std::uint64_t add_listener(const C& component) const {
        if constexpr (std::derived_from<C, NipTreeListener>) {
            return add_listener(std::shared_ptr<NipTreeListener>(std::make_shared<C>(component)));
        } else if constexpr (requires { component.nip_tree_listener(); }) {
            return add_listener(component.nip_tree_listener());
        } else {
            return next_id();
        }
    }
    void remove_listener(std::uint64_t id) const;
    void stop() const;

    // The whole tree, or IoError{Other, kSendError / kRecvError}.
    boost::asio::awaitable<common::Result<NipTreeVec>> get_nip_tree() const;
    // The same, blocking the calling thread (not for the task's own executor).
    common::Result<NipTreeVec> get_nip_tree_blocking() const;

    // The listener the FLUTE actor calls; holds a copy of this handle.
    std::shared_ptr<flute::FLUTEListener> flute_listener() const;

    bool is_running() const { return !shared_->finished.load(); }

    // Posts without waiting; false when dropped (queue full or task ended).
    bool try_post(mgcmanager::Message msg) const { return tx_.try_post(std::move(msg)); }

private:
    struct Shared {
        std::atomic<std::uint64_t> counter{0};
        std::atomic<bool> finished{false};
    };
    MGCManager(common::Sender<mgcmanager::Message> tx, std::shared_ptr<Shared> shared)
        : tx_(std::move(tx)), shared_(std::move(shared)) {}
    std::uint64_t next_id() const { return shared_->counter.fetch_add(1); }

    mutable common::Sender<mgcmanager::Message> tx_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace skerrow::mgc
