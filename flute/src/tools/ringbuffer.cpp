#include "flute/src/tools/ringbuffer.hpp"

#include <algorithm>
#include <cstring>

namespace flute {

RingBuffer::RingBuffer(std::size_t size) : buf_(size == 0 ? 1 : size, 0) {}

std::size_t RingBuffer::available() const {
    return write_pos_ >= read_pos_ ? write_pos_ - read_pos_ : write_pos_ + buf_.size() - read_pos_;
}

std::size_t RingBuffer::free_space() const { return buf_.size() - 1 - available(); }

std::size_t RingBuffer::write(std::span<const std::uint8_t> src) {
    const std::size_t n = std::min(free_space(), src.size());
    if (n == 0) return 0;
    const std::size_t first = std::min(n, buf_.size() - write_pos_);
    std::memcpy(buf_.data() + write_pos_, src.data(), first);
    if (n > first) std::memcpy(buf_.data(), src.data() + first, n - first);
    write_pos_ = (write_pos_ + n) % buf_.size();
    return n;
}

common::Result<std::size_t> RingBuffer::read(std::span<std::uint8_t> dst) {
    const std::size_t avail = available();
    if (avail == 0) {
        if (finish_) return std::size_t{0};
        return common::IoError(common::IoErrorKind::WouldBlock, "waiting for more data");
    }
    const std::size_t n = std::min(avail, dst.size());
    const std::size_t first = std::min(n, buf_.size() - read_pos_);
    if (first) std::memcpy(dst.data(), buf_.data() + read_pos_, first);
    if (n > first) std::memcpy(dst.data() + first, buf_.data(), n - first);
    read_pos_ = (read_pos_ + n) % buf_.size();
    return n;
}

}  // namespace flute
