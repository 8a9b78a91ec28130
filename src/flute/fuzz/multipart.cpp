// multipart/related splitter: any bytes must split or fail cleanly; part bodies are slices of the
// input, so their total never exceeds it. Needs src/flute/multipart.cpp, src/flute/mimetype.cpp,
// common.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "src/flute/mimetype.hpp"
#include "src/flute/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = skerrow::flute::parse_multipart(std::span<const std::uint8_t>(data, size));
    if (r) {
        std::size_t total = 0;
        for (const auto& p : r->parts) total += p.body.size();
        if (total > size) std::abort();
        if (auto ct = r->headers.find("content-type"); ct != r->headers.end()) {
            (void)skerrow::flute::parse_mime_type(ct->second);
        }
    }
    return 0;
}
