#include "signalling/src/document.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

namespace signalling {

namespace {
constexpr std::size_t kLoggedBytes = 4096;
}

std::string parse_failure_text(std::string_view root_name, std::string_view bytes, std::string_view reason) {
    std::string msg = "Fail to parse ";
    msg.reserve(msg.size() + root_name.size() + bytes.size() + reason.size() + 16);
    msg += root_name;
    msg += ' ';
    common::utf8::append_lossy(msg, bytes);
    msg += " error :";
    msg += reason;
    return msg;
}

void log_document_failure(std::string_view target, const std::string& text) {
    if (!common::log::enabled(common::log::Level::Error, target)) return;
    if (text.size() < kLoggedBytes) {
        std::string quoted = common::debug_quote(text);
        if (quoted.size() <= kLoggedBytes) {
            common::log::error(target, "{}", quoted);
            return;
        }
    }
    // The longest head of the text (whole characters) whose escaped form leaves room for the
    // length: escaping can more than double a text, so the head is measured once escaped.
    const std::string tail = fmt::format("… ({} bytes)", text.size());
    std::size_t lo = 0, hi = std::min(text.size(), kLoggedBytes);
    while (lo < hi) {
        std::size_t mid = (lo + hi + 1) / 2;
        if (common::debug_quote(std::string_view(text).substr(0, mid)).size() + tail.size() <= kLoggedBytes) lo = mid;
        else hi = mid - 1;
    }
    while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;  // whole characters only
    common::log::error(target, "{}{}", common::debug_quote(std::string_view(text).substr(0, lo)), tail);
}

void join_declaration_line(std::string& xml) {
    auto end = xml.find("?>");
    if (xml.starts_with("<?xml") && end != std::string::npos && xml.compare(end + 2, 1, "\n") == 0) xml.erase(end + 2, 1);
}

}  // namespace signalling
