// Object encryption: an object is cut into chunks that coincide with its FEC source blocks and
// each chunk is sealed with an AEAD in the STREAM construction (cipher nonce = stream nonce ||
// 32-bit big-endian chunk counter || last-chunk flag byte, empty associated data, 16-byte tag),
// so a receiver can open every source block as soon as it is decoded, in block order.
//
// Ciphers: AES-256-GCM, AES-128-GCM and ChaCha20-Poly1305 (RFC 8439) through OpenSSL 3;
// XChaCha20-Poly1305 through libsodium. The cipher libraries stay inside the .cpp.
//
// Secrets: key bytes and nonces live in SecretBytes, which zeroes its whole allocation before
// releasing it. No debug form, log line or error text carries key bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"

namespace flute {

inline constexpr std::string_view kEncryptionTarget = "flute::common::encryption";

// AEAD algorithm; the numeric value is the code carried by the ALC encryption header extension.
enum class Algorithm : std::uint8_t {
    AESGCM256 = 0,
    AESGCM128 = 1,
    ChaCha20Poly1305 = 2,
    XChaCha20Poly1305 = 3,
};

// Text form (also the debug form): "AESGCM256", "AESGCM128", "ChaCha20Poly1305",
// "XChaCha20Poly1305".
std::string_view algorithm_name(Algorithm algorithm);
// Exact, case-sensitive match of the text form; otherwise "Invalid algorithm".
common::Result<Algorithm> algorithm_from_str(std::string_view text);
// Codes 0 to 3; any other code gives "Invalid algorithm".
common::Result<Algorithm> algorithm_from_code(std::uint8_t code);

std::size_t algorithm_key_length(Algorithm algorithm);           // 16 or 32
std::size_t algorithm_stream_nonce_length(Algorithm algorithm);  // 7, or 19 for XChaCha20Poly1305
std::size_t algorithm_cipher_nonce_length(Algorithm algorithm);  // 12, or 24 for XChaCha20Poly1305
inline constexpr std::size_t kAeadTagLength = 16;

using KeyId = std::array<std::uint8_t, 16>;

// A byte buffer for key and nonce material. Wiping sets every byte up to the length to zero,
// the length to 0, then the whole reserved capacity to zero, through writes the compiler may not
// drop; the destructor wipes before releasing the memory. Copies wipe themselves the same way.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    SecretBytes(std::initializer_list<std::uint8_t> bytes);
    SecretBytes(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* data() { return data_; }
    std::span<const std::uint8_t> view() const { return {data_, size_}; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }

    // Replaces the content (the old allocation is wiped when it is released).
    void assign(std::span<const std::uint8_t> bytes);
    // Zeroes the bytes and the reserved capacity and sets the length to 0; keeps the allocation.
    void wipe();

    // Constant-time comparison of content.
    bool operator==(const SecretBytes& other) const;

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Zeroes a byte range through writes that may not be optimised away.
void secure_zero(void* data, std::size_t length);

// Public parameters of one enciphered object. Received parameters may hold a nonce of any
// length; it is checked when a stream is made from them.
struct EncryptionParams {
    KeyId key_id{};
    SecretBytes nonce;
    Algorithm algorithm = Algorithm::AESGCM256;

    EncryptionParams() = default;
    EncryptionParams(const KeyId& key_id, SecretBytes nonce, Algorithm algorithm);
    EncryptionParams(const EncryptionParams&) = default;
    EncryptionParams(EncryptionParams&&) noexcept = default;
    EncryptionParams& operator=(const EncryptionParams&) = default;
    EncryptionParams& operator=(EncryptionParams&&) noexcept = default;
    ~EncryptionParams();

    // Fresh parameters: the key id, the algorithm and a stream nonce of the algorithm's length
    // drawn from the operating system's cryptographic random source.
    static EncryptionParams make(const KeyId& key_id, Algorithm algorithm);
    static EncryptionParams new_aes_gcm_256(const KeyId& key_id);
    static EncryptionParams new_aes_gcm_128(const KeyId& key_id);
    static EncryptionParams new_chacha20_poly1305(const KeyId& key_id);
    static EncryptionParams new_xchacha20_poly1305(const KeyId& key_id);

    // Zeroes the nonce (bytes, length, capacity) and the key id; the algorithm stays.
    void wipe();

    // `EncryptionParams { key_id: [..], nonce: [..], algorithm: AESGCM256 }` (all public values).
    std::string debug() const;

    bool operator==(const EncryptionParams& other) const;
};

// The secret key for one key id.
struct EncryptionKey {
    SecretBytes key;
    KeyId key_id{};
    Algorithm algorithm = Algorithm::AESGCM256;

    EncryptionKey() = default;
    EncryptionKey(SecretBytes key, const KeyId& key_id, Algorithm algorithm);
    EncryptionKey(const EncryptionKey&) = default;
    EncryptionKey(EncryptionKey&&) noexcept = default;
    EncryptionKey& operator=(const EncryptionKey&) = default;
    EncryptionKey& operator=(EncryptionKey&&) noexcept = default;
    ~EncryptionKey();

    // A fresh random key: 16 bytes for AESGCM128, 32 bytes for the other three.
    static EncryptionKey make(const KeyId& key_id, Algorithm algorithm);

    // Zeroes the key (bytes, length, capacity) and the key id; the algorithm stays.
    void wipe();

    // The key bytes never appear: `EncryptionKey { key: <redacted>, key_id: [..], algorithm: .. }`.
    std::string debug() const;
};

namespace detail {
class AeadStream;
struct AeadStreamDeleter {
    void operator()(AeadStream* stream) const;
};
using AeadStreamPtr = std::unique_ptr<AeadStream, AeadStreamDeleter>;
}  // namespace detail

class StreamEncryptor;
class StreamDecryptor;

// Test hook: exhausting a 32-bit chunk counter for real would take 2^32 seals.
struct StreamTestAccess {
    static void set_counter(StreamEncryptor& stream, std::uint32_t counter);
    static void set_counter(StreamDecryptor& stream, std::uint32_t counter);
};

// Seals chunks of one object. `next` any number of times, then `last` once (which ends it).
class StreamEncryptor {
public:
    // The cipher is the parameters' algorithm (the key record's own algorithm and key id are not
    // consulted); the key must have that algorithm's key length and the parameters' nonce its
    // stream nonce length.
    static common::Result<StreamEncryptor> make(const EncryptionKey& key, const EncryptionParams& params);

    // Seals a non-final chunk: ciphertext followed by the 16-byte tag. The counter advances on
    // success only; at 2^32 - 1 it fails without touching the cipher.
    common::Result<std::vector<std::uint8_t>> next(std::span<const std::uint8_t> chunk);
    // Seals the final chunk and ends the stream.
    common::Result<std::vector<std::uint8_t>> last(std::span<const std::uint8_t> chunk) &&;

    std::uint32_t counter() const;
    Algorithm algorithm() const;

    // The whole enciphered object, chunked on the source blocks it will be sent in (encoding
    // symbol length E, maximum source block length B); "Fail to encrypt the full buffer" when no
    // block can be formed.
    static common::Result<std::vector<std::uint8_t>> encrypt_buffer(const EncryptionKey& key,
                                                                    const EncryptionParams& params,
                                                                    std::span<const std::uint8_t> data,
                                                                    std::uint64_t encoding_symbol_length,
                                                                    std::uint64_t maximum_source_block_length);

    // "StreamEncryptor": key, nonce and counter never appear.
    std::string debug() const { return "StreamEncryptor"; }

private:
    friend struct StreamTestAccess;
    explicit StreamEncryptor(detail::AeadStreamPtr stream) : stream_(std::move(stream)) {}
    detail::AeadStreamPtr stream_;
};

// Opens chunks of one object; the mirror of StreamEncryptor.
class StreamDecryptor {
public:
    static common::Result<StreamDecryptor> make(const EncryptionKey& key, const EncryptionParams& params);

    // Opens a non-final chunk (ciphertext with its tag) and returns the plaintext.
    common::Result<std::vector<std::uint8_t>> next(std::span<const std::uint8_t> chunk);
    // Opens the final chunk and ends the stream.
    common::Result<std::vector<std::uint8_t>> last(std::span<const std::uint8_t> chunk) &&;

    std::uint32_t counter() const;
    Algorithm algorithm() const;

    // The whole plaintext of an enciphered object; "Fail to decrypt the full buffer" when no
    // block can be formed or the blocks run out before the data.
    static common::Result<std::vector<std::uint8_t>> decrypt_buffer(const EncryptionKey& key,
                                                                    const EncryptionParams& params,
                                                                    std::span<const std::uint8_t> data,
                                                                    std::uint64_t encoding_symbol_length,
                                                                    std::uint64_t maximum_source_block_length);

    // "StreamDecryptor": key, nonce and counter never appear.
    std::string debug() const { return "StreamDecryptor"; }

private:
    friend struct StreamTestAccess;
    explicit StreamDecryptor(detail::AeadStreamPtr stream) : stream_(std::move(stream)) {}
    detail::AeadStreamPtr stream_;
};

}  // namespace flute
