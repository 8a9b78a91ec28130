// multipart/related bundles (RFC 2387 over the multipart syntax of RFC 2046): the bundle's own
// header block names the boundary; each part is a header block and a body. Bodies keep their
// bytes exactly as received (binary parts and their lengths survive): a body is every line
// between its header block and the next delimiter line, each with its own line end.
// Free of I/O libraries: fuzzed alone (needs mimetype.cpp, multipart.cpp, common).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/src/result.hpp"

namespace skerrow::flute {

struct MultipartData {
    // Names trimmed and lower case, values trimmed; a later header replaces an earlier one.
    std::map<std::string, std::string> headers;
    std::vector<std::uint8_t> body;
};

struct Multipart {
    std::vector<MultipartData> parts;
    std::map<std::string, std::string> headers;  // the bundle's own header block
};

// Splits a bundle. Fails (invalid data) with "Invalid content type: <value>" when the bundle's
// Content-Type is not a media type. Without a boundary there are no parts.
common::Result<Multipart> parse_multipart(std::span<const std::uint8_t> bytes);

// The bundle as received.
class MultipartParser {
public:
    void write(std::span<const std::uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        count_ += bytes.size();
    }
    std::uint64_t len() const { return count_; }
    const std::vector<std::uint8_t>& bytes() const { return buffer_; }
    // The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
    std::string text() const;
    common::Result<Multipart> to_multipart() const { return parse_multipart(buffer_); }

private:
    std::vector<std::uint8_t> buffer_;
    std::uint64_t count_ = 0;
};

}  // namespace skerrow::flute
