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

std::string ParseFailure::place() const {
    if (!where.element.empty()) return fmt::format(" (element `{}`, line {})", where.element, where.line);
    if (where.line != 0) return fmt::format(" (line {})", where.line);
    return {};
}

std::string ParseFailure::text() const { return reason + place(); }

void log_document_failure(std::string_view target, const std::string& text, const ParseFailure* failure) {
    if (!common::log::enabled(common::log::Level::Error, target)) return;
    const std::string place = failure ? failure->place() : std::string();
    if (text.size() < kLoggedBytes) {
        std::string quoted = common::debug_quote(text);
        if (quoted.size() + place.size() <= kLoggedBytes) {
            common::log::error(target, "{}{}", quoted, place);
            return;
        }
    }
    // What follows the cut: the full length and, since the reason ends the text past the cut,
    // the reason (itself cut when it would take more than a quarter of the line) and its place.
    std::string tail = fmt::format("… ({} bytes)", text.size());
    if (failure) {
        std::string_view reason = failure->reason;
        std::string quoted = common::debug_quote(reason);
        while (quoted.size() > kLoggedBytes / 4 && !reason.empty()) {
            reason = reason.substr(0, reason.size() / 2);
            while (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0xC0) == 0x80) reason.remove_suffix(1);
            if (!reason.empty() && static_cast<unsigned char>(reason.back()) >= 0xC0) reason.remove_suffix(1);
            quoted = common::debug_quote(std::string(reason) + "…");
        }
        tail += " error :" + quoted + place;
    }
    // The longest head of the text (whole characters) whose escaped form leaves room for the
    // tail: escaping can more than double a text, so the head is measured once escaped.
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
