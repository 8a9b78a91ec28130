// Reading and writing a whole DVB-I document (entry points, service list) with the failure
// reports both share: "Fail to parse <Root> <document> error :<reason>" as the error value,
// and an error log line that carries it escaped and cut at 4 KiB with the full length, so a
// broken document repeated by a carousel cannot flood the log.
#pragma once

#include <string>
#include <string_view>

#include "common/src/record.hpp"
#include "common/src/result.hpp"
#include "signalling/src/document.hpp"

namespace signalling::dvbi {

// The document-level failure: logs and returns the error value.
common::IoError parse_failure(std::string_view target, std::string_view root, std::string_view bytes,
                              const ParseFailure& failure);
// A writer failure: logs and returns the error value.
common::IoError write_failure(std::string_view target, std::string_view reason);

// Fills `failure`, when given, on a failure.
template <common::record::Record R>
common::Result<R> parse_document(std::string_view bytes, std::string_view target, ParseFailure* failure = nullptr) {
    ParseFailure f;
    auto r = common::record::read_xml<R>(bytes, {}, &f.where);
    if (r.ok()) return r;
    f.reason = std::move(r).error().message;
    common::IoError e = parse_failure(target, R::record_name, bytes, f);
    if (failure) *failure = std::move(f);
    return e;
}

template <common::record::Record R>
common::Result<std::string> write_document(const R& r, std::string_view target, int indent) {
    auto x = common::record::write_xml(r, R::record_name, indent);
    if (!x.ok()) return write_failure(target, x.error().message);
    return x;
}

}  // namespace signalling::dvbi
