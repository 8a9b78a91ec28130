/*
 * Exercises the chunked authenticated encryption of flute, from algorithm names and key records up
 * to chunk streams and whole buffers. Fixed keys, key ids and nonces come from small pattern
 * helpers, so a sealer and an opener built separately within one test agree on their inputs.
 * Streams are driven in order: creation, next for the non-final chunks, then last once, with a
 * counter that both ends must keep in step. A sealing helper written directly on OpenSSL and
 * libsodium supplies the expected bytes, and log captures check what is reported for errors and
 * for chunk partitioning.
 */
#include "flute/src/common/encryption.hpp"

#include <cstring>
#include <new>
#include <numeric>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "common/src/log.hpp"

namespace flute {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream tests loop over this list, so a new algorithm is covered only once it is added here.
// raw_seal needs a branch for it as well, because there any value that is neither AES nor
// XChaCha20 falls through to ChaCha20-Poly1305.
constexpr Algorithm kAll[] = {Algorithm::AESGCM256, Algorithm::AESGCM128, Algorithm::ChaCha20Poly1305,
                              Algorithm::XChaCha20Poly1305};

// Consecutive bytes starting at seed, wrapping modulo 256 through the cast. key_id_of(0) is 0 to
// 15, the list that the debug test spells out; key_id_of(250) reaches 255 at index 5 and continues
// with 0.
KeyId key_id_of(std::uint8_t seed) {
    KeyId id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed + i);
    return id;
}

// Bytes rise by 7 modulo 256, so pattern(4) is 1, 8, 15, 22. Since 7 is odd, the values repeat
// only after 256 positions, and neighbouring bytes differ. Two different seeds give buffers that
// differ at every position, which lets tests tell chunks and keys of equal length apart.
Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Fixed key and params so that outputs are reproducible.
EncryptionKey fixed_key(Algorithm a) {
    // The seeds 0x40 for the key and 0xA0 for the nonce are repeated in NonceLayoutMatchesRawAead,
    // which rebuilds both byte strings for the raw primitive. Changing a seed in one place only
    // makes that test fail.
    Bytes k = pattern(algorithm_key_length(a), 0x40);
    return EncryptionKey(SecretBytes(k), key_id_of(9), a);
}
EncryptionParams fixed_params(Algorithm a) {
    Bytes n = pattern(algorithm_stream_nonce_length(a), 0xA0);
    return EncryptionParams(key_id_of(9), SecretBytes(n), a);
}

// ---- Algorithm ---------------------------------------------------------------------------------

TEST(EncryptionAlgorithm, TextAndCodeForms) {
    struct Case {
        Algorithm a;
        const char* text;
        std::uint8_t code;
        // The cipher nonce is the stream nonce plus 5 bytes, four for the chunk counter and one
        // for the final flag: 7 + 5 = 12 for three of the algorithms and 19 + 5 = 24 for
        // XChaCha20.
        std::size_t key, stream_nonce, cipher_nonce;
    } cases[] = {
        {Algorithm::AESGCM256, "AESGCM256", 0, 32, 7, 12},
        {Algorithm::AESGCM128, "AESGCM128", 1, 16, 7, 12},
        {Algorithm::ChaCha20Poly1305, "ChaCha20Poly1305", 2, 32, 7, 12},
        {Algorithm::XChaCha20Poly1305, "XChaCha20Poly1305", 3, 32, 19, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(algorithm_name(c.a), c.text);
        auto from_text = algorithm_from_str(c.text);
        ASSERT_TRUE(from_text.ok());
        EXPECT_EQ(*from_text, c.a);
        auto from_code = algorithm_from_code(c.code);
        ASSERT_TRUE(from_code.ok());
        EXPECT_EQ(*from_code, c.a);
        // The enumerator's numeric value is itself the code, so reordering the enumeration would
        // change what a stored or transmitted code means. This check pins the order.
        EXPECT_EQ(static_cast<std::uint8_t>(c.a), c.code);
        EXPECT_EQ(algorithm_key_length(c.a), c.key);
        EXPECT_EQ(algorithm_stream_nonce_length(c.a), c.stream_nonce);
        EXPECT_EQ(algorithm_cipher_nonce_length(c.a), c.cipher_nonce);
    }
}

TEST(EncryptionAlgorithm, InvalidTextAndCodes) {
    common::log::Capture capture;
    // Matching is exact: lower case, a trailing blank, added hyphens and the empty string are all
    // refused rather than normalised.
    for (const char* text : {"aesgcm256", "AESGCM256 ", "", "AES-GCM-256", "xchacha20poly1305"}) {
        auto r = algorithm_from_str(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message, "Invalid algorithm");
        EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    }
    // 4 is the first code after the highest valid one, 3, and 255 is the largest a byte can hold.
    // The loop variable is an int so that a failure prints a number instead of a character.
    for (int code : {4, 5, 128, 255}) {
        auto r = algorithm_from_code(static_cast<std::uint8_t>(code));
        ASSERT_FALSE(r.ok()) << code;
        EXPECT_EQ(r.error().message, "Invalid algorithm");
    }
    EXPECT_TRUE(capture.contains(common::log::Level::Error, "\"Invalid algorithm\"", "flute::tools::error"));
}

// ---- Parameters and keys -----------------------------------------------------------------------

TEST(EncryptionParams, FreshParametersAndKeys) {
    const KeyId id = key_id_of(3);
    for (Algorithm a : kAll) {
        SCOPED_TRACE(algorithm_name(a));
        auto p1 = EncryptionParams::make(id, a);
        auto p2 = EncryptionParams::make(id, a);
        EXPECT_EQ(p1.algorithm, a);
        EXPECT_EQ(p1.key_id, id);
        EXPECT_EQ(p1.nonce.size(), algorithm_stream_nonce_length(a));
        // Even the short nonce has 7 bytes, or 56 random bits, so two equal draws by chance are
        // about a 1 in 2^56 event. A failure here points to the random source, not to bad luck.
        EXPECT_FALSE(p1.nonce == p2.nonce);  // drawn from the random source
        auto k1 = EncryptionKey::make(id, a);
        auto k2 = EncryptionKey::make(id, a);
        EXPECT_EQ(k1.key.size(), a == Algorithm::AESGCM128 ? 16u : 32u);
        EXPECT_EQ(k1.key_id, id);
        EXPECT_EQ(k1.algorithm, a);
        EXPECT_FALSE(k1.key == k2.key);
    }
    EXPECT_EQ(EncryptionParams::new_aes_gcm_256(id).algorithm, Algorithm::AESGCM256);
    EXPECT_EQ(EncryptionParams::new_aes_gcm_128(id).algorithm, Algorithm::AESGCM128);
    EXPECT_EQ(EncryptionParams::new_chacha20_poly1305(id).algorithm, Algorithm::ChaCha20Poly1305);
    EXPECT_EQ(EncryptionParams::new_xchacha20_poly1305(id).nonce.size(), 19u);
}

TEST(EncryptionParams, DebugFormsShowNoKeyMaterial) {
    EncryptionParams params(key_id_of(0), SecretBytes{1, 2, 3, 4, 5, 6, 7}, Algorithm::AESGCM128);
    EXPECT_EQ(params.debug(),
              "EncryptionParams { key_id: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], "
              "nonce: [1, 2, 3, 4, 5, 6, 7], algorithm: AESGCM128 }");

    // A single repeated value makes a leak easy to search for in decimal or hexadecimal. The key
    // id is limited to 0 to 15, so its own printed numbers cannot produce a false match for 171.
    EncryptionKey key(SecretBytes(Bytes(16, 0xAB)), key_id_of(0), Algorithm::AESGCM128);
    const std::string dbg = key.debug();
    EXPECT_EQ(dbg.find("171"), std::string::npos);  // 0xAB in decimal
    EXPECT_EQ(dbg.find("ab"), std::string::npos);
    EXPECT_NE(dbg.find("<redacted>"), std::string::npos);

    auto enc = StreamEncryptor::make(fixed_key(Algorithm::AESGCM256), fixed_params(Algorithm::AESGCM256));
    auto dec = StreamDecryptor::make(fixed_key(Algorithm::AESGCM256), fixed_params(Algorithm::AESGCM256));
    ASSERT_TRUE(enc.ok() && dec.ok());
    EXPECT_EQ(enc->debug(), "StreamEncryptor");
    EXPECT_EQ(dec->debug(), "StreamDecryptor");
}

// Wiping: the nonce/key buffers (every reserved byte) and the key id hold zeros afterwards. The
// heap buffer is checked through an explicit wipe (its memory is released on destruction); the
// in-object key id is checked after a real destructor call on placement storage.
TEST(EncryptionParams, WipedOnDestruction) {
    SecretBytes bytes(Bytes(32, 0x5A));
    // After this call bytes 7 to 31 lie beyond size() but still inside the allocation, where parts
    // of the longer first content could survive. That is why the loop below runs to capacity() and
    // not to size().
    bytes.assign(Bytes(7, 0x33));  // shorter content in the same, larger allocation
    ASSERT_EQ(bytes.capacity(), 32u);
    bytes.wipe();
    EXPECT_EQ(bytes.size(), 0u);
    for (std::size_t i = 0; i < bytes.capacity(); ++i) ASSERT_EQ(bytes.data()[i], 0) << i;

    EncryptionParams params(key_id_of(1), SecretBytes(Bytes(19, 0x77)), Algorithm::XChaCha20Poly1305);
    params.wipe();
    EXPECT_EQ(params.nonce.size(), 0u);
    for (std::size_t i = 0; i < params.nonce.capacity(); ++i) ASSERT_EQ(params.nonce.data()[i], 0);
    EXPECT_EQ(params.key_id, KeyId{});
    EXPECT_EQ(params.algorithm, Algorithm::XChaCha20Poly1305);  // not wiped

    alignas(EncryptionParams) unsigned char pstore[sizeof(EncryptionParams)];
    auto* p = new (pstore) EncryptionParams(key_id_of(1), SecretBytes(Bytes(7, 0x77)), Algorithm::AESGCM256);
    // The offset has to be taken while the object is alive, since the member may not be named
    // after the destructor has run. The storage is a plain unsigned char array declared outside
    // the object, so its bytes can still be copied out afterwards, and no second destructor call
    // follows at the end of the scope.
    const std::ptrdiff_t poff = reinterpret_cast<unsigned char*>(&p->key_id) - pstore;
    p->~EncryptionParams();
    KeyId after{};
    std::memcpy(after.data(), pstore + poff, after.size());
    EXPECT_EQ(after, KeyId{});

    alignas(EncryptionKey) unsigned char kstore[sizeof(EncryptionKey)];
    auto* k = new (kstore) EncryptionKey(SecretBytes(Bytes(32, 0x66)), key_id_of(1), Algorithm::AESGCM256);
    const std::ptrdiff_t koff = reinterpret_cast<unsigned char*>(&k->key_id) - kstore;
    k->~EncryptionKey();
    std::memcpy(after.data(), kstore + koff, after.size());
    EXPECT_EQ(after, KeyId{});

    EncryptionKey key(SecretBytes(Bytes(32, 0x66)), key_id_of(1), Algorithm::AESGCM256);
    key.wipe();
    EXPECT_EQ(key.key.size(), 0u);
    for (std::size_t i = 0; i < key.key.capacity(); ++i) ASSERT_EQ(key.key.data()[i], 0);
    EXPECT_EQ(key.key_id, KeyId{});
}

// ---- Stream creation ---------------------------------------------------------------------------

TEST(EncryptionStream, CreationChecksKeyAndNonceLengths) {
    common::log::Capture capture;
    struct Case {
        Algorithm a;
        std::size_t key_len, nonce_len;
    } bad[] = {
        {Algorithm::XChaCha20Poly1305, 32, 7},
        {Algorithm::AESGCM128, 32, 7},
        {Algorithm::AESGCM256, 16, 7},
        {Algorithm::ChaCha20Poly1305, 32, 19},
        {Algorithm::AESGCM256, 32, 0},
        {Algorithm::AESGCM256, 0, 7},
    };
    // The key record and the parameters name the same algorithm in each row, which leaves the
    // lengths as the only reason for refusal. XChaCha20 gets a 7-byte nonce where it needs 19,
    // AESGCM128 a 32-byte key where it needs 16, and so on to an empty nonce and an empty key.
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << algorithm_name(c.a) << " key " << c.key_len << " nonce " << c.nonce_len);
        EncryptionKey key(SecretBytes(Bytes(c.key_len, 0xAB)), key_id_of(0), c.a);
        EncryptionParams params(key_id_of(0), SecretBytes(Bytes(c.nonce_len, 0xCD)), c.a);
        auto d = StreamDecryptor::make(key, params);
        ASSERT_FALSE(d.ok());
        EXPECT_FALSE(d.error().message.empty());
        EXPECT_FALSE(StreamEncryptor::make(key, params).ok());
        EXPECT_FALSE(StreamDecryptor::decrypt_buffer(key, params, Bytes(100), 10, 10).ok());
        // A 100-byte buffer with 10 x 10 chunks is a valid shape, as the chunk limit of 100
        // exceeds the 16-byte tag. The one-shot call therefore has to fail because of the key or
        // nonce length.
        EXPECT_FALSE(StreamEncryptor::encrypt_buffer(key, params, Bytes(100), 10, 10).ok());
    }
    {
        // An algorithm value outside the enumeration never selects a cipher.
        EncryptionKey key(SecretBytes(Bytes(32, 0xAB)), key_id_of(0), Algorithm::AESGCM256);
        // The key record is valid and holds 32 bytes, so the error can come only from the
        // algorithm in the parameters. The message is the one that the text and code parsers give.
        EncryptionParams params(key_id_of(0), SecretBytes(Bytes(7, 0xCD)), static_cast<Algorithm>(9));
        auto d = StreamDecryptor::make(key, params);
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error().message, "Invalid algorithm");
    }
    // No error line carries the key bytes (0xAB = 171).
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.message.find("171"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("AB"), std::string::npos) << r.message;
    }
}

TEST(EncryptionStream, CipherChosenByParametersNotKeyRecord) {
    // Key record says AESGCM128 but holds 32 bytes; the parameters say AESGCM256: accepted.
    EncryptionKey key(SecretBytes(pattern(32)), key_id_of(0), Algorithm::AESGCM128);
    // These parameters carry key id 9 while the key carries id 0. Creation accepts the pair, so
    // matching a key to its parameters by id is up to the caller.
    auto params = fixed_params(Algorithm::AESGCM256);
    EXPECT_TRUE(StreamEncryptor::make(key, params).ok());
}

// ---- Known answer: the cipher nonce layout through the raw primitive ----------------------------

Bytes raw_seal(Algorithm a, const Bytes& key, const Bytes& nonce, const Bytes& plain) {
    // The result is the ciphertext followed by the 16-byte tag, the layout the streams produce: 33
    // plaintext bytes become 49. libsodium writes both parts in one call, while the OpenSSL path
    // below has to append the tag itself. The checks are EXPECT because gtest's ASSERT macros need
    // a function returning void.
    Bytes out(plain.size() + 16);
    if (a == Algorithm::XChaCha20Poly1305) {
        unsigned long long len = 0;
        EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &len, plain.data(), plain.size(), nullptr,
                                                             0, nullptr, nonce.data(), key.data()),
                  0);
        return out;
    }
    const EVP_CIPHER* cipher = a == Algorithm::AESGCM256   ? EVP_aes_256_gcm()
                               : a == Algorithm::AESGCM128 ? EVP_aes_128_gcm()
                                                           : EVP_chacha20_poly1305();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    // The nonce length must be set after the cipher is chosen and before the nonce is passed in,
    // hence the two init calls: the first selects only the cipher, the second supplies key and
    // nonce.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr), 1);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size())), 1);
    // These ciphers run as stream modes, so Final adds no output bytes, but it completes the tag.
    // Asking for the tag before this call would not give a finished one.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &len), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + plain.size()), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Appends the counter, most significant byte first, and then the flag, which is 1 for the final
// chunk and 0 otherwise. With the 7-byte stream nonce A0 A7 AE B5 BC C3 CA, counter 0x01020305 and
// flag 1, the 12-byte result ends in 01 02 03 05 01.
Bytes cipher_nonce(const Bytes& stream_nonce, std::uint32_t counter, std::uint8_t flag) {
    Bytes n = stream_nonce;
    n.push_back(static_cast<std::uint8_t>(counter >> 24));
    n.push_back(static_cast<std::uint8_t>(counter >> 16));
    n.push_back(static_cast<std::uint8_t>(counter >> 8));
    n.push_back(static_cast<std::uint8_t>(counter));
    n.push_back(flag);
    return n;
}

TEST(EncryptionStream, NonceLayoutMatchesRawAead) {
    // sodium_init returns 0 the first time, 1 if the library is already initialised and -1 on
    // failure, so any non-negative result will do. raw_seal calls libsodium directly and relies on
    // this having happened.
    ASSERT_GE(sodium_init(), 0);
    for (Algorithm a : kAll) {
        SCOPED_TRACE(algorithm_name(a));
        const Bytes key = pattern(algorithm_key_length(a), 0x40);
        const Bytes stream_nonce = pattern(algorithm_stream_nonce_length(a), 0xA0);
        auto enc = StreamEncryptor::make(fixed_key(a), fixed_params(a));
        ASSERT_TRUE(enc.ok());
        const Bytes c0 = pattern(33, 1), c1 = pattern(100, 2), c2 = pattern(5, 3);
        auto s0 = enc->next(c0);
        auto s1 = enc->next(c1);
        ASSERT_TRUE(s0.ok() && s1.ok());
        EXPECT_EQ(enc->counter(), 2u);
        EXPECT_EQ(*s0, raw_seal(a, key, cipher_nonce(stream_nonce, 0, 0), c0));
        EXPECT_EQ(*s1, raw_seal(a, key, cipher_nonce(stream_nonce, 1, 0), c1));
        // A counter with all four bytes distinct shows the big-endian order.
        StreamTestAccess::set_counter(*enc, 0x01020304);
        auto s2 = enc->next(c2);
        ASSERT_TRUE(s2.ok());
        EXPECT_EQ(*s2, raw_seal(a, key, cipher_nonce(stream_nonce, 0x01020304, 0), c2));
        // last takes the counter left by the previous next, 0x01020305, and sets the flag to 1. It
        // is called on an rvalue because it consumes the stream.
        auto s3 = std::move(*enc).last(c1);
        ASSERT_TRUE(s3.ok());
        EXPECT_EQ(*s3, raw_seal(a, key, cipher_nonce(stream_nonce, 0x01020305, 1), c1));
        // An empty final chunk is just a tag.
        auto enc2 = StreamEncryptor::make(fixed_key(a), fixed_params(a));
        auto s4 = std::move(*enc2).last({});
        ASSERT_TRUE(s4.ok());
        EXPECT_EQ(*s4, raw_seal(a, key, cipher_nonce(stream_nonce, 0, 1), {}));
    }
}

// ---- Chunk streams -----------------------------------------------------------------------------

TEST(EncryptionStream, NextAndLastRoundTrip) {
    for (Algorithm a : kAll) {
        SCOPED_TRACE(algorithm_name(a));
        auto enc = StreamEncryptor::make(fixed_key(a), fixed_params(a));
        auto dec = StreamDecryptor::make(fixed_key(a), fixed_params(a));
        ASSERT_TRUE(enc.ok() && dec.ok());
        // Sealed sizes are 1016, 16, 17 and 4112. The empty chunk in second place still yields a
        // tag and uses up one counter value, which is why the decryptor stands at 4 afterwards.
        const Bytes chunks[] = {pattern(1000), pattern(0), pattern(1), pattern(4096)};
        for (const auto& c : chunks) {
            auto sealed = enc->next(c);
            ASSERT_TRUE(sealed.ok());
            EXPECT_EQ(sealed->size(), c.size() + 16);
            auto opened = dec->next(*sealed);
            ASSERT_TRUE(opened.ok());
            EXPECT_EQ(*opened, c);
        }
        EXPECT_EQ(dec->counter(), 4u);
        auto sealed = std::move(*enc).last(pattern(77));
        ASSERT_TRUE(sealed.ok());
        auto opened = std::move(*dec).last(*sealed);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(*opened, pattern(77));
        // A consumed stream refuses further use instead of crashing.
        EXPECT_FALSE(enc->next(pattern(3)).ok());  // NOLINT(bugprone-use-after-move)
        EXPECT_FALSE(dec->next(*sealed).ok());     // NOLINT(bugprone-use-after-move)
    }
}

TEST(EncryptionStream, TamperedOrMisplacedChunksFail) {
    for (Algorithm a : kAll) {
        SCOPED_TRACE(algorithm_name(a));
        auto enc = StreamEncryptor::make(fixed_key(a), fixed_params(a));
        ASSERT_TRUE(enc.ok());
        // n0, n1 and fin are sealed under counters 0, 1 and 2, with the flag set only for fin. The
        // blocks below each present one of them in a state where the counter, the flag, the key or
        // the bytes do not match.
        const Bytes n0 = *enc->next(pattern(64, 1));
        const Bytes n1 = *enc->next(pattern(64, 2));
        const Bytes fin = *std::move(*enc).last(pattern(10, 3));

        // Each block starts from a decryptor at counter 0, so the result of one block cannot
        // depend on the attempts made in another.
        auto fresh = [&] { return std::move(StreamDecryptor::make(fixed_key(a), fixed_params(a)).value()); };
        {
            auto dec = fresh();
            Bytes bad = n0;
            bad[5] ^= 0x01;  // ciphertext bit
            EXPECT_FALSE(dec.next(bad).ok());
            bad = n0;
            bad.back() ^= 0x80;  // tag bit
            EXPECT_FALSE(dec.next(bad).ok());
            EXPECT_EQ(dec.counter(), 0u);  // failures do not advance
            // The untouched chunk opens after two failed attempts because the counter stayed at 0.
            // Had a failure advanced it, the nonce would no longer match and the stream could not
            // recover.
            EXPECT_TRUE(dec.next(n0).ok());
            EXPECT_EQ(dec.counter(), 1u);
        }
        {
            auto dec = fresh();
            EXPECT_FALSE(dec.next(n1).ok());  // out of order
        }
        {
            auto dec = fresh();
            ASSERT_TRUE(dec.next(n0).ok());
            // The decryptor is brought to counter 2, the value fin was sealed under. Only the
            // final flag then differs, so the refusal below comes from the flag and not from the
            // position.
            ASSERT_TRUE(dec.next(n1).ok());
            EXPECT_FALSE(dec.next(fin).ok());  // final chunk opened as non-final
        }
        {
            auto dec = fresh();
            EXPECT_FALSE(std::move(dec).last(n0).ok());  // non-final chunk opened as final
        }
        {
            auto dec = fresh();
            EXPECT_FALSE(dec.next(Bytes(15, 0)).ok());  // shorter than a tag
            EXPECT_FALSE(dec.next({}).ok());
        }
        {
            EncryptionKey other = fixed_key(a);
            // Each key byte is one higher than in fixed_key, and the length is still right.
            // Creation therefore succeeds, and the wrong key shows only when the first tag is
            // checked.
            other.key = SecretBytes(pattern(algorithm_key_length(a), 0x41));
            auto dec = StreamDecryptor::make(other, fixed_params(a));
            ASSERT_TRUE(dec.ok());
            EXPECT_FALSE(dec->next(n0).ok());  // wrong key
        }
    }
}

TEST(EncryptionStream, CounterExhaustion) {
    for (Algorithm a : kAll) {
        SCOPED_TRACE(algorithm_name(a));
        auto enc = StreamEncryptor::make(fixed_key(a), fixed_params(a));
        auto dec = StreamDecryptor::make(fixed_key(a), fixed_params(a));
        ASSERT_TRUE(enc.ok() && dec.ok());
        StreamTestAccess::set_counter(*enc, 0xFFFFFFFEu);
        StreamTestAccess::set_counter(*dec, 0xFFFFFFFEu);
        auto sealed = enc->next(pattern(20));
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(enc->counter(), 0xFFFFFFFFu);
        // 0xFFFFFFFF is kept for the final chunk: next refuses it and leaves the counter alone
        // instead of wrapping to 0. A wrap would reuse nonces under the same key, which breaks
        // both AES-GCM and Poly1305.
        EXPECT_FALSE(enc->next(pattern(20)).ok());
        EXPECT_EQ(enc->counter(), 0xFFFFFFFFu);
        ASSERT_TRUE(dec->next(*sealed).ok());
        EXPECT_FALSE(dec->next(*sealed).ok());
        EXPECT_EQ(dec->counter(), 0xFFFFFFFFu);
        // The final chunk still fits: 2^32 - 1 non-final chunks and one final one.
        auto fin = std::move(*enc).last(pattern(9));
        ASSERT_TRUE(fin.ok());
        auto opened = std::move(*dec).last(*fin);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(*opened, pattern(9));
    }
}

// ---- Whole buffers -----------------------------------------------------------------------------

// Splits an enciphered object at the given sizes and opens each piece (next, ..., last),
// returning the plaintext sizes; checks the chunk structure rather than only the round trip.
std::vector<std::size_t> open_chunks(Algorithm a, const Bytes& data, const std::vector<std::size_t>& sizes) {
    // The sizes must not add up to more than data holds, since the spans below are built without a
    // bounds check.
    auto dec = std::move(StreamDecryptor::make(fixed_key(a), fixed_params(a)).value());
    std::vector<std::size_t> out;
    std::size_t o = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::span<const std::uint8_t> piece(data.data() + o, sizes[i]);
        // Only the last piece goes through last, which consumes the decryptor, so the move happens
        // in the final iteration and nothing uses dec afterwards.
        auto r = i + 1 < sizes.size() ? dec.next(piece) : std::move(dec).last(piece);
        // An empty vector marks a piece that did not open. It equals none of the expected size
        // lists, so the caller's comparison fails.
        if (!r.ok()) return {};
        out.push_back(r->size());
        o += sizes[i];
    }
    return out;
}

TEST(EncryptionBuffer, ChunkSizes) {
    struct Case {
        std::size_t len;
        std::uint64_t e, b;
        std::size_t out_len;
        // A sealed chunk holds at most e x b bytes including its 16-byte tag. For 1000/100/4 that
        // is 384 plaintext bytes, so three chunks and 1000 + 3 x 16 = 1048 bytes. These make 11
        // symbols of 100, shared out as 4, 4 and 3; the last chunk ends early at 248. In the
        // 390-byte row, 422 bytes make 5 symbols, split 3 and 2, so the chunks are 300 and 122 and
        // not 400 and a small rest.
        std::vector<std::size_t> sealed;  // sizes of the sealed chunks in order
        std::vector<std::size_t> plain;
        const char* log;
    } cases[] = {
        {1000, 100, 4, 1048, {400, 400, 248}, {384, 384, 232}, "a_large=4 a_small=3 nb_a_large=2 nb_blocks=3"},
        {390, 100, 4, 422, {300, 122}, {284, 106}, "a_large=3 a_small=2 nb_a_large=1 nb_blocks=2"},
        {100, 1280, 64, 116, {116}, {100}, "a_large=1 a_small=1 nb_a_large=0 nb_blocks=1"},
        {1000, 100, 1, 1192, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 92},
         {84, 84, 84, 84, 84, 84, 84, 84, 84, 84, 84, 76}, "a_large=1 a_small=1 nb_a_large=0 nb_blocks=12"},
    };
    for (const auto& c : cases) {
        for (Algorithm a : kAll) {
            SCOPED_TRACE(testing::Message() << c.len << "/" << c.e << "/" << c.b << " " << algorithm_name(a));
            common::log::Capture capture;
            const Bytes plain = pattern(c.len);
            auto sealed = StreamEncryptor::encrypt_buffer(fixed_key(a), fixed_params(a), plain, c.e, c.b);
            ASSERT_TRUE(sealed.ok());
            EXPECT_EQ(sealed->size(), c.out_len);
            EXPECT_TRUE(capture.contains(common::log::Level::Info, c.log, "flute::common::encryption"));
            EXPECT_EQ(open_chunks(a, *sealed, c.sealed), c.plain);
            auto opened = StreamDecryptor::decrypt_buffer(fixed_key(a), fixed_params(a), *sealed, c.e, c.b);
            ASSERT_TRUE(opened.ok());
            EXPECT_EQ(*opened, plain);
        }
    }
}

TEST(EncryptionBuffer, RoundTripManyShapes) {
    const Algorithm a = Algorithm::ChaCha20Poly1305;
    for (std::size_t len : {1u, 15u, 16u, 17u, 99u, 100u, 101u, 3001u}) {
        // 17x1 and 1x17 both limit a chunk to 17 bytes, a tag plus one plaintext byte, the
        // smallest usable chunk; 3001 bytes then take 3001 chunks and 51017 sealed bytes. 1024x64
        // is the other extreme, where each length fits in one chunk.
        for (auto [e, b] : {std::pair<std::uint64_t, std::uint64_t>{100, 4}, {17, 1}, {1, 17}, {1024, 64}, {64, 3}}) {
            SCOPED_TRACE(testing::Message() << len << " " << e << "x" << b);
            const Bytes plain = pattern(len);
            auto sealed = StreamEncryptor::encrypt_buffer(fixed_key(a), fixed_params(a), plain, e, b);
            ASSERT_TRUE(sealed.ok());
            auto opened = StreamDecryptor::decrypt_buffer(fixed_key(a), fixed_params(a), *sealed, e, b);
            ASSERT_TRUE(opened.ok());
            EXPECT_EQ(*opened, plain);
        }
    }
}

TEST(EncryptionBuffer, Failures) {
    const Algorithm a = Algorithm::AESGCM256;
    auto enc = [&](const Bytes& d, std::uint64_t e, std::uint64_t b) {
        return StreamEncryptor::encrypt_buffer(fixed_key(a), fixed_params(a), d, e, b);
    };
    auto dec = [&](const Bytes& d, std::uint64_t e, std::uint64_t b) {
        return StreamDecryptor::decrypt_buffer(fixed_key(a), fixed_params(a), d, e, b);
    };
    struct Case {
        std::size_t len;
        std::uint64_t e, b;
    } cases[] = {{0, 100, 4}, {100, 0, 4}, {100, 100, 0}, {100, 4, 4}, {100, 16, 1}, {100, 1, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " " << c.e << "x" << c.b);
        auto r = enc(pattern(c.len), c.e, c.b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Fail to encrypt the full buffer");
    }
    for (const auto& c : {Case{0, 100, 4}, Case{100, 0, 4}, Case{100, 100, 0}}) {
        auto r = dec(pattern(c.len), c.e, c.b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Fail to decrypt the full buffer");
    }
    // Tampering anywhere in the object fails the whole buffer.
    auto sealed = enc(pattern(1000), 100, 4);
    ASSERT_TRUE(sealed.ok());
    // The offsets are the first and last byte of the first chunk, the first byte of the second and
    // the last byte of the object. 399 and 1047 fall in a tag, 0 and 400 in ciphertext.
    for (std::size_t at : {0u, 399u, 400u, 1047u}) {
        Bytes bad = *sealed;
        bad[at] ^= 0x04;
        EXPECT_FALSE(dec(bad, 100, 4).ok()) << at;
    }
    // Other chunk boundaries than the sender's fail too.
    EXPECT_FALSE(dec(*sealed, 100, 6).ok());
    // A truncated object: the final chunk is checked as final, so a cut at a chunk boundary fails.
    EXPECT_FALSE(dec(Bytes(sealed->begin(), sealed->begin() + 800), 100, 4).ok());
}

}  // namespace
}  // namespace flute
