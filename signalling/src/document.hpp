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

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/result.hpp"

namespace signalling {

// Why a document did not read, without the document itself: the reader's reason and, when the
// failure lies inside the root, the element at fault and the line of the value; for a document
// without a root element, the line alone. The file details show it.
struct ParseFailure {
    std::string reason;
    common::record::ReadWhere where;
    // " (element `<name>`, line <n>)", " (line <n>)", or nothing when the place is unknown.
    std::string place() const;
    // The reason and its place.
    std::string text() const;
};

// "Fail to parse <root_name> " + the bytes decoded as UTF-8 (ill-formed parts as U+FFFD) +
// " error :" + reason.
std::string parse_failure_text(std::string_view root_name, std::string_view bytes, std::string_view reason);
// Logs `text` at error level under `target`, escaped and quoted; a line that would pass 4 KiB
// holds the head of the text that fits, then its full length. With a `failure`, the line ends
// with where it failed, and a cut line with the reason too, so a long document never hides why.
void log_document_failure(std::string_view target, const std::string& text, const ParseFailure* failure = nullptr);
// Removes the line break that an indenting writer puts between the declaration and the root.
void join_declaration_line(std::string& xml);

// Reads the whole object as the root record R (the root element's own name is not checked).
// On failure logs the failure text under `target`, fills `failure` when given and returns
// IoError{Other, failure text}.
template <common::record::Record R>
common::Result<R> parse_document(std::string_view bytes, std::string_view root_name, std::string_view target,
                                 ParseFailure* failure = nullptr) {
    ParseFailure f;
    auto r = common::record::read_xml<R>(bytes, {}, &f.where);
    if (r.ok()) return r;
    f.reason = std::move(r).error().message;
    std::string text = parse_failure_text(root_name, bytes, f.reason);
    log_document_failure(target, text, &f);
    if (failure) *failure = std::move(f);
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

// The operations every document root D of the DVB-NIP documents offers, defined once
// (document_ops.hpp) and compiled in D's own .cpp (`template struct DocumentRoot<D>;`). D gives:
//   D::document_name  the name in failure texts ("Fail to parse <document_name> ..."),
//   D::root_element   the root element the XML writer writes,
//   D::log_target     the module path its log events carry,
// and optionally `static void after_read(D&)` (run on a read document) and
// `static constexpr std::string_view read_note` (logged at debug level before reading).
template <class D>
struct DocumentRoot {
    // Reads one received object; on failure logs the failure text under D::log_target, fills
    // `failure` when given and returns
    // IoError{Other, "Fail to parse <document_name> <document> error :<reason>"}.
    static common::Result<D> parse(std::string_view bytes, ParseFailure* failure = nullptr);
    static common::Result<D> parse(std::span<const std::uint8_t> bytes, ParseFailure* failure = nullptr) {
        return parse(as_text(bytes), failure);
    }
    // The JSON object the REST API shows (keys are the XML names, namespace defaults filled in).
    void write_json(common::JsonWriter& j) const;
    std::string to_json(bool pretty = false) const;
    // The document as XML, `indent` spaces per level (0: one line).
    common::Result<std::string> to_xml(int indent = 2) const;

    bool operator==(const DocumentRoot&) const = default;
};

}  // namespace signalling
