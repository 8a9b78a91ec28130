/*
 * Seals and opens objects chunk by chunk with an AEAD, and generates the keys and nonces for it.
 * An internal stream class holds the cipher state, the stream nonce and the chunk counter; the
 * encryptor and the decryptor each own one and differ only in its direction flag. The counter goes
 * into every cipher nonce, so chunks must be opened in the order they were sealed, and the final
 * one through the call that ends the stream. The whole-buffer functions drive such a stream along
 * FEC block boundaries. Key and nonce material sits in buffers that wipe themselves.
 */
#include "flute/src/common/encryption.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "common/src/log.hpp"
#include "flute/src/common/partition.hpp"
#include "flute/src/tools/error.hpp"

namespace flute {

namespace {

struct AlgorithmInfo {
    Algorithm algorithm;
    std::string_view name;
    std::size_t key_length;
    // Five bytes shorter than the cipher nonce, which leaves room for the chunk counter and the
    // last flag: 7 + 5 = 12 and 19 + 5 = 24.
    std::size_t stream_nonce_length;
};

// Names and lengths come from this table, but the numeric limit of 3 is written separately in
// algorithm_from_code and AeadStream::make, so a new entry must raise both.
constexpr AlgorithmInfo kAlgorithms[] = {
    {Algorithm::AESGCM256, "AESGCM256", 32, 7},
    {Algorithm::AESGCM128, "AESGCM128", 16, 7},
    {Algorithm::ChaCha20Poly1305, "ChaCha20Poly1305", 32, 7},
    {Algorithm::XChaCha20Poly1305, "XChaCha20Poly1305", 32, 19},
};

// Searches by value, so table order matters only for the first entry, which is the fallback.
const AlgorithmInfo& info(Algorithm algorithm) {
    for (const auto& a : kAlgorithms) {
        if (a.algorithm == algorithm) return a;
    }
    return kAlgorithms[0];  // not reached for a value of the enumeration
}

// libsodium is initialised once before its random source or cipher is used; the call is
// thread-safe and idempotent.
void sodium_ready() {
    static const int status = sodium_init();
    (void)status;
}

// The operating system's cryptographic random source (getrandom through libsodium).
void random_bytes(std::uint8_t* out, std::size_t n) {
    sodium_ready();
    randombytes_buf(out, n);
}

// Decimal list such as "[1, 2, 255]", or "[]" when empty. It prints whatever it is given, so key
// bytes must not be passed to it.
std::string bytes_debug(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(bytes[i]);
    }
    out += "]";
    return out;
}

// The first OpenSSL error of this thread's queue, if any, leaving the queue empty: a stale
// error must never be reported for a later, unrelated failure.
std::string openssl_reason() {
    unsigned long code = ERR_get_error();
    std::string reason;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        reason = buf;
    }
    ERR_clear_error();
    return reason;
}

// Gives "message (reason)", or the bare message when OpenSSL queued no error, as can happen on a
// tag mismatch.
std::string with_reason(std::string_view message, const std::string& reason) {
    if (reason.empty()) return std::string(message);
    return fmt::format("{} ({})", message, reason);
}

// Rounds up without computing a + b - 1, which could overflow: 7 over 3 gives 2 + 1 = 3, and 6
// over 3 gives 2. The divisor must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Algorithm

std::string_view algorithm_name(Algorithm algorithm) { return info(algorithm).name; }

common::Result<Algorithm> algorithm_from_str(std::string_view text) {
    for (const auto& a : kAlgorithms) {
        if (a.name == text) return a.algorithm;
    }
    return FluteError::make("Invalid algorithm");
}

// The comparison must come before the cast, since a cast from 4 would give a value with no table
// entry, and info would answer for it with the first one.
common::Result<Algorithm> algorithm_from_code(std::uint8_t code) {
    if (code > 3) return FluteError::make("Invalid algorithm");
    return static_cast<Algorithm>(code);
}

std::size_t algorithm_key_length(Algorithm algorithm) { return info(algorithm).key_length; }
std::size_t algorithm_stream_nonce_length(Algorithm algorithm) { return info(algorithm).stream_nonce_length; }
std::size_t algorithm_cipher_nonce_length(Algorithm algorithm) { return info(algorithm).stream_nonce_length + 5; }

// ---------------------------------------------------------------------------------------------
// SecretBytes

void secure_zero(void* data, std::size_t length) {
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }

SecretBytes::SecretBytes(std::initializer_list<std::uint8_t> bytes)
    : SecretBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

SecretBytes::SecretBytes(const SecretBytes& other) { assign(other.view()); }

// Takes over the allocation, so no second copy of the bytes exists, and leaves the source empty so
// that its destructor frees nothing.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) assign(other.view());
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old content is wiped and freed first; the self-assignment test above keeps this from
        // destroying the bytes about to be taken.
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() { release(); }

// Reuses the allocation when the new content fits, otherwise moves to one of exactly the new size.
// Pointers from data() or view() therefore stay valid only in the first case.
void SecretBytes::assign(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= capacity_ && data_ != nullptr) {
        // Same allocation: overwrite, then clear what lies beyond the new length.
        std::memmove(data_, bytes.data(), bytes.size());
        // Shrinking from 32 to 16 bytes zeroes bytes 16 to 31, which would otherwise remain in
        // memory beyond the length.
        if (size_ > bytes.size()) secure_zero(data_ + bytes.size(), size_ - bytes.size());
        size_ = bytes.size();
        return;
    }
    auto* fresh = new std::uint8_t[bytes.size()];
    if (!bytes.empty()) std::memcpy(fresh, bytes.data(), bytes.size());
    // Runs after the allocation and the copy, so if new throws, the old content is still intact.
    release();
    data_ = fresh;
    size_ = bytes.size();
    capacity_ = bytes.size();
}

// Works on an empty or already wiped buffer too, and the capacity is kept so that a later assign
// can reuse the memory.
void SecretBytes::wipe() {
    if (data_ == nullptr) {
        size_ = 0;
        return;
    }
    secure_zero(data_, size_);
    size_ = 0;
    secure_zero(data_, capacity_);
}

// Wipes before delete[], because the bytes cannot be reached afterwards. On an empty buffer it
// does nothing, which lets the destructor run after a move.
void SecretBytes::release() {
    wipe();
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
}

// Different lengths return at once; only the content comparison takes constant time. Two empty
// buffers are equal without their pointers, which may be null, being looked at.
bool SecretBytes::operator==(const SecretBytes& other) const {
    if (size_ != other.size_) return false;
    if (size_ == 0) return true;
    sodium_ready();
    return sodium_memcmp(data_, other.data_, size_) == 0;
}

// ---------------------------------------------------------------------------------------------
// EncryptionParams, EncryptionKey

EncryptionParams::EncryptionParams(const KeyId& id, SecretBytes n, Algorithm a)
    : key_id(id), nonce(std::move(n)), algorithm(a) {}

EncryptionParams::~EncryptionParams() { wipe(); }

// The destructor runs this as well, so a copy needed after the original is gone must own its data.
// The key id is a plain array and has to be zeroed separately from the nonce.
void EncryptionParams::wipe() {
    nonce.wipe();
    secure_zero(key_id.data(), key_id.size());
}

EncryptionParams EncryptionParams::make(const KeyId& key_id, Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::AESGCM256: return new_aes_gcm_256(key_id);
        case Algorithm::AESGCM128: return new_aes_gcm_128(key_id);
        case Algorithm::ChaCha20Poly1305: return new_chacha20_poly1305(key_id);
        case Algorithm::XChaCha20Poly1305: return new_xchacha20_poly1305(key_id);
    }
    // Only a value outside the enumeration gets here.
    return new_aes_gcm_256(key_id);
}

namespace {
// Shared by the four named constructors, which differ only in the algorithm. Every call draws a
// new nonce, so two objects under the same key get different nonce sequences.
EncryptionParams fresh_params(const KeyId& key_id, Algorithm algorithm) {
    // Large enough for the longest stream nonce, 19 bytes; only the first n bytes are filled.
    std::uint8_t nonce[24];
    std::size_t n = algorithm_stream_nonce_length(algorithm);
    random_bytes(nonce, n);
    EncryptionParams params(key_id, SecretBytes(std::span<const std::uint8_t>(nonce, n)), algorithm);
    // SecretBytes has made its own copy by now, and this one on the stack would not be wiped by
    // any destructor.
    secure_zero(nonce, sizeof nonce);
    return params;
}
}  // namespace

EncryptionParams EncryptionParams::new_aes_gcm_256(const KeyId& key_id) {
    return fresh_params(key_id, Algorithm::AESGCM256);
}
EncryptionParams EncryptionParams::new_aes_gcm_128(const KeyId& key_id) {
    return fresh_params(key_id, Algorithm::AESGCM128);
}
EncryptionParams EncryptionParams::new_chacha20_poly1305(const KeyId& key_id) {
    return fresh_params(key_id, Algorithm::ChaCha20Poly1305);
}
EncryptionParams EncryptionParams::new_xchacha20_poly1305(const KeyId& key_id) {
    return fresh_params(key_id, Algorithm::XChaCha20Poly1305);
}

std::string EncryptionParams::debug() const {
    return fmt::format("EncryptionParams {{ key_id: {}, nonce: {}, algorithm: {} }}", bytes_debug(key_id),
                       bytes_debug(nonce.view()), algorithm_name(algorithm));
}

bool EncryptionParams::operator==(const EncryptionParams& other) const {
    return key_id == other.key_id && nonce == other.nonce && algorithm == other.algorithm;
}

EncryptionKey::EncryptionKey(SecretBytes k, const KeyId& id, Algorithm a)
    : key(std::move(k)), key_id(id), algorithm(a) {}

EncryptionKey::~EncryptionKey() { wipe(); }

void EncryptionKey::wipe() {
    key.wipe();
    secure_zero(key_id.data(), key_id.size());
}

// Draws as many bytes as the algorithm needs, 16 or 32, through a stack buffer that is zeroed once
// the key owns its copy.
EncryptionKey EncryptionKey::make(const KeyId& key_id, Algorithm algorithm) {
    std::uint8_t bytes[32];
    std::size_t n = algorithm_key_length(algorithm);
    random_bytes(bytes, n);
    EncryptionKey key(SecretBytes(std::span<const std::uint8_t>(bytes, n)), key_id, algorithm);
    secure_zero(bytes, sizeof bytes);
    return key;
}

std::string EncryptionKey::debug() const {
    return fmt::format("EncryptionKey {{ key: <redacted>, key_id: {}, algorithm: {} }}", bytes_debug(key_id),
                       algorithm_name(algorithm));
}

// ---------------------------------------------------------------------------------------------
// The STREAM state shared by the encryptor and the decryptor

namespace detail {

// Cipher state for one object in one direction. XChaCha20Poly1305 uses sodium_key_ and leaves ctx_
// null; the other algorithms keep their key inside ctx_ and leave sodium_key_ empty. Not copyable,
// because two copies would go on with the same counter and so repeat nonces under one key.
class AeadStream {
public:
    AeadStream(Algorithm algorithm, bool encrypt) : algorithm_(algorithm), encrypt_(encrypt) {}
    ~AeadStream() {
        if (ctx_ != nullptr) EVP_CIPHER_CTX_free(ctx_);  // cleanses the key schedule
        secure_zero(nonce_, sizeof nonce_);
        counter_ = 0;
    }
    AeadStream(const AeadStream&) = delete;
    AeadStream& operator=(const AeadStream&) = delete;

    // Checks everything before allocating. The algorithm comes from the parameters, and both
    // lengths are measured against it, so the copy into nonce_ below cannot overrun its 19 bytes.
    static common::Result<AeadStreamPtr> make(const EncryptionKey& key, const EncryptionParams& params, bool encrypt) {
        const Algorithm algorithm = params.algorithm;
        // Must precede the length lookups, which would otherwise answer with the lengths of the
        // first table entry for an unknown value.
        if (static_cast<std::uint8_t>(algorithm) > 3) return FluteError::make("Invalid algorithm");
        const std::size_t key_len = algorithm_key_length(algorithm);
        const std::size_t nonce_len = algorithm_stream_nonce_length(algorithm);
        if (key.key.size() != key_len) {
            return FluteError::make(fmt::format("Wrong key size for {}: {} bytes, expected {}",
                                                algorithm_name(algorithm), key.key.size(), key_len));
        }
        if (params.nonce.size() != nonce_len) {
            return FluteError::make(fmt::format("Wrong nonce size for {}: {} bytes, expected {}",
                                                algorithm_name(algorithm), params.nonce.size(), nonce_len));
        }
        // Owned from here on, so the error return below also frees the context and wipes the
        // nonce.
        AeadStreamPtr stream(new AeadStream(algorithm, encrypt));
        std::memcpy(stream->nonce_, params.nonce.data(), nonce_len);
        stream->nonce_len_ = nonce_len;
        if (algorithm == Algorithm::XChaCha20Poly1305) {
            sodium_ready();
            stream->sodium_key_.assign(key.key.view());
            return stream;
        }
        const EVP_CIPHER* cipher = algorithm == Algorithm::AESGCM256   ? EVP_aes_256_gcm()
                                   : algorithm == Algorithm::AESGCM128 ? EVP_aes_128_gcm()
                                                                       : EVP_chacha20_poly1305();
        stream->ctx_ = EVP_CIPHER_CTX_new();
        // Sets cipher, key and direction but no nonce; each chunk supplies its own later. The
        // 12-byte nonce is the default length of these three ciphers, so no length is set.
        if (stream->ctx_ == nullptr ||
            EVP_CipherInit_ex(stream->ctx_, cipher, nullptr, key.key.data(), nullptr, encrypt ? 1 : 0) != 1) {
            return FluteError::make(with_reason("Fail to initialise the cipher", openssl_reason()));
        }
        return stream;
    }

    // Processes a chunk with the last flag clear. After a failure the counter keeps its value, so
    // a decryptor can be given the same position again with another copy of the chunk.
    common::Result<std::vector<std::uint8_t>> next(std::span<const std::uint8_t> chunk) {
        // Stops before the counter could wrap to 0 and repeat the nonces of the first chunks.
        if (counter_ == UINT32_MAX) {
            return FluteError::make("Fail to process the chunk: the chunk counter is exhausted");
        }
        SK_TRY(auto out, process(chunk, false));
        ++counter_;
        return out;
    }

    // Has no counter check, so a stream stopped at 2^32 - 1 can still be finished: next never uses
    // that value, and the flag byte differs anyway. It leaves the counter unchanged, and the
    // owning classes discard the stream after this call.
    common::Result<std::vector<std::uint8_t>> last(std::span<const std::uint8_t> chunk) {
        return process(chunk, true);
    }

    std::uint32_t counter() const { return counter_; }
    Algorithm algorithm() const { return algorithm_; }
    void set_counter(std::uint32_t counter) { counter_ = counter; }

private:
    // Largest piece handed to one OpenSSL update call (its lengths are int).
    static constexpr std::size_t kMaxUpdate = std::size_t{1} << 30;

    // Writes stream nonce, counter and flag, and returns the total length. With a 7-byte nonce,
    // counter 258 and a non-final chunk, bytes 7 to 11 are 0, 0, 1, 2, 0. Both sides must build
    // these bytes alike or authentication fails.
    std::size_t cipher_nonce(std::uint8_t* out, bool last) const {
        std::memcpy(out, nonce_, nonce_len_);
        out[nonce_len_ + 0] = static_cast<std::uint8_t>(counter_ >> 24);
        out[nonce_len_ + 1] = static_cast<std::uint8_t>(counter_ >> 16);
        out[nonce_len_ + 2] = static_cast<std::uint8_t>(counter_ >> 8);
        out[nonce_len_ + 3] = static_cast<std::uint8_t>(counter_);
        // Binds the end of the object into the tag: a final chunk opened as a middle one, or the
        // reverse, fails authentication, which exposes a truncated object.
        out[nonce_len_ + 4] = last ? 0x01 : 0x00;
        return nonce_len_ + 5;
    }

    common::Result<std::vector<std::uint8_t>> process(std::span<const std::uint8_t> chunk, bool last) {
        // Holds the longest cipher nonce, 19 + 5 = 24 bytes; the OpenSSL ciphers read only the
        // first 12.
        std::uint8_t iv[24];
        cipher_nonce(iv, last);
        auto result = algorithm_ == Algorithm::XChaCha20Poly1305 ? process_sodium(chunk, iv) : process_openssl(chunk, iv);
        secure_zero(iv, sizeof iv);
        return result;
    }

    // Handles XChaCha20Poly1305 in a single call per chunk. The tag follows the ciphertext, so
    // sealing 100 bytes returns 116 and opening 116 returns 100.
    common::Result<std::vector<std::uint8_t>> process_sodium(std::span<const std::uint8_t> chunk,
                                                             const std::uint8_t* iv) {
        // Stands in for the data pointer of an empty span, which may be null; the length passed
        // along is still 0.
        static const std::uint8_t kEmpty[1] = {0};
        const std::uint8_t* in = chunk.empty() ? kEmpty : chunk.data();
        if (encrypt_) {
            std::vector<std::uint8_t> out(chunk.size() + kAeadTagLength);
            unsigned long long out_len = 0;
            if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &out_len, in, chunk.size(), nullptr, 0,
                                                           nullptr, iv, sodium_key_.data()) != 0) {
                return FluteError::make("Fail to seal the chunk");
            }
            out.resize(static_cast<std::size_t>(out_len));
            return out;
        }
        // Guards the subtraction below, which would wrap around to a huge size for a chunk under
        // 16 bytes.
        if (chunk.size() < kAeadTagLength) {
            return FluteError::make("Fail to open the chunk: shorter than the authentication tag");
        }
        std::vector<std::uint8_t> out(chunk.size() - kAeadTagLength + 1);  // +1: never a null buffer
        unsigned long long out_len = 0;
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, in, chunk.size(), nullptr, 0,
                                                       iv, sodium_key_.data()) != 0) {
            return FluteError::make("Fail to open the chunk: authentication failed");
        }
        // Drops the extra byte, so a chunk that is only a tag gives an empty result.
        out.resize(static_cast<std::size_t>(out_len));
        return out;
    }

    // Runs the cipher over `in` into `out` (same length) in pieces that fit an int.
    bool update(const std::uint8_t* in, std::size_t len, std::uint8_t* out) {
        while (len > 0) {
            // A chunk of 2.5 GiB goes through as 1, 1 and 0.5 GiB. The cipher carries its state
            // across the calls, so the split does not alter the output.
            const std::size_t piece = std::min(len, kMaxUpdate);
            int written = 0;
            // These ciphers produce one output byte per input byte and hold nothing back, so a
            // different count is treated as a failure.
            if (EVP_CipherUpdate(ctx_, out, &written, in, static_cast<int>(piece)) != 1 ||
                static_cast<std::size_t>(written) != piece) {
                return false;
            }
            in += piece;
            out += piece;
            len -= piece;
        }
        return true;
    }

    // Runs one chunk through the shared context in the order OpenSSL needs: nonce, expected tag
    // when opening, data, finalisation, then the new tag when sealing. An empty chunk skips the
    // data step but is still authenticated.
    common::Result<std::vector<std::uint8_t>> process_openssl(std::span<const std::uint8_t> chunk,
                                                              const std::uint8_t* iv) {
        // Clears errors left in this thread's queue by other code, so the reason attached below
        // belongs to this chunk.
        ERR_clear_error();
        // Without this check text_len would wrap around and the tag would be read from before the
        // chunk.
        if (!encrypt_ && chunk.size() < kAeadTagLength) {
            return FluteError::make("Fail to open the chunk: shorter than the authentication tag");
        }
        const std::size_t text_len = encrypt_ ? chunk.size() : chunk.size() - kAeadTagLength;
        std::vector<std::uint8_t> out(encrypt_ ? text_len + kAeadTagLength : text_len);
        std::uint8_t scratch[16];
        // The null cipher and key keep those set in make; only the nonce changes, and the context
        // starts a new message.
        if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, iv, encrypt_ ? 1 : 0) != 1) {
            return FluteError::make(with_reason("Fail to set the chunk nonce", openssl_reason()));
        }
        if (!encrypt_) {
            // Copied because the control call takes a non-const pointer while the chunk is
            // read-only. The tag is the last 16 bytes, right after text_len bytes of ciphertext.
            std::memcpy(scratch, chunk.data() + text_len, kAeadTagLength);
            if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagLength), scratch) != 1) {
                return FluteError::make(with_reason("Fail to open the chunk", openssl_reason()));
            }
        }
        if (!update(chunk.data(), text_len, out.data())) {
            return FluteError::make(with_reason(encrypt_ ? "Fail to seal the chunk" : "Fail to open the chunk",
                                                openssl_reason()));
        }
        int final_len = 0;
        // When opening, this is where the tag is compared; the plaintext in out is unverified
        // until it succeeds. No output is expected, and scratch only provides a valid pointer.
        if (EVP_CipherFinal_ex(ctx_, scratch, &final_len) != 1 || final_len != 0) {
            if (encrypt_) return FluteError::make(with_reason("Fail to seal the chunk", openssl_reason()));
            secure_zero(out.data(), out.size());  // never hand out unauthenticated plaintext
            return FluteError::make(
                with_reason("Fail to open the chunk: authentication failed", openssl_reason()));
        }
        // The tag exists only after finalisation. It is written to the 16 bytes reserved behind
        // the ciphertext.
        if (encrypt_ && EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagLength),
                                            out.data() + text_len) != 1) {
            return FluteError::make(with_reason("Fail to seal the chunk", openssl_reason()));
        }
        return out;
    }

    Algorithm algorithm_;
    bool encrypt_;
    // Index of the next chunk. Sealer and opener both start at 0 and must advance together.
    std::uint32_t counter_ = 0;
    // Sized for the longest stream nonce; nonce_len_ tells how much of it is in use.
    std::uint8_t nonce_[19] = {};
    std::size_t nonce_len_ = 0;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    // libsodium takes the key on every call, so it has to be kept here for the life of the stream.
    SecretBytes sodium_key_;
};

// Defined here because the header only declares AeadStream, and deleting it needs the complete
// type.
void AeadStreamDeleter::operator()(AeadStream* stream) const { delete stream; }

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// StreamEncryptor, StreamDecryptor

namespace {
// Returned by every call on an encryptor or decryptor whose stream was finished or moved away.
common::IoError ended_stream() { return FluteError::make("The stream has already ended"); }
}  // namespace

common::Result<StreamEncryptor> StreamEncryptor::make(const EncryptionKey& key, const EncryptionParams& params) {
    SK_TRY(auto stream, detail::AeadStream::make(key, params, true));
    return StreamEncryptor(std::move(stream));
}

common::Result<std::vector<std::uint8_t>> StreamEncryptor::next(std::span<const std::uint8_t> chunk) {
    if (!stream_) return ended_stream();
    return stream_->next(chunk);
}

// Moving the stream into a local ends it whatever the outcome: a failed call cannot be repeated,
// and the cipher state is destroyed on return.
common::Result<std::vector<std::uint8_t>> StreamEncryptor::last(std::span<const std::uint8_t> chunk) && {
    if (!stream_) return ended_stream();
    auto stream = std::move(stream_);
    return stream->last(chunk);
}

// Reads 0 once the stream has ended, so the count must be taken before last.
std::uint32_t StreamEncryptor::counter() const { return stream_ ? stream_->counter() : 0; }
// An ended stream reports AESGCM256 regardless of the algorithm it used.
Algorithm StreamEncryptor::algorithm() const { return stream_ ? stream_->algorithm() : Algorithm::AESGCM256; }

common::Result<StreamDecryptor> StreamDecryptor::make(const EncryptionKey& key, const EncryptionParams& params) {
    SK_TRY(auto stream, detail::AeadStream::make(key, params, false));
    return StreamDecryptor(std::move(stream));
}

common::Result<std::vector<std::uint8_t>> StreamDecryptor::next(std::span<const std::uint8_t> chunk) {
    if (!stream_) return ended_stream();
    return stream_->next(chunk);
}

// Ends the stream even when authentication fails, so another attempt at the final chunk needs a
// new decryptor, opened again from the first chunk.
common::Result<std::vector<std::uint8_t>> StreamDecryptor::last(std::span<const std::uint8_t> chunk) && {
    if (!stream_) return ended_stream();
    auto stream = std::move(stream_);
    return stream->last(chunk);
}

std::uint32_t StreamDecryptor::counter() const { return stream_ ? stream_->counter() : 0; }
Algorithm StreamDecryptor::algorithm() const { return stream_ ? stream_->algorithm() : Algorithm::AESGCM256; }

// Has no effect on an ended stream.
void StreamTestAccess::set_counter(StreamEncryptor& stream, std::uint32_t counter) {
    if (stream.stream_) stream.stream_->set_counter(counter);
}
void StreamTestAccess::set_counter(StreamDecryptor& stream, std::uint32_t counter) {
    if (stream.stream_) stream.stream_->set_counter(counter);
}

// Picks chunk sizes so that each sealed chunk fills exactly one source block. Tags enlarge the
// object and may add blocks, which add tags again, so the chunk count is searched upwards until
// chunks and blocks agree.
common::Result<std::vector<std::uint8_t>> StreamEncryptor::encrypt_buffer(const EncryptionKey& key,
                                                                          const EncryptionParams& params,
                                                                          std::span<const std::uint8_t> data,
                                                                          std::uint64_t e, std::uint64_t b) {
    SK_TRY(auto encryptor, StreamEncryptor::make(key, params));
    const std::uint64_t l = data.size();
    // A block must hold more than a tag, or no chunk count fits (and the search below would not
    // end); also covers an empty buffer and zero lengths, where no block can be formed.
    if (l == 0 || e == 0 || b == 0 || (e <= kAeadTagLength && b <= kAeadTagLength && e * b <= kAeadTagLength)) {
        return FluteError::make("Fail to encrypt the full buffer");
    }
    // Chunk count: each chunk adds a tag, and the enciphered object must have exactly as many
    // source blocks as chunks.
    std::uint64_t n = ceil_div(ceil_div(l, e), b);
    while (ceil_div(ceil_div(l + kAeadTagLength * n, e), b) != n) ++n;

    // Partitions the sealed length, which the receiver also sees. With l = 100, e = 10 and b = 4
    // the search starts at 3: 3 chunks give 148 bytes and 4 blocks, 4 give 164 bytes and 5 blocks,
    // 5 give 180 bytes and 5 blocks, so n = 5. The 18 symbols split into three blocks of 4 and two
    // of 3.
    const BlockPartitioning p = block_partitioning(b, l + kAeadTagLength * n, e);
    common::log::info(kEncryptionTarget, "a_large={} a_small={} nb_a_large={} nb_blocks={}", p.a_large, p.a_small,
                      p.nb_a_large, p.nb_blocks);

    std::vector<std::uint8_t> output;
    output.reserve(static_cast<std::size_t>(l + kAeadTagLength * n));
    std::uint64_t o = 0;
    for (std::uint64_t i = 0; i < p.nb_blocks; ++i) {
        // The larger blocks come first. In the example the blocks are 40, 40, 40, 30 and 30 bytes,
        // carrying 24, 24, 24, 14 and 14 bytes of plaintext, 100 in total.
        const std::uint64_t s = (i < p.nb_a_large ? p.a_large : p.a_small) * e;
        const std::uint64_t chunk = s >= kAeadTagLength ? s - kAeadTagLength : 0;
        // Takes all that remains, so a final block may fall short of s when the data does not fill
        // its last symbol: with l = 99 the last chunk is 13 bytes and seals to 29.
        if (o + chunk >= l) {
            SK_TRY(auto sealed, std::move(encryptor).last(data.subspan(static_cast<std::size_t>(o))));
            output.insert(output.end(), sealed.begin(), sealed.end());
            return output;
        }
        SK_TRY(auto sealed,
               encryptor.next(data.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(chunk))));
        output.insert(output.end(), sealed.begin(), sealed.end());
        o += chunk;
    }
    // Reached when the blocks run out before the plaintext does; the chunks sealed so far are
    // dropped.
    return FluteError::make("Fail to encrypt the full buffer");
}

// Repeats the sender's partitioning on the sealed length, so e and b must equal those used for
// sealing. Other values can cut the data elsewhere and make the tags fail.
common::Result<std::vector<std::uint8_t>> StreamDecryptor::decrypt_buffer(const EncryptionKey& key,
                                                                          const EncryptionParams& params,
                                                                          std::span<const std::uint8_t> data,
                                                                          std::uint64_t e, std::uint64_t b) {
    SK_TRY(auto decryptor, StreamDecryptor::make(key, params));
    const std::uint64_t l = data.size();
    const BlockPartitioning p = block_partitioning(b, l, e);
    std::vector<std::uint8_t> output;
    output.reserve(static_cast<std::size_t>(l));
    std::uint64_t o = 0;
    for (std::uint64_t i = 0; i < p.nb_blocks; ++i) {
        // The full block size, tag included, since next and last remove the tag themselves.
        const std::uint64_t s = (i < p.nb_a_large ? p.a_large : p.a_small) * e;
        // True for the block that reaches the end of the data, which must be opened with the last
        // flag set. For 180 bytes this is the fifth block, at o = 150.
        if (o + s >= l) {
            SK_TRY(auto opened, std::move(decryptor).last(data.subspan(static_cast<std::size_t>(o))));
            output.insert(output.end(), opened.begin(), opened.end());
            return output;
        }
        SK_TRY(auto opened, decryptor.next(data.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(s))));
        // Only chunks that passed authentication are appended. A later failure returns the error
        // alone, without the plaintext collected up to then.
        output.insert(output.end(), opened.begin(), opened.end());
        o += s;
    }
    return FluteError::make("Fail to decrypt the full buffer");
}

}  // namespace flute
