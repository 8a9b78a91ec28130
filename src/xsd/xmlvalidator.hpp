// W3C XML Schema validation of one document against one schema file, on libxml2.
//
// Every call reads and compiles the schema anew (a schema set put in place later is picked up
// without a restart), parses the document from memory and collects every report of the schema
// compiler or of the validator, in report order. A document that is not well-formed is invalid:
// the parser's errors come first, then the validator's reports on the tree it recovered. Nothing touches the network: a schema import
// or include that names a remote URL is served from the file of the same name in the main
// schema's directory, or refused with an error; the posted document loads nothing external.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerrow::xsd {

// One problem reported while loading the schema or validating the document.
struct XMLError {
    std::string message;                // as libxml2 wrote it (trailing line feed kept), or ours
    std::optional<std::int32_t> line;   // absent when libxml2 reports 0
    std::optional<std::int32_t> column; // absent when libxml2 reports 0
    std::optional<std::string> level;   // "warn", "error" or "fatal"; absent for level none

    bool operator==(const XMLError&) const = default;
};

// The answer of a validation: `errors` is absent when the document is valid, and present
// (possibly empty) when it is not.
struct XsdOutcome {
    std::optional<std::vector<XMLError>> errors;
    bool valid() const { return !errors.has_value(); }
};

// Messages of the validator's own.
inline constexpr std::string_view kParsePrefix = "Fail to parse the XML content: ";
inline constexpr std::string_view kTooLarge = "Document too large for i32.";
// No document and no report of the parser saying why.
inline constexpr std::string_view kNullDocument = "Got a Null pointer";
inline constexpr std::string_view kInternalError =
    "Fail to validate the XML content: internal error of the schema validator\n";

// Validates `xml` (the document's text in UTF-8, whatever encoding its declaration names) against
// the schema file `schema_path` (relative to the working directory unless absolute). A text
// from which libxml2 builds no document (the empty text) is invalid with the parser's own
// reports ("Document is empty", line 1, as xmllint says). Never throws
// for bad input (only std::bad_alloc) and writes no log line. Thread-safe: calls on different
// threads run side by side.
XsdOutcome validate_xml_xsd(std::string_view xml, const std::string& schema_path);

}  // namespace skerrow::xsd
