#include "signalling/src/customserde.hpp"

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

RECORD_INSTANTIATE(signalling::FlattenString);
RECORD_INSTANTIATE(signalling::FlattenU64);

namespace signalling::detail {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Column of the character at byte `i` of the text, counting the opening quote as column 1.
std::size_t col(std::size_t i) { return i + 2; }
}  // namespace

bool json_string_content(std::string_view text, std::string& out, std::string& error) {
    // The usual text holds no quote, backslash or control character: it is its own content.
    bool plain = true;
    // The cast matters where char is signed: bytes of 0x80 and up would be negative and be taken
    // for control characters.
    for (char c : text)
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            plain = false;
            break;
        }
    if (plain) {
        out.assign(text);
        return true;
    }
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            // The string ends here; what follows the closing quote is trailing characters.
            std::size_t k = i + 1;
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
            // With a" as the text, the opening quote is column 1, a is 2, the inner quote 3 and
            // the restored closing quote 4, which is col(2).
            if (k == text.size()) {
                // The quote we put back after the text is then the trailing character.
                error = fmt::format("trailing characters at line 1 column {}", col(text.size()));
            } else {
                error = fmt::format("trailing characters at line 1 column {}", col(k));
            }
            return false;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            error = fmt::format("control character (\\u0000-\\u001F) found while parsing a string at line 1 column {}", col(i));
            return false;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) {  // the closing quote is taken as escaped
            error = fmt::format("EOF while parsing a string at line 1 column {}", col(text.size()));
            return false;
        }
        char e = text[i + 1];
        // Steps past the backslash and the escape letter together, so from here i is the first
        // byte after the escape; the error columns below count on that.
        i += 2;
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                // Moves i only when all four digits are valid, so after a failure i still marks
                // the first digit position.
                auto read4 = [&](std::uint32_t& v) {
                    if (i + 4 > text.size()) return false;
                    v = 0;
                    for (int k = 0; k < 4; ++k) {
                        int h = hex(text[i + static_cast<std::size_t>(k)]);
                        if (h < 0) return false;
                        v = v * 16 + static_cast<std::uint32_t>(h);
                    }
                    i += 4;
                    return true;
                };
                std::uint32_t cp;
                if (!read4(cp)) {
                    error = fmt::format("invalid escape at line 1 column {}", col(i));
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t lo;
                    if (i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u') {
                        i += 2;
                        if (!read4(lo) || lo < 0xDC00 || lo > 0xDFFF) {
                            error = fmt::format("lone leading surrogate in hex escape at line 1 column {}", col(i));
                            return false;
                        }
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else {
                        error = fmt::format("lone leading surrogate in hex escape at line 1 column {}", col(i));
                        return false;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    error = fmt::format("lone leading surrogate in hex escape at line 1 column {}", col(i));
                    return false;
                }
                common::utf8::append_code_point(out, static_cast<char32_t>(cp));
                break;
            }
            default:
                // i is already past the escape letter, so i - 1 names the letter itself: \q
                // reports column 3.
                error = fmt::format("invalid escape at line 1 column {}", col(i - 1));
                return false;
        }
    }
    return true;
}

// Only builds the message; the caller supplies the column, and names must point to at least count
// entries.
std::string unknown_variant_description(std::string_view name, const std::string_view* names, std::size_t count,
                                        std::size_t column) {
    std::vector<std::string_view> v(names, names + count);
    return fmt::format("{} at line 1 column {}", common::errtext::unknown_variant(name, v), column);
}

// Never returns normally. The description and the offending text go to the log alone, since the
// thrown ReadError carries just the fixed enum_fail text.
void enum_failed(std::string_view description, std::string_view text) {
    common::log::error(customserde_target, "{} v={}", description, text);
    throw common::record::ReadError{std::string(common::errtext::enum_fail)};
}

}  // namespace signalling::detail
