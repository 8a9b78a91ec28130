// A queue in one contiguous array that doubles when full: appends at the back, drops from the
// front, reads by position. The meters append an entry per packet or bucket and drop the old
// ones; a deque there costs an allocation every few dozen entries and spreads a meter's newest
// entries over many blocks. Memory is kept when entries go (it is bounded by the meter's span).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace skerrow::bitrate {

template <class T>
class RingQueue {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return buf_.size(); }

    // Position 0 is the oldest entry; positions below size() only.
    T& operator[](std::size_t i) { return buf_[(head_ + i) & (buf_.size() - 1)]; }
    const T& operator[](std::size_t i) const { return buf_[(head_ + i) & (buf_.size() - 1)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& v) {
        if (size_ == buf_.size()) grow();
        buf_[(head_ + size_) & (buf_.size() - 1)] = v;
        ++size_;
    }
    // Drops the `n` oldest entries; n <= size().
    void pop_front(std::size_t n = 1) {
        if (n == 0) return;
        head_ = (head_ + n) & (buf_.size() - 1);
        size_ -= n;
    }
    void clear() {
        head_ = 0;
        size_ = 0;
    }
    // Asks for the newest entry and the slot after it to be brought into cache (a hint).
    void prefetch_back() const {
        if (buf_.empty()) return;
        const std::size_t mask = buf_.size() - 1;
        __builtin_prefetch(&buf_[(head_ + size_ - 1) & mask]);
        __builtin_prefetch(&buf_[(head_ + size_) & mask]);
    }
    // Doubles the capacity now rather than when the next entry finds no room.
    void grow() {
        std::vector<T> next(buf_.empty() ? kFirstCapacity : buf_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i) next[i] = std::move((*this)[i]);
        buf_.swap(next);
        head_ = 0;
    }

private:
    // Capacities stay powers of two, so a position wraps with a mask.
    static constexpr std::size_t kFirstCapacity = 16;

    std::vector<T> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace skerrow::bitrate
