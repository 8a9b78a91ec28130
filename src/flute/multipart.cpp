#include "src/flute/multipart.hpp"

#include <cctype>
#include <optional>
#include <string_view>

#include "common/src/utf8.hpp"
#include "src/flute/mimetype.hpp"
#include "common/src/ascii.hpp"

namespace skerrow::flute {

namespace {

struct Line {
    std::string_view content;  // without "\n" and a "\r" just before it
    std::size_t begin = 0;     // raw range, line end included
    std::size_t end = 0;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Name and value of a header line, or nullopt for a line without ":".
std::optional<std::pair<std::string, std::string>> split_header(std::string_view raw) {
    const std::string text = common::utf8::decode_lossy(raw);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string_view t(text);
    return std::make_pair(common::ascii_lower(trim(t.substr(0, colon))), std::string(trim(t.substr(colon + 1))));
}

}  // namespace

std::string MultipartParser::text() const {
    return common::utf8::decode_lossy(
        std::string_view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size()));
}

common::Result<Multipart> parse_multipart(std::span<const std::uint8_t> bytes) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Multipart out;
    std::optional<std::string> delimiter;
    std::optional<MultipartData> current;
    bool header_mode = true;

    std::size_t pos = 0;
    while (pos < all.size()) {
        const auto nl = all.find('\n', pos);
        Line line;
        line.begin = pos;
        if (nl == std::string_view::npos) {
            line.end = all.size();
            line.content = all.substr(pos);
        } else {
            line.end = nl + 1;
            std::size_t cend = nl;
            if (cend > pos && all[cend - 1] == '\r') --cend;
            line.content = all.substr(pos, cend - pos);
        }
        pos = line.end;

        if (!delimiter) {
            auto h = split_header(line.content);
            if (!h) break;  // the end of the bundle's header block, without a boundary
            if (h->first == "content-type") {
                auto mime = parse_mime_type(h->second);
                if (!mime) return common::IoError{common::IoErrorKind::InvalidData, "Invalid content type: " + h->second};
                if (auto b = mime->param("boundary")) delimiter = "--" + *b;
            }
            out.headers[h->first] = std::move(h->second);
            continue;
        }
        if (line.content == *delimiter) {
            if (current) out.parts.push_back(std::move(*current));
            current.emplace();
            header_mode = true;
            continue;
        }
        if (line.content.size() == delimiter->size() + 2 && line.content.starts_with(*delimiter) &&
            line.content.ends_with("--")) {
            if (current) out.parts.push_back(std::move(*current));
            current.reset();
            break;
        }
        if (header_mode) {
            auto h = split_header(line.content);
            if (h) {
                auto& target = current ? current->headers : out.headers;
                target[h->first] = std::move(h->second);
            } else {
                header_mode = false;  // normally the blank line that ends a header block
            }
            continue;
        }
        if (current) {
            current->body.insert(current->body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(line.begin),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(line.end));
        }
    }
    // A part that no delimiter ended is dropped.
    return out;
}

}  // namespace skerrow::flute
