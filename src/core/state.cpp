#include "src/core/state.hpp"

#include <mutex>
#include <utility>

namespace skerrow::core {

State::State() : s_(std::make_shared<Shared>()) {}

ContextID State::start_cxt(const boost::asio::any_io_executor& executor, std::string name, const Config& config,
                           const ContextParams& params) const {
    const ContextID id = s_->counter.fetch_add(1, std::memory_order_relaxed);
    Context c = Context::create(executor, id, std::move(name), config, params);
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
        it->second.stop();
        removed.emplace(std::move(it->second));
        s_->contexts.erase(it);
    }
    // Dropped outside the lock: the last handle of a queue closes it, which may run code.
}

void State::stop_all() const {
    std::map<ContextID, Context> removed;
    {
        std::unique_lock lk(s_->mu);
        removed.swap(s_->contexts);
        for (auto& [id, c] : removed) c.stop();
    }
}

}  // namespace skerrow::core
