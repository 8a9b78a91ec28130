/*
 * Parses JSON text into a tree of values, then reads typed values and records out of it, with
 * errors that name a line and column. The tree holds event numbers rather than offsets: events are
 * counted while it is built, and an error looks its number up in a list of token spans scanned
 * from the text on first need. Syntax errors come back from parse as a result, while errors of
 * type, range or structure are thrown as ReadFailure. Numbers stay text until a type is asked for,
 * so wide integers lose no digits.
 */
#include "common/src/json_reader.hpp"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include "common/src/errors_text.hpp"
#include "common/src/json_writer.hpp"
#include "common/src/u128.hpp"

namespace common::json {

namespace {

using boost::system::error_code;
using sv = boost::json::string_view;

// The four white space bytes of JSON, independent of the locale.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Builds the document tree from the parser's events. Every begin, key, scalar and end is one
// event, numbered in order; the same numbering is recovered from the text when an error needs a
// position.
struct Builder {
    // The parser takes these four limits from its handler. The largest size_t lifts them, so
    // nesting is bounded by the depth option set in parse, and sizes are not.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // The innermost container is last; syntax_error reads it to know whether an object or an array
    // was open.
    std::vector<Value> stack;  // containers being filled
    Value root;
    // Number of the next event. In {"a":[1]} the object begins at 0, the key is 1, the array runs
    // from 2 to 4 with its item at 3, and the object ends at 5.
    std::uint32_t ev = 0;
    std::string buf;  // key, string or number text being gathered
    // Tells the closing quote of a key from that of a string value: after the first a ":" is due,
    // after the second a "," or "}".
    bool last_was_key = false;

    // Places a finished value: as the root when nothing is open, as the value of the waiting key
    // in an object, or as a new item of an array. A container comes here when it ends, not when it
    // begins, so it arrives complete.
    void put(Value&& v) {
        last_was_key = false;
        if (stack.empty()) {
            root = std::move(v);
            return;
        }
        Value& top = stack.back();
        if (top.kind == Kind::Object && !top.children.empty() && pending_key) {
            top.children.back().value = std::move(v);
            pending_key = false;
        } else {
            // Array items share the Member type with an empty key; they have no key event, and 0
            // fills its place.
            top.children.push_back(Member{{}, 0, std::move(v)});
        }
    }
    // True from a key until its value is put, or until a container opens as that value.
    bool pending_key = false;

    // A scalar is a single token, so it begins and ends at the same event. Taking the number here
    // keeps the count in step with the token scan of event_span.
    Value scalar(Kind k) {
        Value v;
        v.kind = k;
        v.ev = v.ev_end = ev++;
        return v;
    }
    bool begin(Kind k) {
        Value v;
        v.kind = k;
        v.ev = ev++;
        // A key given before this container stays pending in the parent; the container's own
        // members start without one.
        stack.push_back(std::move(v));
        saved_pending.push_back(pending_key);
        pending_key = false;
        last_was_key = false;
        return true;
    }
    bool end() {
        Value v = std::move(stack.back());
        stack.pop_back();
        v.ev_end = ev++;
        // Restored before put, which needs it to find the key this container belongs to.
        pending_key = saved_pending.back();
        saved_pending.pop_back();
        put(std::move(v));
        return true;
    }
    // The parent's pending_key for each open container, in step with stack. Without it the inner
    // object of {"a":{"b":1}}, closing after "b" has cleared the flag, would be added as a second,
    // nameless member instead of becoming the value of "a".
    std::vector<bool> saved_pending;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return begin(Kind::Object); }
    bool on_object_end(std::size_t, error_code&) { return end(); }
    bool on_array_begin(error_code&) { return begin(Kind::Array); }
    bool on_array_end(std::size_t, error_code&) { return end(); }
    bool on_key_part(sv s, std::size_t, error_code&) {
        buf.append(s.data(), s.size());
        return true;
    }
    // The parser may deliver a key, string or number in parts. `s` is only the last one, so it is
    // joined to what the part handlers left in buf.
    bool on_key(sv s, std::size_t, error_code&) {
        buf.append(s.data(), s.size());
        Member m;
        m.key = std::move(buf);
        // A moved-from string has unspecified content; the clear makes sure the next token starts
        // empty.
        buf.clear();
        m.key_ev = ev++;
        stack.back().children.push_back(std::move(m));
        pending_key = true;
        last_was_key = true;
        return true;
    }
    bool on_string_part(sv s, std::size_t, error_code&) {
        buf.append(s.data(), s.size());
        return true;
    }
    bool on_string(sv s, std::size_t, error_code&) {
        Value v = scalar(Kind::String);
        buf.append(s.data(), s.size());
        v.text = std::move(buf);
        buf.clear();
        put(std::move(v));
        return true;
    }
    bool on_number_part(sv s, error_code&) {
        buf.append(s.data(), s.size());
        return true;
    }
    bool number(sv s) {
        Value v = scalar(Kind::Number);
        buf.append(s.data(), s.size());
        v.text = std::move(buf);
        buf.clear();
        put(std::move(v));
        return true;
    }
    // The converted values are dropped and the digits kept, so an integer too wide for 64 bits,
    // which the parser hands over as a double, can still be read exactly.
    bool on_int64(std::int64_t, sv s, error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, sv s, error_code&) { return number(s); }
    bool on_double(double, sv s, error_code&) { return number(s); }
    bool on_bool(bool b, error_code&) {
        Value v = scalar(Kind::Bool);
        v.boolean = b;
        put(std::move(v));
        return true;
    }
    bool on_null(error_code&) {
        put(scalar(Kind::Null));
        return true;
    }
    bool on_comment_part(sv, error_code&) { return true; }
    bool on_comment(sv, error_code&) { return true; }
};

// Lines count from 1, and the column is the number of bytes, not characters, between the last
// newline and the offset. To name byte i itself a caller therefore passes i + 1: in `[1,]` the "]"
// at byte 3 is at column 4.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column};
}

std::string with_position(std::string_view text, std::size_t offset, std::string_view message) {
    const auto [line, column] = position_of(text, offset);
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Whether byte `i` lies inside a string literal (the text before it being valid JSON so far).
bool inside_string(std::string_view s, std::size_t i) {
    bool in = false;
    for (std::size_t k = 0; k < i && k < s.size(); ++k) {
        // The byte after a backslash is skipped, so an escaped quote does not end the string and
        // an escaped backslash does not escape what follows it.
        if (in && s[k] == '\\') {
            ++k;
        } else if (s[k] == '"') {
            in = !in;
        }
    }
    return in;
}

// Gives '\0' when only white space, or nothing, comes before `i`.
char last_significant(std::string_view s, std::size_t i) {
    while (i > 0) {
        --i;
        if (!is_ws(s[i])) return s[i];
    }
    return '\0';
}

bool number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
bool letter(char c) { return c >= 'a' && c <= 'z'; }

// The token (number or literal) that ends at the last significant byte before `i`, if any.
enum class Tok { None, CompleteNumber, PartialNumber, Literal, PartialLiteral };
// Steps back over white space, then over the characters a token can hold. `1.5` is a complete
// number, `1e` and `-` are partial because they do not end in a digit, and `tru` is a partial
// literal. A bracket, comma or quote in that place gives None.
Tok token_before(std::string_view s, std::size_t i) {
    std::size_t j = std::min(i, s.size());
    while (j > 0 && is_ws(s[j - 1])) --j;
    std::size_t b = j;
    auto tok_char = [](char c) { return number_char(c) || letter(c) || (c >= 'A' && c <= 'Z'); };
    while (b > 0 && tok_char(s[b - 1])) --b;
    if (b == j) return Tok::None;
    const std::string_view t = s.substr(b, j - b);
    if ((t[0] >= '0' && t[0] <= '9') || t[0] == '-') {
        const char last = t.back();
        return (last >= '0' && last <= '9') ? Tok::CompleteNumber : Tok::PartialNumber;
    }
    return (t == "true" || t == "false" || t == "null") ? Tok::Literal : Tok::PartialLiteral;
}

// Words for a syntax error at byte `i`, in the terms of the JSON reader clients know.
std::string syntax_error(std::string_view s, std::size_t i, const error_code& ec, const Builder& b) {
    namespace e = boost::json;
    const std::size_t n = s.size();
    // The i >= n test also keeps the read of s[i] further down within the text.
    const bool eof = ec == e::error::incomplete || i >= n;
    const bool in_str = inside_string(s, i);
    const char p = last_significant(s, std::min(i, n));
    const bool in_object = !b.stack.empty() && b.stack.back().kind == Kind::Object;
    const bool in_array = !b.stack.empty() && b.stack.back().kind == Kind::Array;
    const Tok tok = in_str ? Tok::None : token_before(s, i);

    // These codes name the fault by themselves, so they are answered before the checks below,
    // which infer it from the text around byte `i`.
    if (ec == e::error::too_deep) return with_position(s, i + 1, "recursion limit exceeded");
    if (ec == e::error::exponent_overflow) return with_position(s, i, "number out of range");
    if (ec == e::error::illegal_leading_surrogate) return with_position(s, i, "lone leading surrogate in hex escape");
    if (ec == e::error::illegal_trailing_surrogate) return with_position(s, i, "invalid unicode code point");
    if (ec == e::error::expected_hex_digit) return with_position(s, i + 1, "invalid escape");
    if (ec == e::error::expected_utf16_escape) return with_position(s, i + 1, "unexpected end of hex escape");

    // An open string is tested first, then an unfinished token, then the innermost container: `[1`
    // ends within a list, `[1.` is an invalid number, and `[tru` ends within a value.
    if (eof) {
        std::string_view what = "EOF while parsing a value";
        if (in_str) {
            what = "EOF while parsing a string";
        } else if (tok == Tok::PartialNumber) {
            what = "invalid number";
        } else if (tok == Tok::PartialLiteral) {
            what = "EOF while parsing a value";
        } else if (in_object) {
            what = "EOF while parsing an object";
        } else if (in_array) {
            what = "EOF while parsing a list";
        }
        return with_position(s, n, what);
    }

    const auto c = static_cast<unsigned char>(s[i]);
    if (!in_str && (c == 't' || c == 'f' || c == 'n')) {
        // A misspelt literal: the parser stops at its start, the error names the first wrong byte.
        const std::string_view lit = c == 't' ? "true" : c == 'f' ? "false" : "null";
        // In `[nulx]` the literal starts at byte 1 and differs at k = 3, so the error names column
        // 5; in `[nul` the text ends first. A literal spelt correctly falls through, since then
        // its place is wrong, as in `[1 true]`.
        for (std::size_t k = 1; k < lit.size(); ++k) {
            if (i + k >= n) return with_position(s, n, "EOF while parsing a value");
            if (s[i + k] != lit[k]) return with_position(s, i + k + 1, "expected ident");
        }
    }
    std::string_view what;
    if (in_str) {
        if (c < 0x20) {
            what = "control character (\\u0000-\\u001F) found while parsing a string";
        } else if (c >= 0x80) {
            what = "invalid unicode code point";
        } else if (i >= 6 && s[i - 6] == '\\' && s[i - 5] == 'u' && (s[i - 4] == 'd' || s[i - 4] == 'D') &&
                   std::string_view("89abAB").find(s[i - 3]) != std::string_view::npos) {
            what = "lone leading surrogate in hex escape";
        } else {
            what = "invalid escape";
        }
    } else if (tok == Tok::PartialNumber) {
        what = "invalid number";
    } else if (tok == Tok::PartialLiteral) {
        what = "expected ident";
    } else if (in_object) {
        // The last significant byte tells what was due. `{"a":1,}` has a trailing comma and `{"a"
        // 1}` lacks its colon. In `{"a":"b" 1}` that byte is a quote as well, but last_was_key is
        // false, so a "," or "}" was expected.
        if (p == '{' || p == ',') {
            what = (p == ',' && c == '}') ? "trailing comma" : "key must be a string";
        } else if (p == ':') {
            what = "expected value";
        } else if (p == '"' && b.last_was_key) {
            what = "expected `:`";
        } else {
            what = "expected `,` or `}`";
        }
    } else if (in_array) {
        if (p == ',' && c == ']') {
            what = "trailing comma";
        } else if (p == '[' || p == ',') {
            what = "expected value";
        } else {
            what = "expected `,` or `]`";
        }
    } else if (p == '\0') {
        what = "expected value";
    } else {
        what = "trailing characters";
    }
    return with_position(s, i + 1, what);
}

// Number text to binary in the "C" locale whatever the process locale is (the window toolkit
// sets the user's locale, whose decimal separator may be a comma).
locale_t c_locale() {
    // Made once and kept for the life of the process. If it cannot be made, the two converters
    // below fall back to the process locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
double text_to_f64(const std::string& t) {
    const locale_t loc = c_locale();
    return loc ? strtod_l(t.c_str(), nullptr, loc) : std::strtod(t.c_str(), nullptr);
}
float text_to_f32(const std::string& t) {
    const locale_t loc = c_locale();
    return loc ? strtof_l(t.c_str(), nullptr, loc) : std::strtof(t.c_str(), nullptr);
}

std::string float_text(double d) {
    std::string out;
    append_json_f64(out, d);
    return out;
}

}  // namespace

// Judged by spelling, not by value: `1.0` and `1e3` are whole numbers but not integer text.
bool Value::is_integer_text() const {
    return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos;
}

// The first match wins when a key is repeated. A value that is not an object gives null, just as a
// missing key does. The pointer refers into this tree and lives no longer than it.
const Value* Value::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : children) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

std::pair<std::size_t, std::size_t> Document::position(std::size_t offset) const { return position_of(text_, offset); }

std::pair<std::size_t, std::size_t> Document::event_span(std::uint32_t ev) const {
    // The scan runs at the first lookup and its result is kept, so a document whose positions are
    // never asked for does not pay for it.
    if (spans_.empty() && events_ > 0) {
        // The text is valid JSON: a flat token scan meets the tokens in the parser's event order.
        spans_.reserve(events_);
        const std::string_view s = text_;
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = s[i];
            if (is_ws(c) || c == ',' || c == ':') {
                ++i;
            } else if (c == '{' || c == '[' || c == '}' || c == ']') {
                spans_.emplace_back(i, i + 1);
                ++i;
            } else if (c == '"') {
                // A string is one span with its quotes, and brackets or commas inside it are
                // passed over. Keys and string values need no telling apart, as either one counts
                // as a single event in Builder.
                const std::size_t b = i++;
                while (i < n && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
                ++i;
                spans_.emplace_back(b, std::min(i, n));
            } else {
                const std::size_t b = i;
                while (i < n && !is_ws(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}' && s[i] != ':') ++i;
                spans_.emplace_back(b, i);
            }
        }
    }
    // An event number past the last one gives an empty span at the end of the text.
    if (ev < spans_.size()) return spans_[ev];
    return {text_.size(), text_.size()};
}

Result<Document> parse(std::string_view text, const ParseOptions& opts) {
    boost::json::parse_options po;
    po.max_depth = opts.max_depth;
    boost::json::basic_parser<Builder> p(po);
    error_code ec;
    // The `false` says that no more text will follow, so a document cut short is an error rather
    // than a pause.
    const std::size_t used = p.write_some(false, text.data(), text.size(), ec);
    if (ec) return IoError(IoErrorKind::InvalidData, syntax_error(text, used, ec, p.handler()));
    if (used < text.size()) {
        // Only white space may follow the value; the parser stops at anything else.
        const char prev = used > 0 ? text[used - 1] : '\0';
        const char c = text[used];
        // A number that starts with 0 ends there for the parser, so `01` stops at the "1" and is
        // called an invalid number at column 2. `10` is taken whole and does not meet this test.
        const bool bad_number = prev == '0' && c >= '0' && c <= '9';
        return IoError(IoErrorKind::InvalidData,
                       with_position(text, used + 1, bad_number ? "invalid number" : "trailing characters"));
    }
    Document d;
    // The document keeps its own copy of the text for later position lookups, so the caller's
    // buffer need not outlive this call.
    d.text_.assign(text);
    d.root_ = std::move(p.handler().root);
    d.events_ = p.handler().ev;
    return d;
}

// ---------------------------------------------------------------------------------------------

std::size_t Reader::value_begin(const Value& v) const { return doc_.event_span(v.ev).first; }
// Uses the end event, so for a container this is the offset just after its closing bracket.
std::size_t Reader::value_end(const Value& v) const { return doc_.event_span(v.ev_end).second; }

// The Reader's failures all end in this throw, so a fail call does not return and the code after
// it can rely on the condition that was checked.
void Reader::fail_at_offset(std::size_t offset, std::string_view message) const {
    throw ReadFailure(with_position(doc_.text(), offset, message));
}

void Reader::fail_at_value_end(const Value& v, std::string_view message) const { fail_at_offset(value_end(v), message); }

void Reader::fail_before_value(const Value& v, std::string_view message) const { fail_at_offset(value_begin(v), message); }

void Reader::fail_invalid_type(const Value& v, std::string_view expected) const {
    const std::string msg = errtext::invalid_type(unexpected(v), expected);
    // A container is refused before it is entered; a scalar after it was read.
    if (v.is_object() || v.is_array()) fail_before_value(v, msg);
    fail_at_value_end(v, msg);
}

void Reader::fail_int(const Value& v, std::string_view expected) const {
    fail_at_value_end(v, fmt::format("invalid value: integer `{}`, expected {}", v.text, expected));
}

// Splits integer text into a sign and a 64-bit magnitude. `integer` stays false for anything but a
// number, for a fraction or exponent, and for a value beyond the 64-bit range, so it must be
// tested before the magnitude is used.
Reader::IntText Reader::classify(const Value& v) {
    IntText r;
    if (!v.is_number() || !v.is_integer_text()) return r;
    std::string_view t = v.text;
    if (!t.empty() && t[0] == '-') {
        r.negative = true;
        t.remove_prefix(1);
    }
    std::uint64_t m = 0;
    for (char c : t) {
        const unsigned d = static_cast<unsigned>(c - '0');
        // Compares without computing m * 10 + d, which could wrap. For 18446744073709551616, one
        // above the u64 maximum, m is 1844674407370955161 at the last digit; that digit, 6, lowers
        // the bound to 1844674407370955160, so the number is refused.
        if (m > (UINT64_MAX - d) / 10) return r;  // beyond 64 bits: a float, as the reader sees it
        m = m * 10 + d;
    }
    // A negative integer must fit i64; "-0" reads as the float -0.0.
    if (r.negative && (m == 0 || m > (std::uint64_t(1) << 63))) return r;
    r.integer = true;
    r.magnitude = m;
    return r;
}

std::string Reader::unexpected(const Value& v) const {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Kind::String: return errtext::unexpected_string(v.text);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        case Kind::Number: {
            const IntText it = classify(v);
            if (it.integer) return fmt::format("integer `{}`", v.text);
            const double d = text_to_f64(v.text);
            // A number such as 1e999 does not fit a double, so this error takes the place of the
            // type error being worded.
            if (std::isinf(d)) fail_at_value_end(v, "number out of range");
            return fmt::format("floating point `{}`", float_text(d));
        }
    }
    return "null";
}

// The order of the checks picks the message. A minus sign is out of range, reported at the sign
// itself, even in `-1.5`; `1.5` is an invalid type; digits that parse_u128 refuses are out of
// range.
template <>
unsigned __int128 Reader::as_int<unsigned __int128>(const Value& v) const {
    if (!v.is_number()) fail_invalid_type(v, "u128");
    if (!v.text.empty() && v.text[0] == '-') fail_at_offset(value_begin(v) + 1, "number out of range");
    if (!v.is_integer_text()) fail_invalid_type(v, "u128");
    const auto r = parse_u128(v.text);
    if (!r) fail_at_value_end(v, "number out of range");
    return *r;
}

template <>
__int128 Reader::as_int<__int128>(const Value& v) const {
    if (!v.is_number() || !v.is_integer_text()) fail_invalid_type(v, "i128");
    std::string_view t = v.text;
    const bool neg = !t.empty() && t[0] == '-';
    if (neg) t.remove_prefix(1);
    const auto r = parse_u128(t);
    // Two's complement holds one more negative value: the limit is 2^127 after a minus sign and
    // 2^127 - 1 otherwise.
    const unsigned __int128 lim = (static_cast<unsigned __int128>(1) << 127) - (neg ? 0 : 1);
    if (!r || *r > lim) fail_at_value_end(v, "number out of range");
    // Negated while still unsigned, where wrapping is defined; a signed negation of 2^127 could
    // not be represented.
    return neg ? static_cast<__int128>(static_cast<unsigned __int128>(0) - *r) : static_cast<__int128>(*r);
}

// Integer text is accepted as well. JSON has no spelling for infinity, so an infinite result can
// only mean overflow.
double Reader::as_f64(const Value& v) const {
    if (!v.is_number()) fail_invalid_type(v, "f64");
    const double d = text_to_f64(v.text);
    if (std::isinf(d)) fail_at_value_end(v, "number out of range");
    return d;
}

float Reader::as_f32(const Value& v) const {
    if (!v.is_number()) fail_invalid_type(v, "f32");
    if (std::isinf(text_to_f64(v.text))) fail_at_value_end(v, "number out of range");
    // Converted from the text, not from the double above, so the value is rounded once; the double
    // serves the range check alone.
    return text_to_f32(v.text);
}

bool Reader::as_bool(const Value& v) const {
    if (!v.is_bool()) fail_invalid_type(v, errtext::expected_bool);
    return v.boolean;
}

const std::string& Reader::as_string(const Value& v) const {
    if (!v.is_string()) fail_invalid_type(v, errtext::expected_string);
    return v.text;
}

// Returns the position of the matching name, so the order of `names` gives the result its meaning.
// The comparison is exact, case included.
std::size_t Reader::as_variant(const Value& v, std::span<const std::string_view> names) const {
    // Only a string can name a unit variant; anything else is refused where it starts.
    if (!v.is_string()) fail_at_offset(value_begin(v) + 1, "expected value");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == v.text) return i;
    }
    fail_at_value_end(v, errtext::unknown_variant(v.text, names));
}

const std::vector<Member>& Reader::as_array(const Value& v) const {
    if (!v.is_array()) fail_invalid_type(v, "a sequence");
    return v.children;
}

// Accepts a record in two forms: an object matched by key, or an array matched by position.
// on_field receives the index into `fields` and the value, in document order for an object and in
// field order for an array. A failure may come after some of these calls, so whatever on_field
// fills can be half written when ReadFailure is thrown.
void Reader::read_record(const Value& v, std::string_view name, std::span<const Field> fields,
                         const std::function<void(std::size_t, const Value&)>& on_field) const {
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const Member& m : v.children) {
            std::size_t i = 0;
            while (i < fields.size() && !fields[i].matches(m.key)) ++i;
            if (i == fields.size()) continue;  // keys the record does not know are ignored
            // Counted by field, not by spelling: two keys that match the same field are
            // duplicates, and the text names the field's own key.
            if (seen[i]) {
                // Reported where the repeated key ends (white space after it read).
                std::size_t at = doc_.event_span(m.key_ev).second;
                const std::string_view t = doc_.text();
                while (at < t.size() && is_ws(t[at])) ++at;
                fail_at_offset(at, errtext::duplicate_field(fields[i].key));
            }
            seen[i] = true;
            on_field(i, m.value);
        }
        // The first missing field in the order of `fields` is the one reported. An optional field
        // that is absent gets no on_field call, so the caller's initial value stands.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) fail_at_value_end(v, errtext::missing_field(fields[i].key));
        }
        return;
    }
    if (v.is_array()) {
        const auto& items = v.children;
        // By position every field needs an item, required or not: two items for three fields fail
        // with "invalid length 2", after on_field has run for both.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= items.size()) {
                const std::string expected = fmt::format("struct {} with {} element{}", name, fields.size(),
                                                         fields.size() == 1 ? "" : "s");
                fail_at_value_end(v, errtext::invalid_length(i, expected));
            }
            on_field(i, items[i].value);
        }
        // Unlike unknown keys of an object, surplus items are refused, and the position is the
        // first byte of the first one.
        if (items.size() > fields.size()) fail_at_offset(value_begin(items[fields.size()].value) + 1, "trailing characters");
        return;
    }
    fail_invalid_type(v, errtext::expected_struct(name));
}

}  // namespace common::json
