// Bytes read from a source and not consumed yet: the reader appends at the back, the framing
// consumes from the front. The consumed bytes are given back once they are most of the buffer,
// so the unread ones move now and then, not at every packet.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace skerrow::receiver {

class ByteQueue {
public:
    std::size_t size() const { return buf_.size() - head_; }
    std::span<const std::uint8_t> view() const { return std::span<const std::uint8_t>(buf_).subspan(head_); }
    // Consumes up to n bytes from the front.
    void consume(std::size_t n) {
        head_ += std::min(n, size());
        if (head_ == buf_.size()) {
            clear();
        } else if (head_ >= kGiveBackFrom && head_ * 2 >= buf_.size()) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    // The buffer to append to: what it holds past the consumed bytes is the queue.
    std::vector<std::uint8_t>& back() { return buf_; }
    void clear() {
        buf_.clear();
        head_ = 0;
    }

private:
    static constexpr std::size_t kGiveBackFrom = 64 * 1024;
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0;  // the first byte not consumed
};

}  // namespace skerrow::receiver
