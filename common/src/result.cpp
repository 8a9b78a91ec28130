/*
 * Turns I/O errors into values with a kind, and into one-line debug text. from_errno maps a system
 * code to a kind and keeps the code beside it; debug then picks its form by whether a code is
 * present. Both forms name the kind through kind_name and pass the message through debug_quote, so
 * quotes, line breaks and control characters in a message come out escaped. No state is kept
 * between calls.
 */
#include "common/src/result.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "common/src/utf8.hpp"

namespace common {

std::string_view kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
        case IoErrorKind::ConnectionReset: return "ConnectionReset";
        case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
        case IoErrorKind::NotConnected: return "NotConnected";
        case IoErrorKind::AddrInUse: return "AddrInUse";
        case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
        case IoErrorKind::BrokenPipe: return "BrokenPipe";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::InvalidData: return "InvalidData";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::WriteZero: return "WriteZero";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::Unsupported: return "Unsupported";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::OutOfMemory: return "OutOfMemory";
        case IoErrorKind::Other: return "Other";
    }
    // Reached only for a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new kind is left out of it.
    return "Other";
}

// Works from its argument and does not read errno, so a caller must save errno before another call
// can change it. ENOENT gives NotFound; a code without a case of its own gives Other.
IoError IoError::from_errno(int code) {
    IoErrorKind k = IoErrorKind::Other;
    switch (code) {
        case ENOENT: k = IoErrorKind::NotFound; break;
        case EACCES: case EPERM: k = IoErrorKind::PermissionDenied; break;
        case ECONNREFUSED: k = IoErrorKind::ConnectionRefused; break;
        case ECONNRESET: k = IoErrorKind::ConnectionReset; break;
        case ECONNABORTED: k = IoErrorKind::ConnectionAborted; break;
        case ENOTCONN: k = IoErrorKind::NotConnected; break;
        case EADDRINUSE: k = IoErrorKind::AddrInUse; break;
        case EADDRNOTAVAIL: k = IoErrorKind::AddrNotAvailable; break;
        case EPIPE: k = IoErrorKind::BrokenPipe; break;
        case EEXIST: k = IoErrorKind::AlreadyExists; break;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so a second case label for it would
        // not compile there.
        case EAGAIN: k = IoErrorKind::WouldBlock; break;
        case EINVAL: k = IoErrorKind::InvalidInput; break;
        case ETIMEDOUT: k = IoErrorKind::TimedOut; break;
        case EINTR: k = IoErrorKind::Interrupted; break;
        case ENOMEM: k = IoErrorKind::OutOfMemory; break;
        case ENOSYS: case EOPNOTSUPP: k = IoErrorKind::Unsupported; break;
        default: break;
    }
    // strerror may reuse its buffer on a later call, so the text is copied into the error's own
    // string at once.
    IoError e(k, std::strerror(code));
    // Kept even when the kind fell back to Other, so an unmapped code still shows in the debug
    // form.
    e.os_code = code;
    return e;
}

std::string IoError::debug() const {
    if (os_code) {
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code, kind_name(kind),
                           debug_quote(message));
    }
    return fmt::format("Custom {{ kind: {}, error: {} }}", kind_name(kind), debug_quote(message));
}

namespace {

// Characters a debug form shows as \u{..} beside the C0 controls: C1 controls and the invisible
// format characters (soft hyphen, zero-width and bidirectional controls, byte order mark), so
// broadcast text in a log line can neither drive a terminal nor reorder what is shown.
bool invisible(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F) ||
           cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

}  // namespace

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain char may be signed: a byte such as 0xE2 would then be negative and miss the UTF-8
        // branch below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Bytes that are not UTF-8 show as U+FFFD, as a lossy decoding would.
            const utf8::Step st = utf8::step(text.substr(i));
            if (!st.valid) {
                out.append(utf8::kReplacement);
            } else if (invisible(st.code_point)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(st.code_point));
            } else {
                out.append(text.substr(i, st.length));
            }
            // Valid and invalid input both advance by the decoder's length, so the loop relies on
            // that length being at least 1.
            i += st.length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

}  // namespace common
