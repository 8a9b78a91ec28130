/*
 * Decodes a compressed stream that arrives in pieces. `write` only queues bytes in the ring;
 * `read` does the work, moving them through a fixed chunk into zlib until the caller's buffer is
 * full, the stream ends or input runs out. The chunk position and zlib's state persist between
 * calls, so a stream may be split at any byte.
 */
#include "flute/src/receiver/uncompress.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "flute/src/tools/ringbuffer.hpp"

namespace flute {

namespace {

constexpr std::size_t kReaderChunk = 32768;

// One implementation for the three formats; they differ only in the window bits given to zlib.
class ZDecompress final : public Decompress {
public:
    ZDecompress(int window_bits, std::size_t ring_size) : ring_(ring_size), chunk_(kReaderChunk) {
        // inflateInit2 reads the allocator fields and next_in, so they must be set beforehand;
        // null allocators select zlib's own.
        std::memset(&zs_, 0, sizeof(zs_));
        ok_ = inflateInit2(&zs_, window_bits) == Z_OK;
    }
    ~ZDecompress() override {
        if (ok_) inflateEnd(&zs_);
    }
    ZDecompress(const ZDecompress&) = delete;
    ZDecompress& operator=(const ZDecompress&) = delete;

    common::Result<std::size_t> write(std::span<const std::uint8_t> data) override { return ring_.write(data); }

    void finish() override { ring_.set_finish(true); }

    common::Result<std::size_t> read(std::span<std::uint8_t> out) override {
        if (!ok_) return common::IoError(common::IoErrorKind::Other, "cannot initialise the stream decoder");
        std::size_t produced = 0;
        while (produced < out.size()) {
            if (stream_end_) return produced;
            if (in_pos_ == in_len_) {
                auto r = ring_.read(chunk_);
                if (!r.ok()) {
                    if (produced) return produced;
                    return std::move(r).error();  // WouldBlock: waiting for more data
                }
                if (*r == 0) {
                    if (produced) return produced;
                    return common::IoError(common::IoErrorKind::UnexpectedEof, "compressed stream is truncated");
                }
                in_pos_ = 0;
                in_len_ = *r;
            }
            zs_.next_in = chunk_.data() + in_pos_;
            zs_.avail_in = static_cast<uInt>(in_len_ - in_pos_);
            zs_.next_out = out.data() + produced;
            // avail_out is a uInt, which can be narrower than size_t, so a huge `out` is filled in
            // rounds of at most 1 GiB.
            const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
            zs_.avail_out = static_cast<uInt>(room);
            const int ret = inflate(&zs_, Z_NO_FLUSH);
            // zlib can stop with input left when `out` is full: with 1000 bytes in the chunk and
            // 200 unread, in_pos_ becomes 800 and the next call resumes there before touching the
            // ring.
            in_pos_ = in_len_ - zs_.avail_in;
            produced += room - zs_.avail_out;
            if (ret == Z_STREAM_END) {
                stream_end_ = true;
                return produced;
            }
            if (ret == Z_BUF_ERROR) continue;  // needs more input (the chunk is used up)
            // Z_NEED_DICT also lands here, so a stream that asks for a preset dictionary counts as
            // corrupt.
            if (ret != Z_OK) {
                std::string msg = "corrupt deflate stream";
                if (zs_.msg) msg += std::string(": ") + zs_.msg;
                return common::IoError(common::IoErrorKind::InvalidData, msg);
            }
        }
        return produced;
    }

private:
    RingBuffer ring_;
    std::vector<std::uint8_t> chunk_;
    std::size_t in_pos_ = 0;
    std::size_t in_len_ = 0;
    z_stream zs_;
    bool ok_ = false;
    bool stream_end_ = false;
};

}  // namespace

std::unique_ptr<Decompress> make_decompress(Cenc cenc, std::size_t first_block_length) {
    // Testing against half the maximum first keeps the doubling from overflowing. 10000 gives
    // 20000, raised to 65536; 40000 gives 80000; 3 MiB goes straight to 4 MiB.
    std::size_t ring = first_block_length > kDecompressRingMax / 2 ? kDecompressRingMax : first_block_length * 2;
    ring = std::clamp(ring, kDecompressRingMin, kDecompressRingMax);
    // The ring holds one byte less than its size.
    switch (cenc) {
        case Cenc::Null: return nullptr;
        // For zlib, 15 means a zlib header, -15 raw deflate without one, and 15 + 16 a gzip
        // wrapper.
        case Cenc::Zlib: return std::make_unique<ZDecompress>(15, ring + 1);
        case Cenc::Deflate: return std::make_unique<ZDecompress>(-15, ring + 1);
        case Cenc::Gzip: return std::make_unique<ZDecompress>(15 + 16, ring + 1);
    }
    return nullptr;
}

}  // namespace flute
