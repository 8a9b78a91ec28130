#include "raptor/src/buffers.hpp"

#include <algorithm>
#include <utility>

namespace raptor {
namespace {

constexpr size_t kMaxBuffers = 4;
constexpr size_t kMaxBytes = size_t(32) << 20;

struct Pool {
    std::vector<std::vector<uint8_t>> free;
    ~Pool();
};
thread_local Pool t_pool;
thread_local bool t_pool_gone = false;  // buffers given back at thread exit are just freed
Pool::~Pool() { t_pool_gone = true; }

}  // namespace

std::vector<uint8_t> take_buffer(size_t n) {
    if (!t_pool_gone) {
        // The smallest kept buffer that holds n bytes.
        auto best = t_pool.free.end();
        for (auto it = t_pool.free.begin(); it != t_pool.free.end(); ++it) {
            if (it->capacity() >= n && (best == t_pool.free.end() || it->capacity() < best->capacity())) best = it;
        }
        if (best != t_pool.free.end()) {
            std::vector<uint8_t> b = std::move(*best);
            t_pool.free.erase(best);
            b.resize(n);
            return b;
        }
    }
    return std::vector<uint8_t>(n);
}

void give_buffer(std::vector<uint8_t>&& buffer) {
    std::vector<uint8_t> b = std::move(buffer);
    if (t_pool_gone || b.capacity() == 0 || b.capacity() > kMaxBytes) return;
    b.resize(b.capacity());  // so that a later take of up to this size touches nothing
    size_t total = b.capacity();
    for (const auto& f : t_pool.free) total += f.capacity();
    while (!t_pool.free.empty() && (t_pool.free.size() >= kMaxBuffers || total > kMaxBytes)) {
        // Drop the smallest: larger buffers serve more blocks.
        auto small = std::min_element(t_pool.free.begin(), t_pool.free.end(),
                                      [](const auto& a, const auto& c) { return a.capacity() < c.capacity(); });
        total -= small->capacity();
        t_pool.free.erase(small);
    }
    if (total <= kMaxBytes) t_pool.free.push_back(std::move(b));
}

}  // namespace raptor
