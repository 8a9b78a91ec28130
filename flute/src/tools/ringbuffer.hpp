// Fixed-size circular byte buffer between the block writer and a content decoder. It never
// reallocates: any object length streams through S bytes. It holds at most S - 1 bytes (empty
// when both positions are equal, full when the write position is one behind the read position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/src/result.hpp"

namespace flute {

class RingBuffer {
public:
    // A size of 0 is taken as 1 (a ring that holds nothing).
    explicit RingBuffer(std::size_t size);

    // Copies up to dst.size() bytes. Empty ring: 0 once end of input is set, otherwise an I/O
    // error of kind WouldBlock "waiting for more data" (a temporary condition, not an end).
    common::Result<std::size_t> read(std::span<std::uint8_t> dst);
    // Takes as many bytes as fit (0 when full) and returns that count.
    std::size_t write(std::span<const std::uint8_t> src);

    void set_finish(bool finish) { finish_ = finish; }
    bool finished() const { return finish_; }
    std::size_t capacity() const { return buf_.size() - 1; }
    std::size_t available() const;  // bytes ready to read
    std::size_t free_space() const; // bytes that a write would take

private:
    std::vector<std::uint8_t> buf_;
    std::size_t write_pos_ = 0;
    std::size_t read_pos_ = 0;
    bool finish_ = false;
};

}  // namespace flute
