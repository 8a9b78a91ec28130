#include "flute/src/receiver/blockwriter.hpp"

#include <algorithm>

#include <array>
#include <cstring>

#include <isa-l/crc64.h>
#include <openssl/evp.h>

#include "common/src/base64.hpp"
#include "common/src/log.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

struct Md5::Impl {
    EVP_MD_CTX* ctx = nullptr;
    ~Impl() {
        if (ctx) EVP_MD_CTX_free(ctx);
    }
};

namespace {
// Fetched once: an implicit fetch on every object's context costs a provider lookup.
const EVP_MD* md5_method() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
}  // namespace

Md5::Md5() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = md5_method();
    if (impl_->ctx && (!md || EVP_DigestInit_ex2(impl_->ctx, md, nullptr) != 1)) {
        EVP_MD_CTX_free(impl_->ctx);
        impl_->ctx = nullptr;
    }
}
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(std::span<const std::uint8_t> data) {
    if (impl_ && impl_->ctx && !data.empty()) EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

std::string Md5::finish_base64() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!impl_ || !impl_->ctx || EVP_DigestFinal_ex(impl_->ctx, digest, &len) != 1) return {};
    EVP_MD_CTX_free(impl_->ctx);
    impl_->ctx = nullptr;
    return common::base64::encode(std::span<const std::uint8_t>(digest, len));
}

namespace {

// The MD5s of objects handed to their writer in one piece, by a fingerprint of their bytes
// (length and CRC-64): a carousel sends the same objects again and again, and the fingerprint
// costs a small part of the digest. Bounded: sets of four digests, the oldest of a set giving
// way; per thread, as the receivers are.
class Md5Memo {
public:
    static constexpr std::size_t kSets = 4096;
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kDigestText = 24;  // base64 of 16 bytes, padded

    std::string digest(std::span<const std::uint8_t> data) {
        const std::uint64_t crc = crc64_ecma_refl(0, data.data(), data.size());
        Set& set = sets_[(crc ^ (crc >> 32) ^ data.size()) % kSets];
        for (const Slot& slot : set.slots) {
            if (slot.used && slot.crc == crc && slot.length == data.size()) {
                return std::string(slot.md5.data(), slot.md5.size());
            }
        }
        Md5 md5;
        md5.update(data);
        std::string text = md5.finish_base64();
        if (text.size() == kDigestText) {
            Slot& slot = set.slots[set.next];
            set.next = (set.next + 1) % kWays;
            slot.used = true;
            slot.crc = crc;
            slot.length = data.size();
            std::memcpy(slot.md5.data(), text.data(), kDigestText);
        }
        return text;
    }

private:
    struct Slot {
        bool used = false;
        std::uint64_t crc = 0;
        std::uint64_t length = 0;
        std::array<char, kDigestText> md5{};
    };
    struct Set {
        std::array<Slot, kWays> slots{};
        std::size_t next = 0;  // the oldest slot
    };
    std::vector<Set> sets_ = std::vector<Set>(kSets);
};

std::string whole_object_md5(std::span<const std::uint8_t> data) {
    thread_local Md5Memo memo;
    return memo.digest(data);
}

}  // namespace

BlockWriter::BlockWriter(std::uint64_t transfer_length, std::optional<std::uint64_t> content_length, Cenc cenc,
                         std::optional<StreamDecryptor> decryptor, bool md5_check)
    : bytes_left_(transfer_length), cenc_(cenc), content_length_(content_length), decryptor_(std::move(decryptor)) {
    md5_wanted_ = md5_check;
}

Md5& BlockWriter::md5_context() {
    if (!md5_context_) md5_context_.emplace();
    return *md5_context_;
}

std::string BlockWriter::debug() const {
    return fmt::format("BlockWriter {{ sbn: {}, bytes_left: {}, cenc: {}, decoder: {}, buffer: [{} bytes], "
                       "md5_context: {}, md5: {} }}",
                       sbn_, bytes_left_, cenc_name(cenc_), decoder_ ? "Some(Decompress {  })" : "None",
                       buffer_.size(), md5_wanted_ ? "Some(..)" : "None",
                       md5_ ? "Some(" + common::debug_quote(*md5_) + ")" : std::string("None"));
}

bool BlockWriter::check_md5(const std::optional<std::string>& md5) const {
    if (!md5_) return true;
    return md5 && *md5 == *md5_;
}

common::Result<void> BlockWriter::write_plain(std::span<const std::uint8_t> data, ObjectWriter& writer,
                                              SystemTime now) {
    if (md5_wanted_) md5_context().update(data);
    return writer.write(sbn_, data, now);
}

common::Result<bool> BlockWriter::write(std::uint32_t sbn, const BlockDecoder& block, ObjectWriter& writer,
                                        SystemTime now) {
    if (sbn != sbn_) return false;
    SK_TRY(const auto data_full, block.source_block());
    const std::uint64_t left_before = bytes_left_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_left_, data_full.size()));
    std::span<const std::uint8_t> data = data_full.first(n);
    bytes_left_ -= n;

    std::vector<std::uint8_t> plain;
    if (decryptor_) {
        if (data_full.size() < left_before) {
            auto r = decryptor_->next(data);
            if (!r.ok()) return std::move(r).error();
            plain = std::move(*r);
        } else {
            StreamDecryptor d = std::move(*decryptor_);
            decryptor_.reset();
            auto r = std::move(d).last(data);
            if (!r.ok()) return std::move(r).error();
            plain = std::move(*r);
        }
        data = plain;
    }

    if (cenc_ == Cenc::Null && md5_wanted_ && !md5_context_ && sbn_ == 0 && bytes_left_ == 0) {
        // The whole object in one piece: its digest may be known from an earlier copy.
        md5_wanted_ = false;
        md5_ = whole_object_md5(data);
        SK_TRY_VOID(writer.write(sbn_, data, now));
    } else if (cenc_ == Cenc::Null) {
        SK_TRY_VOID(write_plain(data, writer, now));
    } else {
        if (!decoder_) {
            decoder_ = make_decompress(cenc_, data.size());
            if (!decoder_) return FluteError::make("Fail to create the content decoder");
            const std::size_t want = std::clamp(data.size(), kMinReadBuffer, kMaxReadBuffer);
            if (buffer_.size() < want) buffer_.resize(want, 0);
        }
        std::size_t offset = 0;
        bool stalled = false;
        while (offset < data.size()) {
            auto taken = decoder_->write(data.subspan(offset));
            if (!taken.ok()) return FluteError::from_io(std::move(taken).error());
            SK_TRY_VOID(decoder_read(writer, now));
            if (*taken == 0) {
                // Nothing taken and nothing drained: the decoder wants no more input (its stream
                // ended or the Content-Length was reached) and would never take these bytes.
                if (stalled) return FluteError::make("Content decoder takes no more input");
                stalled = true;
                continue;
            }
            stalled = false;
            offset += *taken;
        }
    }

    sbn_ += 1;
    if (bytes_left_ == 0) {
        if (decoder_) {
            decoder_->finish();
            SK_TRY_VOID(decoder_read(writer, now));
        }
        if (md5_wanted_) {
            md5_ = md5_context().finish_base64();
            md5_context_.reset();
            md5_wanted_ = false;
        }
    }
    return true;
}

common::Result<void> BlockWriter::decoder_read(ObjectWriter& writer, SystemTime now) {
    while (true) {
        if (content_length_ && *content_length_ == 0) return common::ok();
        auto r = decoder_->read(buffer_);
        if (!r.ok()) {
            if (r.error().kind == common::IoErrorKind::WouldBlock) return common::ok();
            return FluteError::from_io(std::move(r).error());
        }
        const std::size_t count = *r;
        if (count == 0) return common::ok();
        const std::span<const std::uint8_t> out(buffer_.data(), count);
        if (md5_wanted_) md5_context().update(out);
        SK_TRY_VOID(writer.write(sbn_, out, now));
        if (content_length_) {
            *content_length_ = *content_length_ > count ? *content_length_ - count : 0;
            if (*content_length_ == 0) return common::ok();
        }
    }
}

}  // namespace flute
