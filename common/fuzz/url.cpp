// Fuzz target: URL parsing and joining on arbitrary text. The input is split at its first NUL
// byte into a base and a reference; the normal form must be a fixed point of parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    const std::string_view base_text = in.substr(0, nul);
    const std::string_view ref = nul == std::string_view::npos ? std::string_view("x/../y?q#f") : in.substr(nul + 1);
    auto base = common::Url::parse(base_text);
    if (!base.ok()) base = common::Url::parse("http://dvb.gw/a/b");
    if (!base.ok()) std::abort();
    auto again = common::Url::parse(base->href());
    if (!again.ok() || again->href() != base->href()) std::abort();
    auto joined = base->join(ref);
    if (joined.ok()) {
        auto j2 = common::Url::parse(joined->href());
        if (!j2.ok() || j2->href() != joined->href()) std::abort();
    }
    return 0;
}
