/*
 * Turns received body and query bytes into checked values and builds the plain-text answers for
 * the cases that fail. decode_content() picks a decoder by coding name; each decoder fills a fixed
 * buffer in a loop and tests the limit before appending, so the body never grows past it.
 * query_u32() builds on parse_query(), which splits first and decodes after. Decoding and query
 * failures come back as a status or message in the result, and choosing the answer is left to the
 * caller.
 */
#include "src/http/body.hpp"
#include "common/src/ascii.hpp"

#include <cctype>
#include <charconv>
#include <memory>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

namespace skerrow::http {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Accepts printable ASCII without spaces or the listed separators. An empty string is no token, so
// "application/" fails in is_json_content_type().
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 32 || c >= 127) return false;
        if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

constexpr std::size_t kChunk = 16384;

// Inflates until the stream ends, the limit is passed or inflate() makes no more headway. With
// `limit` 20000, a first full chunk brings the body to 16384 bytes; a second would make 32768, so
// the result is Overflow and the body keeps only the first chunk.
Decoded zlib_decode(std::string&& in, std::size_t limit, bool gzip) {
    Decoded d;
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper; plain MAX_WBITS expects a
    // zlib header and checksum.
    if (inflateInit2(&zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) {
        d.status = Decoded::Status::Corrupt;
        d.error = "decoder initialisation failed";
        return d;
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[kChunk];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = sizeof buf - zs.avail_out;
        if (d.body.size() + got > limit) {
            d.status = Decoded::Status::Overflow;
            return d;
        }
        d.body.append(buf, got);
        if (rc == Z_STREAM_END) {
            // gzip allows members one after another.
            if (gzip && zs.avail_in > 0) {
                // inflateReset() keeps the window setting and leaves next_in and avail_in alone,
                // so the next round starts at the following member and appends to the same body.
                if (inflateReset(&zs) != Z_OK) break;
                continue;
            }
            return d;
        }
        // Input that stops early is seen one round late: the call that takes the last bytes can
        // still return Z_OK, and the next one, with nothing to read or write, returns Z_BUF_ERROR.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && got == 0) {
            d.status = Decoded::Status::Corrupt;
            d.error = gzip ? "unexpected end of gzip stream" : "unexpected end of deflate stream";
            return d;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    d.status = Decoded::Status::Corrupt;
    d.error = gzip ? "corrupt gzip stream" : "corrupt deflate stream";
    d.body.clear();
    return d;
}

Decoded brotli_decode(std::string&& in, std::size_t limit) {
    Decoded d;
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!st) {
        d.status = Decoded::Status::Corrupt;
        d.error = "decoder initialisation failed";
        return d;
    }
    std::size_t avail_in = in.size();
    const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    uint8_t buf[kChunk];
    for (;;) {
        std::size_t avail_out = sizeof buf;
        uint8_t* next_out = buf;
        const auto rc = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        const std::size_t got = sizeof buf - avail_out;
        if (d.body.size() + got > limit) {
            d.status = Decoded::Status::Overflow;
            return d;
        }
        d.body.append(reinterpret_cast<const char*>(buf), got);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return d;
        // More output is waiting than the buffer could hold, so go round again from the same input
        // position. The whole input was offered at once, so a request for more input means that it
        // was cut short.
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        d.status = Decoded::Status::Corrupt;
        d.error = rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT
                      ? "unexpected end of brotli stream"
                      : std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get())));
        d.body.clear();
        return d;
    }
}

Decoded zstd_decode(std::string&& in, std::size_t limit) {
    Decoded d;
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!dctx) {
        d.status = Decoded::Status::Corrupt;
        d.error = "decoder initialisation failed";
        return d;
    }
    // Bodies are small: refuse frames that ask for a window over 16 MiB of decoder memory.
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, 24);
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    char buf[kChunk];
    // ZSTD_decompressStream() returns 0 once a frame is fully decoded and flushed. Starting at 1
    // makes an empty input enter the loop, where it ends as an unexpected end rather than as an
    // empty body.
    std::size_t last = 1;
    while (ib.pos < ib.size || last != 0) {
        ZSTD_outBuffer ob{buf, sizeof buf, 0};
        last = ZSTD_decompressStream(dctx.get(), &ob, &ib);
        if (ZSTD_isError(last)) {
            d.status = Decoded::Status::Corrupt;
            d.error = ZSTD_getErrorName(last);
            d.body.clear();
            return d;
        }
        if (d.body.size() + ob.pos > limit) {
            d.status = Decoded::Status::Overflow;
            return d;
        }
        d.body.append(buf, ob.pos);
        // All input is used, the buffer has room left and the frame is still open, so no later
        // call could finish it. A full buffer is different: more output may be waiting, and the
        // loop goes on.
        if (ib.pos == ib.size && ob.pos < ob.size && last != 0) {
            d.status = Decoded::Status::Corrupt;
            d.error = "unexpected end of zstd stream";
            d.body.clear();
            return d;
        }
    }
    return d;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in one pass and never rescans its output: "%2B" gives 2 * 16 + 11 = 43, a literal '+', and
// "%2541" gives "%41". An escape cut off by the end, such as "%4", is copied as it is.
std::string form_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    std::string_view ct = *content_type;
    // Parameters go first: "application/json; charset=utf-8" leaves "application/json".
    ct = trim(ct.substr(0, ct.find(';')));
    const auto slash = ct.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view type = ct.substr(0, slash);
    const std::string_view sub = ct.substr(slash + 1);
    if (!is_token(type) || !is_token(sub)) return false;
    const std::string s = common::ascii_lower(sub);
    if (s == "json") return true;
    // The length test demands a name before the suffix, so "ld+json" passes and "+json" alone does
    // not.
    return s.size() > 5 && s.compare(s.size() - 5, 5, "+json") == 0;
}

Decoded decode_content(std::optional<std::string_view> content_encoding, std::string&& body, std::size_t limit) {
    // The whole value is compared as one coding name, so a list such as "gzip, br" counts as an
    // unknown coding.
    const std::string enc = content_encoding ? common::ascii_lower(trim(*content_encoding)) : std::string();
    if (enc == "gzip" || enc == "x-gzip") return zlib_decode(std::move(body), limit, true);
    if (enc == "deflate") return zlib_decode(std::move(body), limit, false);
    if (enc == "br") return brotli_decode(std::move(body), limit);
    if (enc == "zstd") return zstd_decode(std::move(body), limit);
    Decoded d;
    if (body.size() > limit) {
        d.status = Decoded::Status::Overflow;
        return d;
    }
    d.body = std::move(body);
    return d;
}

Response content_type_error() { return Response::text(400, "Content type error"); }
Response json_deserialize_error(std::string_view message) {
    return Response::text(400, fmt::format("Json deserialize error: {}", message));
}
Response json_too_large(std::uint64_t length, std::size_t limit) {
    return Response::text(413, fmt::format("JSON payload ({} bytes) is larger than allowed (limit: {} bytes).", length, limit));
}
Response json_overflow(std::size_t limit) {
    return Response::text(413, fmt::format("JSON payload has exceeded limit ({} bytes).", limit));
}
Response payload_overflow() { return Response::text(413, "A payload reached size limit."); }
Response payload_error(std::string_view message) {
    return Response::text(400, fmt::format("Error that occur during reading payload: {}", message));
}
Response query_deserialize_error(std::string_view message) {
    return Response::text(400, fmt::format("Query deserialize error: {}", message));
}
Response context_not_found() { return Response::text(404, "Context not found"); }
Response unavailable(std::string_view component, std::string_view reason) {
    std::string text = fmt::format("{} unavailable: {}", component, reason);
    // The component as named in running text ("bitrate actor") begins the sentence here.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return Response::text(503, std::move(text));
}

// Splits at '&' and at the first '=' before decoding, so an escaped "%26" or "%3D" stays part of
// its key or value. "a=b=c&&d" gives ("a", "b=c") and ("d", ""): empty items are dropped, while
// order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(form_decode(item), std::string());
        } else {
            out.emplace_back(form_decode(item.substr(0, eq)), form_decode(item.substr(eq + 1)));
        }
    }
    return out;
}

QueryU32 query_u32(std::string_view query, std::string_view key) {
    QueryU32 r;
    std::optional<std::string> text;
    for (auto& [k, v] : parse_query(query)) {
        if (k != key) continue;
        if (text) {
            r.error = fmt::format("duplicate field `{}`", key);
            return r;
        }
        text = std::move(v);
    }
    if (!text) {
        r.error = fmt::format("missing field `{}`", key);
        return r;
    }
    std::string_view t = *text;
    if (t.empty()) {
        r.error = "cannot parse integer from empty string";
        return r;
    }
    // A bare '+' in the query was already decoded to a space and fails the digit test; "%2B5"
    // arrives here as "+5" and reads as 5.
    if (t.front() == '+') t.remove_prefix(1);
    if (t.empty()) {
        r.error = "invalid digit found in string";
        return r;
    }
    // With signs and other characters ruled out here, from_chars() can only fail on range:
    // 4294967295 is read, 4294967296 is too large.
    for (char c : t) {
        if (c < '0' || c > '9') {
            r.error = "invalid digit found in string";
            return r;
        }
    }
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) {
        r.error = "number too large to fit in target type";
        return r;
    }
    r.value = v;
    return r;
}

}  // namespace skerrow::http
