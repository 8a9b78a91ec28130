#include "src/core/state.hpp"

#include <chrono>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/src/log.hpp"

namespace skerrow::core {
namespace {
constexpr std::string_view kTarget = "skerrow::core::state";
constexpr std::chrono::milliseconds kThreadsGrace{10'000};
}  // namespace

State::State() : s_(std::make_shared<Shared>()) {}

ContextID State::start_cxt(const boost::asio::any_io_executor& executor, std::string name, const Config& config,
                           const ContextParams& params) const {
    const ContextID id = s_->counter.fetch_add(1, std::memory_order_relaxed);
    std::optional<Context> created;
    {
        common::ThreadGroup::Scope scope(s_->threads);
        created.emplace(Context::create(executor, id, std::move(name), config, params));
    }
    Context c = std::move(*created);
    std::unique_lock lk(s_->mu);
    s_->contexts.insert_or_assign(id, std::move(c));
    return id;
}

std::optional<Context> State::ctx(ContextID id) const {
    std::shared_lock lk(s_->mu);
    auto it = s_->contexts.find(id);
    if (it == s_->contexts.end()) return std::nullopt;
    return it->second;
}

std::map<ContextID, Context> State::all_ctx() const {
    std::shared_lock lk(s_->mu);
    return s_->contexts;
}

void State::stop_ctx(ContextID id) const {
    std::optional<Context> removed;
    {
        std::unique_lock lk(s_->mu);
        auto it = s_->contexts.find(id);
        if (it == s_->contexts.end()) return;
        removed.emplace(std::move(it->second));
        s_->contexts.erase(it);
    }
    // Stopped and dropped outside the lock: once removed no lookup reaches the context, and
    // lookups of the others need not wait for its stop messages or for the code that the last
    // handle of a queue may run as it closes it.
    removed->stop();
}

void State::stop_all() const { s_->stop_all(); }

void State::Shared::stop_all() {
    {
        std::map<ContextID, Context> removed;
        {
            std::unique_lock lk(mu);
            removed.swap(contexts);
        }
        for (auto& [id, c] : removed) c.stop();
    }
    // Every handle is dropped: the queues close and the threads end on their own.
    if (!threads->wait_idle(kThreadsGrace)) {
        common::log::warn(kTarget, "{} component threads still running after {} s", threads->running(),
                          std::chrono::duration_cast<std::chrono::seconds>(kThreadsGrace).count());
    }
}

State::Shared::~Shared() { stop_all(); }

}  // namespace skerrow::core
