#include "signalling/src/dvbi/dvbidocument.hpp"

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

namespace signalling::dvbi {

namespace {
constexpr std::size_t kLogCut = 4096;

void log_cut(std::string_view target, std::string_view text) {
    if (text.size() <= kLogCut) {
        common::log::error(target, "{}", common::debug_quote(text));
        return;
    }
    std::size_t n = kLogCut;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // on a character boundary
    common::log::error(target, "{}… ({} bytes in all)", common::debug_quote(text.substr(0, n)), text.size());
}
}  // namespace

common::IoError parse_failure(std::string_view target, std::string_view root, std::string_view bytes, std::string_view reason) {
    std::string msg = "Fail to parse ";
    msg += root;
    msg += ' ';
    common::utf8::append_lossy(msg, bytes);
    msg += " error :";
    msg += reason;
    log_cut(target, msg);
    return common::IoError::other(std::move(msg));
}

common::IoError write_failure(std::string_view target, std::string_view reason) {
    log_cut(target, reason);
    return common::IoError::other(std::string(reason));
}

}  // namespace signalling::dvbi
