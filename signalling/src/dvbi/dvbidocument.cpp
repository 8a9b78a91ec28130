#include "signalling/src/dvbi/dvbidocument.hpp"

#include "signalling/src/document.hpp"

namespace signalling::dvbi {

common::IoError parse_failure(std::string_view target, std::string_view root, std::string_view bytes,
                              const ParseFailure& failure) {
    std::string msg = parse_failure_text(root, bytes, failure.reason);
    log_document_failure(target, msg, &failure);
    return common::IoError::other(std::move(msg));
}

common::IoError write_failure(std::string_view target, std::string_view reason) {
    std::string msg(reason);
    log_document_failure(target, msg);
    return common::IoError::other(std::move(msg));
}

}  // namespace signalling::dvbi
