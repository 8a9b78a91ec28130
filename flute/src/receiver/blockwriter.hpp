// Writes the decoded blocks of one object strictly in block order into its ObjectWriter: drops
// the FEC padding of the last block, opens each block with the object's stream decryptor,
// decodes the content encoding, and computes the MD5 of the bytes handed to the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/src/result.hpp"
#include "flute/src/common/cenc.hpp"
#include "flute/src/common/encryption.hpp"
#include "flute/src/receiver/blockdecoder.hpp"
#include "flute/src/receiver/uncompress.hpp"
#include "flute/src/receiver/writer/objectwriter.hpp"

namespace flute {

// MD5 (RFC 1321) of a stream of bytes; OpenSSL stays in the .cpp.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    void update(std::span<const std::uint8_t> data);
    // Base64 (standard alphabet, padded) of the 16-byte digest; ends the context.
    std::string finish_base64();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class BlockWriter {
public:
    // Largest read of decoded content handed to the writer at once.
    static constexpr std::size_t kMaxReadBuffer = 1024 * 1024;
    static constexpr std::size_t kMinReadBuffer = 32 * 1024;

    BlockWriter(std::uint64_t transfer_length, std::optional<std::uint64_t> content_length, Cenc cenc,
                std::optional<StreamDecryptor> decryptor, bool md5_check);

    // True when block `sbn` was written, false when it is not the next block in order.
    common::Result<bool> write(std::uint32_t sbn, const BlockDecoder& block, ObjectWriter& writer, SystemTime now);
    // True when no digest was computed or it equals `md5` byte for byte.
    bool check_md5(const std::optional<std::string>& md5) const;

    std::uint32_t sbn() const { return sbn_; }
    std::uint64_t left() const { return bytes_left_; }
    bool is_completed() const { return bytes_left_ == 0; }
    const std::optional<std::string>& md5() const { return md5_; }

    // `BlockWriter { sbn: .., bytes_left: .., cenc: .., decoder: .., buffer: [..], md5_context: .., md5: .. }`
    std::string debug() const;

private:
    common::Result<void> write_plain(std::span<const std::uint8_t> data, ObjectWriter& writer, SystemTime now);
    common::Result<void> decoder_read(ObjectWriter& writer, SystemTime now);

    std::uint32_t sbn_ = 0;
    std::uint64_t bytes_left_ = 0;
    Cenc cenc_ = Cenc::Null;
    std::unique_ptr<Decompress> decoder_;
    std::vector<std::uint8_t> buffer_;
    // Made with the first bytes hashed: an object written in one piece takes its digest from
    // the memo of earlier copies and needs no context of its own.
    Md5& md5_context();
    bool md5_wanted_ = false;  // a digest is due and not computed yet
    std::optional<Md5> md5_context_;
    std::optional<std::string> md5_;
    std::optional<std::uint64_t> content_length_;
    std::optional<StreamDecryptor> decryptor_;
};

}  // namespace flute
