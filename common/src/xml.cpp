/*
 * Reads an XML document in one forward pass into a flat tree of nodes and attributes linked by
 * indexes, and escapes text for writing. Names, text and attribute values stay views into the
 * input where possible; those that need decoding or joining are stored in the document's arena, so
 * both input and document must outlive their use. A parser handles the prolog, then loops over the
 * element tree with its own stack, and throws an internal failure that the entry points turn into
 * an error result. A per-thread document can be lent out so that repeated parses reuse its memory.
 */
#include "common/src/xml.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/src/utf8.hpp"

namespace common::xml {

// Returns a view into the same storage; text of white space alone gives an empty view, because the
// second loop stops at `b`.
std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

namespace {

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Fast path over ASCII, 64, 32 then 8 bytes at a time.
#if defined(__SSE2__)
        while (end - p >= 64) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                             _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
            // The mask collects the top bit of each byte, so a non-zero value means that a
            // non-ASCII byte lies somewhere in these 64. The narrower loops below then move closer
            // to it.
            if (_mm_movemask_epi8(any)) break;
            p += 64;
        }
#endif
        while (end - p >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, 32);
            if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
            p += 32;
        }
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        unsigned c = *p;
        if (c < 0x80) { ++p; continue; }
        int n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // A sequence takes n + 1 bytes, so at least that many must remain before p[1] to p[n] are
        // read.
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Lead bytes C0 and C1 were refused above, so two-byte forms need no check here. E0 80 80
        // decodes to 0, below 0x800, and is refused as overlong; ED A0 80 gives 0xD800, a
        // surrogate.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

// Works on bytes, not characters: any byte from 0x80 up counts as part of a name. Whether such
// bytes form proper UTF-8 is left to the check at the end of Parser::run.
constexpr bool name_start_calc(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80; }
constexpr bool name_char_calc(unsigned c) { return name_start_calc(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// Built at compile time, so that classifying a byte is one lookup. The index must be an unsigned
// char; a negative char would read outside the arrays.
struct NameTable {
    bool start[256]{};
    bool rest[256]{};
    constexpr NameTable() {
        for (unsigned c = 0; c < 256; ++c) {
            start[c] = name_start_calc(c);
            rest[c] = name_char_calc(c);
        }
    }
};
constexpr NameTable kNames{};
inline bool name_start(unsigned char c) { return kNames.start[c]; }
inline bool name_char(unsigned char c) { return kNames.rest[c]; }

// The first position from `i` holding `a`, `b` or `c` (`n` when none): one pass where three
// searches would read attribute values and text runs three times.
inline std::size_t find_any(const char* d, std::size_t i, std::size_t n, char a, char b, char c) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        // Bit k of the mask stands for byte i + k, so the lowest set bit is the earliest hit.
        if (const int m = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        i += 16;
    }
#endif
    for (; i < n; ++i)
        if (d[i] == a || d[i] == b || d[i] == c) return i;
    return n;
}

// The end of the white space (or of the name bytes) starting at `i`, 16 bytes at a time: names
// and indentation are most of what a document's markup is made of.
inline std::size_t skip_space_bytes(const char* d, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sp = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))));
        // The mask is inverted to mark bytes that are not white space, and cut to 16 bits because
        // the inversion also sets the upper half. For a line feed, two spaces and `<`, the lowest
        // set bit is 3.
        if (const unsigned m = ~static_cast<unsigned>(_mm_movemask_epi8(sp)) & 0xFFFFu) return i + static_cast<std::size_t>(__builtin_ctz(m));
        i += 16;
    }
#endif
    while (i < n && is_space(d[i])) ++i;
    return i;
}
// Also notes the first `:` among the name bytes in `colon` (left alone when there is none).
inline std::size_t skip_name_bytes(const char* d, std::size_t i, std::size_t n, std::size_t& colon) {
#if defined(__SSE2__)
    // Bytes as signed: 0x80 and above (UTF-8 sequences) are negative, and name bytes.
    const auto within = [](__m128i x, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))), _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    while (i + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i ok = _mm_cmplt_epi8(x, _mm_setzero_si128());
        // The range from `-` to `:` also contains `/`, which ends a name in a self-closed tag such
        // as `<a/>`, so it is taken out again.
        ok = _mm_or_si128(ok, _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('/')), within(x, '-', ':')));  // - . 0-9 :
        ok = _mm_or_si128(ok, within(x, 'A', 'Z'));
        ok = _mm_or_si128(ok, within(x, 'a', 'z'));
        ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
        const unsigned m = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFFu;
        const unsigned len = m ? static_cast<unsigned>(__builtin_ctz(m)) : 16u;
        // Drops colons that stand after the end of the name. In `a b:c` the name length is 1, the
        // mask is 1, and the colon at offset 3 is ignored. With a length of 16 the mask is 0xFFFF
        // and keeps them all.
        const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')))) & ((1u << len) - 1u);
        if (c && colon == std::string_view::npos) colon = i + static_cast<std::size_t>(__builtin_ctz(c));
        if (m) return i + len;
        i += 16;
    }
#endif
    for (; i < n && name_char(static_cast<unsigned char>(d[i])); ++i)
        if (d[i] == ':' && colon == std::string_view::npos) colon = i;
    return i;
}


// Thrown by the parser from any depth of calls and caught in parse_tree, so it does not reach
// callers of the public functions.
struct Fail {
    std::string message;
};

}  // namespace

// Serves a single run over one input. `pos_` is the read position shared by all methods, and the
// input, limits and document are referred to, not copied. Methods that read a construct leave
// `pos_` just behind it on success.
class Parser {
public:
    Parser(std::string_view in, const Limits& limits, Document& doc) : in_(in), limits_(limits), doc_(doc) {}

    void run() {
        // Checked before anything is reserved, as the reservations below grow with the input size.
        if (in_.size() > limits_.max_document_size)
            throw Fail{fmt::format("document too large: {} bytes (limit {})", in_.size(), limits_.max_document_size)};
        // Steps over a UTF-8 byte order mark, which would otherwise count as text before the root
        // element.
        if (in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        // Generous estimates: untouched reserved pages cost nothing, regrowth copies do.
        doc_.nodes_.reserve(std::min<std::size_t>(in_.size() / 12 + 16, limits_.max_nodes));
        // For 1200 bytes of input this reserves room for 66 attributes, and the line above for 116
        // nodes, each capped by its limit.
        doc_.attrs_.reserve(std::min<std::size_t>(in_.size() / 24 + 16, limits_.max_attributes));
        prolog();
        if (doc_.root_ != npos) element_tree();
        // Only what was read needs to be UTF-8: whatever follows the root is never looked at.
        if (!valid_utf8(in_.substr(0, pos_))) throw Fail{"invalid UTF-8 in document"};
    }

private:
    std::string_view in_;
    const Limits& limits_;
    Document& doc_;
    std::size_t pos_ = 0;

    // An element whose end tag is still awaited. It holds indexes, not pointers, because the node
    // array may move as it grows; `last_child` lets a new child be linked without walking its
    // siblings.
    struct Open {
        std::uint32_t node;
        std::uint32_t last_child;
    };
    std::vector<Open> stack_;

    // Pending text run: one piece kept as a view, or several joined in `buf_`.
    std::string_view run_view_;
    std::string run_buf_;
    int run_pieces_ = 0;
    bool run_owned_ = false;

    // Syntax errors name the line and column (1-based, in bytes) where reading stopped.
    [[noreturn]] void fail(std::string_view what) const {
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < pos_ && i < in_.size(); ++i) {
            if (in_[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw Fail{fmt::format("syntax error: {} at line {}, column {}", what, line, col)};
    }

    [[noreturn]] static void unclosed(std::string_view name) {
        throw Fail{fmt::format("ill-formed document: start tag not closed: `</{}>` not found before end of input", name)};
    }

    bool eof() const { return pos_ >= in_.size(); }
    // in_ holds `s` at `at`; names are short, so no library call.
    bool same_bytes(std::size_t at, std::string_view s) const {
        // The first test keeps the unsigned subtraction in the second from wrapping.
        if (at > in_.size() || in_.size() - at < s.size()) return false;
        const char* p = in_.data() + at;
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, s.data() + i, 8);
            if (a != b) return false;
        }
        for (; i < s.size(); ++i)
            if (p[i] != s[i]) return false;
        return true;
    }
    // `pos_` may equal the input size, which gives false, but must not exceed it: compare would
    // then throw std::out_of_range, which parse_tree does not catch.
    bool starts(std::string_view s) const { return in_.compare(pos_, s.size(), s) == 0; }

    void skip_until(std::string_view term, std::string_view what) {
        auto p = in_.find(term, pos_);
        if (p == std::string_view::npos) {
            pos_ = in_.size();
            throw Fail{fmt::format("syntax error: unclosed {}", what)};
        }
        // Continues behind the terminator. The CDATA callers rely on this when they subtract its
        // three bytes to find the end of the content.
        pos_ = p + term.size();
    }

    void skip_spaces() {
        if (pos_ < in_.size() && is_space(in_[pos_])) pos_ = skip_space_bytes(in_.data(), pos_ + 1, in_.size());
    }

    std::string_view name() {
        std::size_t colon = std::string_view::npos;
        return name(colon);
    }
    // `colon`: where the first `:` stands in the name, npos when it has none.
    std::string_view name(std::size_t& colon) {
        const std::size_t b = pos_, n = in_.size();
        const char* d = in_.data();
        if (b >= n || !name_start(static_cast<unsigned char>(d[b]))) fail("expected a name");
        // The first byte is tested here because the scan starts at the one after it, and a name
        // may itself begin with a colon.
        colon = d[b] == ':' ? b : std::string_view::npos;
        const std::size_t i = skip_name_bytes(d, b + 1, n, colon);
        pos_ = i;
        // Turns the input position into an offset within the name: a name at 10 with its colon at
        // 13 gives 3.
        if (colon != std::string_view::npos) colon -= b;
        return in_.substr(b, i - b);
    }

    // Resolves references in `raw` into `out`.
    void decode(std::string_view raw, std::string& out) {
        std::size_t i = 0;
        while (i < raw.size()) {
            auto amp = raw.find('&', i);
            if (amp == std::string_view::npos) {
                out.append(raw.substr(i));
                break;
            }
            out.append(raw.substr(i, amp - i));
            auto semi = raw.find(';', amp);
            // Leaves at most 15 characters between `&` and `;`, so a stray ampersand is reported
            // instead of being paired with a distant semicolon.
            if (semi == std::string_view::npos || semi - amp > 16)
                throw Fail{"syntax error: `&` without a terminating `;`"};
            auto ent = raw.substr(amp + 1, semi - amp - 1);
            if (ent == "lt") out.push_back('<');
            else if (ent == "gt") out.push_back('>');
            else if (ent == "amp") out.push_back('&');
            else if (ent == "apos") out.push_back('\'');
            else if (ent == "quot") out.push_back('"');
            else if (!ent.empty() && ent[0] == '#') {
                std::uint32_t cp = 0;
                bool hex = ent.size() > 1 && ent[1] == 'x';
                auto digits = ent.substr(hex ? 2 : 1);
                if (digits.empty()) throw Fail{fmt::format("invalid character reference `&{};`", ent)};
                for (char c : digits) {
                    int d;
                    if (c >= '0' && c <= '9') d = c - '0';
                    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                    else throw Fail{fmt::format("invalid character reference `&{};`", ent)};
                    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                    // Testing after each digit also prevents overflow: the largest accepted value
                    // times 16 plus 15 is 0x10FFFFF, which fits 32 bits. `&#x20AC;` goes 0x2,
                    // 0x20, 0x20A, 0x20AC.
                    if (cp > 0x10FFFF) throw Fail{fmt::format("invalid character reference `&{};`", ent)};
                }
                // The characters XML 1.0 permits; this refuses zero, most control characters,
                // surrogates, U+FFFE and U+FFFF.
                bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                               (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
                if (!allowed) throw Fail{fmt::format("invalid character reference `&{};`", ent)};
                common::utf8::append_code_point(out, static_cast<char32_t>(cp));
            } else {
                throw Fail{fmt::format("unrecognized entity `&{};`", ent)};
            }
            i = semi + 1;
        }
    }

    std::string_view store(std::string&& s) {
        // The string is moved in before the view is taken, as a short string can hold its bytes
        // inside the object itself, and a view of the old object would then dangle.
        doc_.arena_.push_back(std::move(s));
        return doc_.arena_.back();
    }

    std::string_view resolve(std::string_view raw) {
        std::string out;
        // Enough for the whole result, because a reference is never shorter than what it stands
        // for: `&#9;` has four bytes and gives one.
        out.reserve(raw.size());
        decode(raw, out);
        return store(std::move(out));
    }

    // `literal` marks CDATA content, in which `&` is an ordinary character.
    void run_add(std::string_view piece, bool literal) {
        run_add_known(piece, !literal && piece.find('&') != std::string_view::npos);
    }
    void run_add_known(std::string_view piece, bool needs_decode) {
        // An empty piece, such as an empty CDATA section, must not count, or the next piece would
        // force a needless copy.
        if (piece.empty()) return;
        if (run_pieces_ == 0 && !needs_decode) {
            run_view_ = piece;
            run_pieces_ = 1;
            return;
        }
        // The second piece, or a first one with references, moves the run into the buffer. For
        // `a<!--c-->b` the view holds `a`, then the buffer is given `a` and extended to `ab`. When
        // the first piece needs decoding, the view is still empty and adds nothing.
        if (!run_owned_) {
            run_buf_.assign(run_view_);
            run_owned_ = true;
        }
        if (needs_decode) decode(piece, run_buf_);
        else run_buf_.append(piece);
        ++run_pieces_;
    }

    std::string_view run_take() {
        std::string_view v;
        if (run_owned_) v = store(std::move(run_buf_));
        else v = run_view_;
        // A moved-from string has unspecified content, so it is cleared before the next run
        // appends to it.
        run_buf_.clear();
        run_view_ = {};
        run_pieces_ = 0;
        run_owned_ = false;
        return v;
    }

    bool blank(std::string_view s) const {
        for (char c : s)
            if (!is_space(c)) return false;
        return true;
    }

    // Called before each start or end tag inside an element, so text takes its place among the
    // siblings before the next one is linked. Comments and processing instructions do not call it,
    // and text on both sides of them forms one node.
    void flush_run() {
        if (run_pieces_ == 0) return;
        auto text = run_take();
        // Judged after decoding, so a run made of `&#32;` alone is dropped too. Other text keeps
        // its leading and trailing white space.
        if (blank(text)) return;
        Node n;
        n.kind = Node::Kind::Text;
        n.text = text;
        append_child(n);
    }

    std::uint32_t append_child(const Node& n) {
        if (doc_.nodes_.size() >= limits_.max_nodes)
            throw Fail{fmt::format("document has more than {} nodes", limits_.max_nodes)};
        auto idx = static_cast<std::uint32_t>(doc_.nodes_.size());
        doc_.nodes_.push_back(n);
        // The first child is linked from its parent, later ones from the sibling before them. The
        // root arrives with an empty stack and gets no link; start_tag records it instead.
        if (!stack_.empty()) {
            auto& top = stack_.back();
            if (top.last_child == npos) doc_.nodes_[top.node].first_child = idx;
            else doc_.nodes_[top.last_child].next_sibling = idx;
            top.last_child = idx;
        }
        return idx;
    }

    // Returns at the end of the input, after leading text, or once the root's start tag is read.
    // In the first two cases no root is set, and run() then skips the element tree.
    void prolog() {
        while (true) {
            skip_spaces();
            if (eof()) return;
            if (starts("<?")) {
                skip_until("?>", "processing instruction");
            } else if (starts("<!--")) {
                skip_until("-->", "comment");
            } else if (starts("<!DOCTYPE") || starts("<!doctype")) {
                // With declarations refused, no document can define entities of its own, and
                // decode() need know just the five predefined names and character references.
                fail("a document type declaration is not allowed");
            } else if (starts("<![CDATA[") || in_[pos_] != '<') {
                // Text where the root element should start: kept for the record reader's message.
                while (!eof() && !(in_[pos_] == '<' && !starts("<![CDATA["))) {
                    if (starts("<![CDATA[")) {
                        auto b = pos_ + 9;
                        skip_until("]]>", "CDATA section");
                        run_add(in_.substr(b, pos_ - 3 - b), true);
                    } else {
                        auto lt = in_.find('<', pos_);
                        if (lt == std::string_view::npos) lt = in_.size();
                        run_add(in_.substr(pos_, lt - pos_), false);
                        pos_ = lt;
                    }
                }
                // Taking the run also resets its state, which element_tree needs in order to start
                // with no run pending. Blank content, such as a CDATA section of spaces, is
                // dropped and the search for the root goes on.
                auto text = run_take();
                if (!blank(text)) {
                    doc_.leading_text_ = text;
                    return;
                }
            } else if (starts("</")) {
                fail("end tag without a start tag");
            } else if (starts("<!")) {
                fail("unexpected markup declaration");
            } else {
                start_tag();
                return;
            }
        }
    }

    // Reads a start tag at pos_ (at '<'); pushes it unless it is self-closed.
    void start_tag() {
        ++pos_;
        Node n;
        n.kind = Node::Kind::Element;
        std::size_t colon;
        n.name = name(colon);
        // Where the part after the prefix begins: `xs:int` gives 3, a name without a colon 0. A
        // colon at offset 254 or later gives 0xFF, as its position plus one does not fit below
        // that mark.
        n.local_at = colon == std::string_view::npos ? 0 : colon < 0xFE ? static_cast<std::uint8_t>(colon + 1) : 0xFF;
        // An element's attributes lie side by side in the shared array, because the tag is read to
        // its end before any child starts. A start index and a count therefore describe them.
        n.attr_begin = static_cast<std::uint32_t>(doc_.attrs_.size());
        bool self_closed = false;
        while (true) {
            std::size_t before = pos_;
            skip_spaces();
            if (eof()) unclosed(n.name);
            char c = in_[pos_];
            if (c == '>') { ++pos_; break; }
            if (c == '/') {
                if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '>') { pos_ += 2; self_closed = true; break; }
                fail("expected `>` after `/`");
            }
            // `>` and `/` were handled above and need no white space before them, but an attribute
            // does: `a="1"b="2"` is refused at `b`.
            if (before == pos_) fail("expected white space before an attribute");
            auto aname = name();
            skip_spaces();
            if (eof() || in_[pos_] != '=') fail(fmt::format("expected `=` after attribute `{}`", aname));
            ++pos_;
            skip_spaces();
            if (eof() || (in_[pos_] != '"' && in_[pos_] != '\'')) fail("expected a quoted attribute value");
            char q = in_[pos_++];
            // One pass finds the closing quote and notes `<` and `&` before it.
            const char* d = in_.data();
            std::size_t end = pos_, size = in_.size();
            bool lt = false, amp = false;
            while (true) {
                end = find_any(d, end, size, q, '<', '&');
                if (end >= size) { pos_ = size; unclosed(n.name); }
                if (d[end] == q) break;
                (d[end] == '<' ? lt : amp) = true;
                ++end;
            }
            auto raw = in_.substr(pos_, end - pos_);
            // `pos_` has not moved yet, so the error names the start of the value.
            if (lt) fail("`<` in an attribute value");
            pos_ = end + 1;
            if (doc_.attrs_.size() >= limits_.max_attributes)
                throw Fail{fmt::format("document has more than {} attributes", limits_.max_attributes)};
            doc_.attrs_.push_back(Attribute{aname, amp ? resolve(raw) : raw});
        }
        n.attr_count = static_cast<std::uint32_t>(doc_.attrs_.size()) - n.attr_begin;
        if (n.attr_count > 1) check_duplicate_attributes(n);
        // The stack holds the ancestors, so self-closed elements count as well. With a limit of 2,
        // a root and its child pass, and a grandchild finds two open elements and is refused.
        if (stack_.size() >= limits_.max_depth)
            throw Fail{fmt::format("document nested deeper than {} elements", limits_.max_depth)};
        auto idx = append_child(n);
        // The stack is empty here for the root alone, because element_tree stops as soon as the
        // root is closed.
        if (stack_.empty()) doc_.root_ = idx;
        if (!self_closed) stack_.push_back(Open{idx, npos});
    }

    void check_duplicate_attributes(const Node& n) {
        if (n.attr_count < 2) return;
        const Attribute* a = doc_.attrs_.data() + n.attr_begin;
        // Up to 16 names take at most 120 comparisons and no allocation. Longer lists are sorted,
        // which brings equal names together and avoids quadratic time. Names are compared as
        // written, prefix included.
        if (n.attr_count <= 16) {
            for (std::uint32_t i = 1; i < n.attr_count; ++i)
                for (std::uint32_t j = 0; j < i; ++j)
                    if (a[i].name == a[j].name) throw Fail{fmt::format("duplicated attribute `{}`", a[i].name)};
            return;
        }
        std::vector<std::string_view> names;
        names.reserve(n.attr_count);
        for (std::uint32_t i = 0; i < n.attr_count; ++i) names.push_back(a[i].name);
        std::sort(names.begin(), names.end());
        auto d = std::adjacent_find(names.begin(), names.end());
        if (d != names.end()) throw Fail{fmt::format("duplicated attribute `{}`", *d)};
    }

    // Runs until the root's end tag empties the stack, and at once for a self-closed root. Nesting
    // uses `stack_` instead of recursion, so deep documents do not consume the call stack.
    void element_tree() {
        while (!stack_.empty()) {
            if (eof()) unclosed(doc_.nodes_[stack_.back().node].name);
            if (in_[pos_] != '<') {
                const char* d = in_.data();
                const std::size_t size = in_.size();
                std::size_t lt = pos_;
                if (run_pieces_ == 0) {
                    // White space before a tag with no run pending: it never becomes a node.
                    lt = skip_space_bytes(d, lt, size);
                    // A comment, CDATA section or processing instruction may be followed by more
                    // of the same text, so the white space before it must be kept: a space before
                    // `<![CDATA[x]]>` belongs to the text. Before ordinary text `pos_` also stays
                    // where it was, and the run includes the white space.
                    if (lt + 1 < size && d[lt] == '<' && d[lt + 1] != '!' && d[lt + 1] != '?') {
                        pos_ = lt;
                        continue;
                    }
                }
                bool amp = false;
                while (true) {
                    // Two stop bytes are enough here, so `<` is passed twice to fill the third
                    // place.
                    lt = find_any(d, lt, size, '<', '&', '<');
                    if (lt >= size || d[lt] == '<') break;
                    amp = true;
                    ++lt;
                }
                run_add_known(in_.substr(pos_, lt - pos_), amp);
                pos_ = lt;
                continue;
            }
            // A `<` as the last byte gives zero and goes on to start_tag, which reports the
            // missing name.
            char next = pos_ + 1 < in_.size() ? in_[pos_ + 1] : '\0';
            if (next == '!') {
                if (starts("<![CDATA[")) {
                    auto b = pos_ + 9;
                    skip_until("]]>", "CDATA section");
                    run_add(in_.substr(b, pos_ - 3 - b), true);
                } else if (starts("<!--")) {
                    skip_until("-->", "comment");
                } else {
                    fail("markup declaration inside an element");
                }
            } else if (next == '?') {
                skip_until("?>", "processing instruction");
            } else if (next == '/') {
                // Must come before the pop below, so that pending text is attached to the element
                // being closed and not to its parent.
                flush_run();
                pos_ += 2;
                auto open = doc_.nodes_[stack_.back().node].name;
                std::string_view nm;
                std::size_t after = pos_ + open.size();
                // The byte after the match is tested as well, since with `a` open, `</ab>` begins
                // with the right bytes but is another name.
                if (same_bytes(pos_, open) &&
                    (after >= in_.size() || !name_char(static_cast<unsigned char>(in_[after])))) {
                    nm = open;  // the usual case: the name matches
                    pos_ = after;
                } else {
                    nm = name();
                }
                skip_spaces();
                if (eof()) unclosed(open);
                if (in_[pos_] != '>') fail("expected `>` in end tag");
                ++pos_;
                if (nm != open)
                    throw Fail{fmt::format("ill-formed document: expected `</{}>`, but `</{}>` was found", open, nm)};
                stack_.pop_back();
            } else {
                flush_run();
                start_tag();
            }
        }
    }
};

namespace {
// Turns the parser's failures and exhausted memory into error results. After an error `doc` may
// hold part of a tree, which parse_into discards and ScratchDocument::parse clears before its next
// use.
Result<void> parse_tree(Document& doc, std::string_view text, const Limits& limits) {
    try {
        Parser p(text, limits, doc);
        p.run();
    } catch (const Fail& f) {
        return IoError(IoErrorKind::InvalidData, f.message);
    } catch (const std::bad_alloc&) {
        return IoError(IoErrorKind::OutOfMemory, "out of memory while reading the document");
    }
    return {};
}

Result<Document> parse_into(Document&& doc, std::string_view text, const Limits& limits) {
    if (auto r = parse_tree(doc, text, limits); !r.ok()) return std::move(r).error();
    return std::move(doc);
}
}  // namespace

Result<Document> parse(std::string_view text, const Limits& limits) { return parse_into(Document{}, text, limits); }

// Views into the arena end here, so decoded text and attribute values taken from the document must
// no longer be used.
void Document::clear() {
    nodes_.clear();
    attrs_.clear();
    arena_.clear();
    root_ = npos;
    leading_text_.reset();
}

namespace {
// One document per thread, needing no lock. `lent` tells whether a ScratchDocument is using it at
// the moment.
struct ThreadTree {
    Document doc;
    bool lent = false;
};
ThreadTree& thread_tree() {
    thread_local ThreadTree t;
    return t;
}
}  // namespace

ScratchDocument::ScratchDocument() {
    auto& t = thread_tree();
    if (t.lent) {
        // A second ScratchDocument alive on the same thread gets a document of its own, as sharing
        // would clear the tree the first one is still using.
        doc_ = &own_.emplace();
    } else {
        t.lent = true;
        doc_ = &t.doc;
    }
}

// Looks up the tree of the current thread, so a borrowing object must be destroyed on the thread
// that made it.
ScratchDocument::~ScratchDocument() {
    if (own_) return;
    auto& t = thread_tree();
    // A tree that grew beyond `kept_bytes` is replaced, so that one large document does not hold
    // its memory for the life of the thread; a smaller one is just emptied for reuse.
    if (doc_->tree_bytes() > kept_bytes) t.doc = Document{};
    else t.doc.clear();
    t.lent = false;
}

Result<void> ScratchDocument::parse(std::string_view text, const Limits& limits) {
    // Ends the previous result: nodes and views from an earlier parse on this object are gone. The
    // new tree refers to `text`, which must stay alive while the tree is read.
    doc_->clear();
    return parse_tree(*doc_, text, limits);
}

Result<Document> parse_owned(std::string text, const Limits& limits) {
    // The arena's strings never move (a deque keeps its elements in place), so views into the
    // kept copy stay valid when the document is moved.
    Document doc;
    doc.arena_.push_back(std::move(text));
    // Taken from the arena's copy and not from the parameter, which has been moved from.
    std::string_view view = doc.arena_.back();
    return parse_into(std::move(doc), view, limits);
}

// Appends to `out`, copying the stretch between two special characters in one piece. For `a<b` it
// adds `a`, then `&lt;`, sets `start` to 2, and adds `b` after the loop.
void escape_text(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            default: continue;
        }
        out.append(text.substr(start, i - start));
        out.append(rep);
        start = i + 1;
    }
    out.append(text.substr(start));
}

// Escapes the double quote but not the apostrophe, so the result belongs between double quotes.
void escape_attr(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            default: continue;
        }
        out.append(text.substr(start, i - start));
        out.append(rep);
        start = i + 1;
    }
    out.append(text.substr(start));
}

}  // namespace common::xml
