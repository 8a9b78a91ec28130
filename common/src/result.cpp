#include "common/src/result.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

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
    return "Other";
}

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
        case EAGAIN: k = IoErrorKind::WouldBlock; break;
        case EINVAL: k = IoErrorKind::InvalidInput; break;
        case ETIMEDOUT: k = IoErrorKind::TimedOut; break;
        case EINTR: k = IoErrorKind::Interrupted; break;
        case ENOMEM: k = IoErrorKind::OutOfMemory; break;
        case ENOSYS: case EOPNOTSUPP: k = IoErrorKind::Unsupported; break;
        default: break;
    }
    IoError e(k, std::strerror(code));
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

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (unsigned char c : text) {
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
    }
    out.push_back('"');
    return out;
}

}  // namespace common
