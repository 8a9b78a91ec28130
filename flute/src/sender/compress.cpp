#include "flute/src/sender/compress.hpp"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {
constexpr std::string_view kTarget = "flute::sender::compress";

class Deflater {
public:
    static common::Result<Deflater> make(Cenc cenc) {
        int bits = 0;
        switch (cenc) {
            case Cenc::Null: return FluteError::make("Null compression ?");
            case Cenc::Zlib: bits = 15; break;
            case Cenc::Deflate: bits = -15; break;
            case Cenc::Gzip:
                common::log::debug(kTarget, "Create GZIP encoder");
                bits = 15 + 16;
                break;
        }
        Deflater d;
        // zlib's state points back at its z_stream: keep it at one address.
        d.z_ = std::make_unique<z_stream>();
        std::memset(d.z_.get(), 0, sizeof(z_stream));
        if (deflateInit2(d.z_.get(), 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return FluteError::make("Fail to create the content encoder");
        }
        d.live_ = true;
        return d;
    }
    Deflater(Deflater&& o) noexcept : z_(std::move(o.z_)), live_(o.live_) { o.live_ = false; }
    Deflater& operator=(Deflater&&) = delete;
    ~Deflater() {
        if (live_) deflateEnd(z_.get());
    }
    // Feeds `in` (finish on the last chunk) and appends the output.
    common::Result<void> feed(std::span<const std::uint8_t> in, bool finish, std::vector<std::uint8_t>& out) {
        z_->next_in = const_cast<Bytef*>(in.data());
        z_->avail_in = static_cast<uInt>(in.size());
        std::uint8_t buf[32 * 1024];
        for (;;) {
            z_->next_out = buf;
            z_->avail_out = sizeof(buf);
            const int rc = deflate(z_.get(), finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return FluteError::make("Content encoder failure");
            out.insert(out.end(), buf, buf + (sizeof(buf) - z_->avail_out));
            if (finish ? rc == Z_STREAM_END : (z_->avail_in == 0 && z_->avail_out != 0)) break;
        }
        return {};
    }

private:
    Deflater() = default;
    std::unique_ptr<z_stream> z_;
    bool live_ = false;
};
}  // namespace

common::Result<std::vector<std::uint8_t>> compress_buffer(std::span<const std::uint8_t> data, Cenc cenc) {
    SK_TRY(auto d, Deflater::make(cenc));
    std::vector<std::uint8_t> out;
    out.reserve(32 * 1024);
    // zlib counts input in 32-bit units: feed large buffers in pieces.
    constexpr std::size_t kChunk = 1u << 30;
    std::size_t off = 0;
    do {
        const std::size_t n = std::min(kChunk, data.size() - off);
        SK_TRY_VOID(d.feed(data.subspan(off, n), off + n == data.size(), out));
        off += n;
    } while (off < data.size());
    return out;
}

common::Result<void> compress_stream(std::istream& in, std::ostream& out, Cenc cenc) {
    SK_TRY(auto d, Deflater::make(cenc));
    std::vector<std::uint8_t> chunk(1u << 20);
    std::vector<std::uint8_t> produced;
    for (;;) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (in.bad()) return FluteError::make("Fail to read the stream to encode");
        const bool last = in.eof();
        produced.clear();
        SK_TRY_VOID(d.feed(std::span(chunk.data(), n), last, produced));
        out.write(reinterpret_cast<const char*>(produced.data()), static_cast<std::streamsize>(produced.size()));
        if (!out) return FluteError::make("Fail to write the encoded stream");
        if (last) return {};
    }
}

}  // namespace flute::sender
