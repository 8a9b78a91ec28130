/*
 * Turns a file, a stream or bytes in memory into an ObjectDesc ready for a sender. Bytes held in
 * memory meet in create_with_content, which hashes them, compresses them and then encrypts them if
 * a key is given; a stream is hashed on request and its bytes are left as they are. Both paths
 * take the transfer length from ObjectDataSource::len and end in make_desc. A stream has one read
 * position, so code that measures or hashes it has to put that position back.
 */
#include "flute/src/sender/objectdesc.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>

#include "common/src/base64.hpp"
#include "common/src/log.hpp"
#include "flute/src/sender/compress.hpp"
#include "flute/src/tools/error.hpp"

namespace flute::sender {

namespace {

class FileStream final : public ObjectDataStream {
public:
    // Takes ownership of an open, non-null handle, which the destructor closes.
    explicit FileStream(std::FILE* f) : f_(f) {}
    ~FileStream() override { std::fclose(f_); }
    common::Result<std::size_t> read(std::span<std::uint8_t> buf) override {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), f_);
        // A short count is an error only when ferror is set; otherwise the end of the file was
        // reached and the bytes so far are returned, 0 when none are left.
        if (n < buf.size() && std::ferror(f_)) return FluteError::make("Fail to read file");
        return n;
    }
    common::Result<std::uint64_t> seek(std::uint64_t pos) override {
        if (fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0) return FluteError::make("Fail to seek file");
        return pos;
    }
    common::Result<std::uint64_t> seek_end() override {
        if (fseeko(f_, 0, SEEK_END) != 0) return FluteError::make("Fail to seek file");
        return position();
    }
    common::Result<std::uint64_t> position() override {
        const off_t p = ftello(f_);
        if (p < 0) return FluteError::make("Fail to get the file position");
        return static_cast<std::uint64_t>(p);
    }

private:
    std::FILE* f_;
};

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    void update(std::span<const std::uint8_t> b) { EVP_DigestUpdate(ctx_, b.data(), b.size()); }
    // Ends the digest, so this object takes no more updates afterwards. The array has room for the
    // largest digest OpenSSL produces, and n cuts it to the 16 bytes of MD5 before encoding.
    std::string finish_base64() {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, d, &n);
        return common::base64::encode(std::span<const std::uint8_t>(d, n));
    }

private:
    EVP_MD_CTX* ctx_;
};

// Common last step of the stream and in-memory paths. It moves content_type and groups out of `o`,
// so the caller must not rely on those two afterwards. Fields it does not set, such as encryption
// and toi, keep their defaults.
common::Result<std::unique_ptr<ObjectDesc>> make_desc(ObjectDataSource source, ObjectOptions& o,
                                                      std::optional<std::string> md5, std::uint64_t content_length,
                                                      std::uint64_t transfer_length, Cenc cenc) {
    auto d = std::make_unique<ObjectDesc>();
    d->source = std::move(source);
    d->repeat = o.repeat;
    d->content_location = o.content_location.value_or("file:///");
    d->content_type = std::move(o.content_type);
    d->md5 = std::move(md5);
    d->groups = std::move(o.groups);
    d->target_acquisition = o.target_acquisition;
    d->cache_control = o.cache_control;
    d->content_length = content_length;
    d->transfer_length = transfer_length;
    d->oti = o.oti;
    d->max_transfer_count = o.max_transfer_count;
    d->inband_cenc = o.inband_cenc;
    d->cenc = cenc;
    return d;
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

common::Result<std::unique_ptr<ObjectDataStream>> open_file_stream(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return FluteError::from_io(common::IoError::from_errno(errno));
    return std::unique_ptr<ObjectDataStream>(std::make_unique<FileStream>(f));
}

common::Result<ObjectDataSource> ObjectDataSource::from_buffer(std::span<const std::uint8_t> bytes, Cenc cenc) {
    return from_vec(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cenc);
}

common::Result<ObjectDataSource> ObjectDataSource::from_vec(std::vector<std::uint8_t> bytes, Cenc cenc) {
    ObjectDataSource s;
    if (cenc == Cenc::Null) {
        s.data = Buffer{std::move(bytes)};
    } else {
        SK_TRY(auto out, compress_buffer(bytes, cenc));
        s.data = Buffer{std::move(out)};
    }
    return s;
}

// A stream is measured by seeking to its end and back, under the mutex so that other code taking
// it never sees the temporary position. If the seek back fails, the error is returned instead of
// the length.
common::Result<std::uint64_t> ObjectDataSource::len() const {
    if (const auto* b = buffer()) return static_cast<std::uint64_t>(b->bytes.size());
    const auto& s = std::get<Stream>(data);
    std::lock_guard lock(*s.mutex);
    SK_TRY(const auto pos, s.stream->position());
    SK_TRY(const auto end, s.stream->seek_end());
    SK_TRY_VOID(s.stream->seek(pos));
    return end;
}

CacheControl create_fdt_cache_control(const SendCacheControl& cc, SystemTime now) {
    // An NTP timestamp holds whole seconds in its upper 32 bits and the fraction in the lower 32,
    // so the shift turns 0x0000000580000000 (5.5 s) into 5. A time that cannot be converted gives
    // 0.
    const auto ntp_seconds = [](SystemTime t) -> std::uint32_t {
        auto r = system_time_to_ntp(t);
        return r.ok() ? static_cast<std::uint32_t>(*r >> 32) : 0;
    };
    switch (cc.kind) {
        case SendCacheControl::Kind::NoCache: return CacheControl{CacheNoCache{true}};
        case SendCacheControl::Kind::MaxStale: return CacheControl{CacheMaxStale{true}};
        case SendCacheControl::Kind::ExpiresAfter:
            // Counted from `now`, so the expiry moves forward when a later FDT is written, while
            // ExpiresAt stays fixed.
            return CacheControl{CacheExpires{ntp_seconds(now + std::chrono::duration_cast<SystemTime::duration>(cc.after))}};
        case SendCacheControl::Kind::ExpiresAt: return CacheControl{CacheExpires{ntp_seconds(cc.at)}};
    }
    return CacheControl{CacheNoCache{true}};
}

std::string md5_base64(std::span<const std::uint8_t> bytes) {
    Md5 m;
    m.update(bytes);
    return m.finish_base64();
}

// Rewinds first so the hash covers the whole stream, and last so that reading can start again at
// byte 0; a read error leaves the position where it stopped. With full reads, 250000 bytes arrive
// as 102400, 102400 and 45200, and the following 0 ends the loop.
common::Result<std::string> md5_base64(ObjectDataStream& stream) {
    Md5 m;
    SK_TRY_VOID(stream.seek(0));
    std::vector<std::uint8_t> chunk(102400);
    for (;;) {
        SK_TRY(const std::size_t n, stream.read(chunk));
        if (n == 0) break;
        m.update(std::span(chunk.data(), n));
    }
    SK_TRY_VOID(stream.seek(0));
    return m.finish_base64();
}

std::string file_content_location(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::string out = "file:///";
    // The unsigned type keeps bytes above 127 positive, so an escaped byte prints as two hex
    // digits. The name "a b.txt" becomes a%20b.txt, and the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : name) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

common::Result<std::unique_ptr<ObjectDesc>> ObjectDesc::create_from_file(const std::filesystem::path& path,
                                                                       bool keep_in_memory, ObjectOptions options) {
    if (!options.content_location) options.content_location = file_content_location(path);
    if (keep_in_memory) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return FluteError::make(fmt::format("Fail to open file {}", path.string()));
        std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return FluteError::make(fmt::format("Fail to read file {}", path.string()));
        return create_with_content(std::move(content), std::move(options), nullptr);
    }
    // A stream is sent unchanged, so encoded content needs the in-memory path, where the bytes can
    // be replaced.
    if (options.cenc != Cenc::Null) return FluteError::make("Compressed object is not compatible with file path");
    SK_TRY(auto stream, open_file_stream(path));
    return create_from_stream(std::shared_ptr<ObjectDataStream>(std::move(stream)), std::move(options));
}

common::Result<std::unique_ptr<ObjectDesc>> ObjectDesc::create_from_stream(std::shared_ptr<ObjectDataStream> stream,
                                                                         ObjectOptions options) {
    std::optional<std::string> md5;
    if (options.md5) {
        SK_TRY(auto m, md5_base64(*stream));
        md5 = std::move(m);
    }
    ObjectDataSource src;
    src.data = ObjectDataSource::Stream{std::make_shared<std::mutex>(), std::move(stream)};
    SK_TRY(const auto len, src.len());
    // Nothing is encoded on this path, so content length and transfer length are the same value.
    return make_desc(std::move(src), options, std::move(md5), len, len, Cenc::Null);
}

common::Result<std::unique_ptr<ObjectDesc>> ObjectDesc::create_from_buffer(std::span<const std::uint8_t> bytes,
                                                                         ObjectOptions options) {
    return create_with_content(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(options), nullptr);
}

common::Result<std::unique_ptr<ObjectDesc>> ObjectDesc::create_from_buffer_with_encryption(
    std::span<const std::uint8_t> bytes, ObjectOptions options, const EncryptionKey& key) {
    return create_with_content(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(options), &key);
}

common::Result<std::unique_ptr<ObjectDesc>> ObjectDesc::create_with_content(std::vector<std::uint8_t> content,
                                                                          ObjectOptions options,
                                                                          const EncryptionKey* key) {
    std::optional<std::string> md5;
    // MD5 and content length describe the original bytes, so both are taken before `content` is
    // moved from and encoded.
    if (options.md5) md5 = md5_base64(content);
    const std::uint64_t content_length = content.size();
    const Cenc cenc = options.cenc;
    SK_TRY(auto src, ObjectDataSource::from_vec(std::move(content), cenc));
    std::optional<EncryptionParams> params;
    if (key) {
        // The encryption call below needs symbol and block lengths, and the object's own OTI is
        // the only one known here; the sender's default comes in later, in Sender::add_object.
        if (!options.oti) return FluteError::make("OTI is required for encryption");
        params = EncryptionParams::make(key->key_id, key->algorithm);
        auto* buf = std::get_if<ObjectDataSource::Buffer>(&src.data);
        if (!buf) return FluteError::make("Encryption is not compatible with stream source");
        SK_TRY(auto enc, StreamEncryptor::encrypt_buffer(*key, *params, buf->bytes, options.oti->encoding_symbol_length,
                                                         options.oti->maximum_source_block_length));
        buf->bytes = std::move(enc);
    }
    // Measured after compression and encryption, so it counts the bytes to send: without a key,
    // 1000 bytes that compress to 400 give content_length 1000 and transfer_length 400.
    SK_TRY(const auto transfer_length, src.len());
    SK_TRY(auto d, make_desc(std::move(src), options, std::move(md5), content_length, transfer_length, cenc));
    d->encryption = std::move(params);
    return d;
}

}  // namespace flute::sender
