// SDP parser: any bytes must parse or fail cleanly, and a parsed description must write JSON.
// Needs src/flute/sdpinfo.cpp, signalling (endpointaddress), common.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/flute/sdpinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = skerrow::flute::parse_sdp(text);
    if (r) {
        r->fill_endpoints();
        (void)r->to_json();
    }
    return 0;
}
