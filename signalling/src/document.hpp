// The boundary of a signalling document: reading a received object into its root record with the
// "Fail to parse <Root> <document> error :<reason>" failure, and writing a root record back as an
// XML document. Every document reader of the signalling model goes through these two.
//
// A failure text embeds the whole document (the error value keeps it whole); the log line shows
// it escaped and cut at 4 KiB with the full length, so a broken document that a carousel repeats
// every second cannot flood the log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/src/record.hpp"
#include "common/src/result.hpp"

namespace signalling {

// "Fail to parse <root_name> " + the bytes decoded as UTF-8 (ill-formed parts as U+FFFD) +
// " error :" + reason.
std::string parse_failure_text(std::string_view root_name, std::string_view bytes, std::string_view reason);
// Logs `text` at error level under `target`, quoted and cut at 4 KiB (with its full length).
void log_document_failure(std::string_view target, const std::string& text);
// Removes the line break that an indenting writer puts between the declaration and the root.
void join_declaration_line(std::string& xml);

// Reads the whole object as the root record R (the root element's own name is not checked).
// On failure logs the failure text under `target` and returns IoError{Other, failure text}.
template <common::record::Record R>
common::Result<R> parse_document(std::string_view bytes, std::string_view root_name, std::string_view target) {
    auto r = common::record::read_xml<R>(bytes);
    if (r.ok()) return r;
    std::string text = parse_failure_text(root_name, bytes, r.error().message);
    log_document_failure(target, text);
    return common::IoError::other(std::move(text));
}
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The document as XML: declaration, then `root_name` with the record's attributes and children;
// `indent` spaces per level (0: one line), the root's start tag on the declaration's line. A
// writer failure is logged under `target` and returned as IoError{Other, its text}.
template <common::record::Record R>
common::Result<std::string> write_document(const R& r, std::string_view root_name, int indent, std::string_view target) {
    auto x = common::record::write_xml(r, root_name, indent);
    if (!x.ok()) {
        log_document_failure(target, x.error().message);
        return x;
    }
    join_declaration_line(*x);
    return x;
}

}  // namespace signalling
