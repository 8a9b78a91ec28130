// XML tokenizer: reads one UTF-8 document into a compact node tree.
//
// What it accepts (and why it is ours rather than a general XML library): names are kept as
// written (prefix included, namespaces are not resolved); attribute values are kept as written
// apart from the five predefined entities and character references (no whitespace
// normalisation); adjacent text and CDATA sections form one text run; comments and processing
// instructions are skipped; reading stops at the root's end tag, so whatever follows is never
// looked at. Refused: a DOCTYPE (no DTD, hence no external or custom entities), any other entity
// reference, a duplicate attribute, mismatched end tags, bytes that are not UTF-8. Nesting depth
// and document size are capped so a hostile document cannot exhaust the stack or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/result.hpp"

namespace common::xml {

struct Limits {
    std::size_t max_document_size = 64u << 20;  // bytes; larger service lists are not expected
    std::uint32_t max_depth = 256;              // element nesting
    // Nodes (elements and text runs) and attributes: a tag-only document would otherwise cost
    // about fourteen times its size in tree memory.
    std::uint32_t max_nodes = 4'000'000;
    std::uint32_t max_attributes = 4'000'000;
};

inline constexpr std::uint32_t npos = 0xFFFFFFFFu;

struct Attribute {
    std::string_view name;   // qualified name as written
    std::string_view value;  // references resolved, nothing else changed
};

// The part of a name after its first colon (the whole name when it has none).
inline std::string_view local_name(std::string_view qname) {
    auto p = qname.find(':');
    return p == std::string_view::npos ? qname : qname.substr(p + 1);
}

struct Node {
    enum class Kind : std::uint8_t { Element, Text };
    Kind kind = Kind::Element;
    std::uint8_t local_at = 0xFF;  // where the local name starts in `name`; 0xFF: look it up
    std::string_view name;   // element: qualified name; text: empty
    std::string_view text;   // text: the run as written (untrimmed, references resolved)
    std::uint32_t attr_begin = 0;
    std::uint32_t attr_count = 0;
    std::uint32_t first_child = npos;
    std::uint32_t next_sibling = npos;

    bool is_element() const { return kind == Kind::Element; }
    // local_name(name), found once by the tokenizer.
    std::string_view local() const { return local_at != 0xFF ? name.substr(local_at) : xml::local_name(name); }
    bool is_text() const { return kind == Kind::Text; }
};

// Space, tab, CR and LF: XML's white space.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
std::string_view trim(std::string_view s);

class Document {
public:
    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool has_root() const { return root_ != npos; }
    const Node& root() const { return nodes_[root_]; }
    std::uint32_t root_index() const { return root_; }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::uint32_t index_of(const Node& n) const { return static_cast<std::uint32_t>(&n - nodes_.data()); }
    const Node* first_child(const Node& n) const { return n.first_child == npos ? nullptr : &nodes_[n.first_child]; }
    const Node* next_sibling(const Node& n) const { return n.next_sibling == npos ? nullptr : &nodes_[n.next_sibling]; }
    const Attribute* attrs_begin(const Node& n) const { return attrs_.data() + n.attr_begin; }
    const Attribute* attrs_end(const Node& n) const { return attrs_.data() + n.attr_begin + n.attr_count; }
    // Non-blank text found before the root element (untrimmed), if any.
    const std::optional<std::string_view>& leading_text() const { return leading_text_; }
    std::size_t node_count() const { return nodes_.size(); }

private:
    friend class Parser;
    friend class ScratchDocument;
    friend Result<Document> parse_owned(std::string text, const Limits& limits);
    // Empty again, keeping the room the arrays have.
    void clear();
    // Bytes of node and attribute entries in use: the pages the last parse touched.
    std::size_t tree_bytes() const { return nodes_.size() * sizeof(Node) + attrs_.size() * sizeof(Attribute); }
    std::vector<Node> nodes_;
    std::vector<Attribute> attrs_;
    std::deque<std::string> arena_;  // texts that differ from the input (resolved references, joined runs)
    std::uint32_t root_ = npos;
    std::optional<std::string_view> leading_text_;
};

// Parses the document in `text`. The returned document refers into `text`: keep it alive.
// A document without any element is not an error here (has_root() is false); the record
// reader reports it. Errors are IoError{InvalidData, message}.
Result<Document> parse(std::string_view text, const Limits& limits = {});
// Same, but the document keeps its own copy of the text.
Result<Document> parse_owned(std::string text, const Limits& limits = {});

// A document parsed into the calling thread's tree storage, which stays allocated for the
// thread's next parse. Arrays of megabytes are mapped fresh for every parse under the program's
// allocator settings, and faulting their pages in costs more than the parse itself: a document
// read again and again (a carousel's repetitions, an FDT every few seconds) now reuses pages
// already in place. A tree larger than `kept_bytes` is given back after use, so a rare large
// document does not stay resident; a parse while the thread's storage is in use (a reader that
// reads another document) gets storage of its own.
class ScratchDocument {
public:
    static constexpr std::size_t kept_bytes = std::size_t{32} << 20;

    ScratchDocument();
    ~ScratchDocument();
    ScratchDocument(const ScratchDocument&) = delete;
    ScratchDocument& operator=(const ScratchDocument&) = delete;

    // As parse(); the document refers into `text` and lives until the next parse or the
    // end of this object.
    Result<void> parse(std::string_view text, const Limits& limits = {});
    const Document& doc() const { return *doc_; }
    const Document* operator->() const { return doc_; }
    const Document& operator*() const { return *doc_; }

private:
    Document* doc_;
    std::optional<Document> own_;
};

// Escapes for writing: `&`, `<`, `>` in text; also `"` in (double-quoted) attribute values.
void escape_text(std::string& out, std::string_view text);
void escape_attr(std::string& out, std::string_view text);

}  // namespace common::xml
