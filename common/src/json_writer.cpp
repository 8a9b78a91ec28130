/*
 * Builds JSON text by appending to a string, either through free functions for single strings and
 * floats or through a writer that tracks nested containers. Each value, scalar or container, first
 * passes through before_value, which uses the top of stack_ to decide on a comma and, in pretty
 * mode, a line break. Inside an object that work belongs to key, and after_key_ tells the value
 * that follows to add nothing. So callers alternate key and value in objects, give bare values in
 * arrays, and close what they open.
 */
#include "common/src/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "common/src/u128.hpp"
#include "common/src/utf8.hpp"

namespace common {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Lays out the shortest digits of a float the way the JSON output wants them: positional while
// the magnitude is moderate (with ".0" for whole values), scientific beyond. `max_int_digits`
// and `min_kk` are the thresholds for the type (16 / -5 for f64, 13 / -6 for f32).
template <class F>
void append_float(std::string& out, F v, int max_int_digits, int min_kk) {
    // JSON has no literal for NaN or the infinities, so they become null.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    // The shortest form of a double needs at most 17 significant digits, so the length check in
    // the loop never drops one.
    char digits[32];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.' && n < static_cast<int>(sizeof digits)) digits[n++] = *p;
        ++p;
    }
    int e = 0;
    if (p < end && *p == 'e') {
        ++p;
        // from_chars rejects a leading plus sign, which to_chars writes for exponents of zero and
        // above, so it is skipped.
        std::from_chars(p + (*p == '+' ? 1 : 0), end, e);
    }
    // value = digits * 10^k, 10^(kk-1) <= value < 10^kk
    const int k = e - (n - 1);
    // kk is the position of the decimal point counted from the first digit. 1500 arrives as
    // 1.5e+03: digits 15, n = 2, e = 3, k = 2, kk = 4, written as 1500.0. For 0.00123, k = -5 and
    // kk = -2, so two zeros follow "0.".
    const int kk = n + k;
    if (k >= 0 && kk <= max_int_digits) {
        out.append(digits, static_cast<std::size_t>(n));
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_int_digits) {
        // Here k is negative, so kk < n and at least one digit is left for the fraction.
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, static_cast<std::size_t>(n - kk));
    } else if (kk > min_kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, static_cast<std::size_t>(n));
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out.push_back('e');
        char eb[8];
        // The exponent carries no plus sign or zero padding: 1e16 has kk = 17 and gives "1e16".
        const auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
        out.append(eb, er.ptr);
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // Printable ASCII but the quote and the backslash is written as it is, a run at a time:
        // answers carry long texts (documents, addresses), and a byte at a time costs most.
        std::size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        // The run may have reached the end of the text, where reading s[i] would be out of range.
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A valid sequence is copied whole and an invalid one becomes a single replacement, so
            // the output stays valid UTF-8. The loop moves on by st.length, which must therefore
            // not be zero.
            const utf8::Step st = utf8::step(s.substr(i));
            if (st.valid) {
                out.append(s.data() + i, st.length);
            } else {
                out.append(utf8::kReplacement);
            }
            i += st.length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
}

std::string json_string(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_json_string(out, s);
    return out;
}

void append_json_f64(std::string& out, double d) { append_float(out, d, 16, -5); }
void append_json_f32(std::string& out, float f) { append_float(out, f, 13, -6); }

std::string json_f64(double d) {
    std::string s;
    append_json_f64(s, d);
    return s;
}

std::string json_f32(float f) {
    std::string s;
    append_json_f32(s, f);
    return s;
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
    // A value at the top level has no siblings, so it needs no separator.
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.object) {
        // The key already placed the separator; a value without a key is a caller's slip that
        // still yields well-formed text as far as possible.
        if (!after_key_) {
            if (!top.empty) out_.push_back(',');
            top.empty = false;
        }
        after_key_ = false;
        return;
    }
    if (!top.empty) out_.push_back(',');
    if (pretty_) newline_indent(stack_.size());
    top.empty = false;
}

void JsonWriter::key(std::string_view k) {
    if (!stack_.empty()) {
        Level& top = stack_.back();
        if (!top.empty) out_.push_back(',');
        if (pretty_) newline_indent(stack_.size());
        top.empty = false;
    }
    append_json_string(out_, k);
    out_ += pretty_ ? ": " : ":";
    // Makes the next before_value skip its comma, which would otherwise land between the colon and
    // the value.
    after_key_ = true;
}

void JsonWriter::begin_object() {
    // Must run before the push, because the separator belongs to the enclosing container.
    before_value();
    out_.push_back('{');
    stack_.push_back({true});
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    stack_.push_back({false});
}

void JsonWriter::end_object() {
    if (stack_.empty()) return;
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    after_key_ = false;
    // The level is already popped, so the bracket lines up with the line that opened it. An empty
    // object stays "{}" even in pretty mode.
    if (pretty_ && !empty) newline_indent(stack_.size());
    out_.push_back('}');
}

void JsonWriter::end_array() {
    if (stack_.empty()) return;
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (pretty_ && !empty) newline_indent(stack_.size());
    out_.push_back(']');
}

void JsonWriter::value(std::string_view s) {
    before_value();
    append_json_string(out_, s);
}

void JsonWriter::value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::value(double d) {
    before_value();
    append_json_f64(out_, d);
}

void JsonWriter::value(float f) {
    // The value stays a float so that its own shortest digits are used: 0.1f gives 0.1, where
    // widening to double would give 0.10000000149011612.
    before_value();
    append_json_f32(out_, f);
}

void JsonWriter::value_i64(std::int64_t v) {
    before_value();
    // The longest 64-bit value takes 20 characters, sign included, so the conversion always fits.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonWriter::value_u64(std::uint64_t v) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonWriter::value_i128(__int128 v) {
    before_value();
    out_ += i128_to_string(v);
}

void JsonWriter::value_u128(unsigned __int128 v) {
    before_value();
    append_u128(out_, v);
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

// The text goes in unescaped and counts as one element, so it must be exactly one complete JSON
// value; an empty string would leave a separator or key with nothing after it.
void JsonWriter::raw(std::string_view json) {
    before_value();
    out_.append(json);
}

}  // namespace common
