// State: the registry of running analysis contexts. Copies share one registry. The lock is held
// only to copy handles or to insert and remove; never across an await or a send.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "common/src/threadgroup.hpp"
#include "src/core/context.hpp"

namespace skerrow::core {

class State {
public:
    State();

    // Takes the next number, builds the context outside the lock, then registers it. The
    // parameters must have passed make_params (and a TS bitrate check_ts_bitrate).
    ContextID start_cxt(const boost::asio::any_io_executor& executor, std::string name, const Config& config,
                        const ContextParams& params) const;
    // A copy of the context's handles, or nothing.
    std::optional<Context> ctx(ContextID id) const;
    // A copy of the whole registry, in ascending context number.
    std::map<ContextID, Context> all_ctx() const;
    // Removes the context, then stops it outside the lock (never waiting); an unknown number
    // does nothing.
    void stop_ctx(ContextID id) const;
    // Removes and stops every context, then waits (a few seconds at most) for their threads to
    // end, so that leaving the process right after finds none still running.
    void stop_all() const;

private:
    struct Shared {
        Shared() = default;
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        // The last copy gone: the same as stop_all.
        ~Shared();
        void stop_all();

        mutable std::shared_mutex mu;
        std::map<ContextID, Context> contexts;
        std::atomic<ContextID> counter{0};
        // The component threads of every context this registry started.
        std::shared_ptr<common::ThreadGroup> threads = std::make_shared<common::ThreadGroup>();
    };
    std::shared_ptr<Shared> s_;
};

}  // namespace skerrow::core
