// Fuzz target: the telemetry module's readers of outside text. The input is split at its first
// NUL byte into a "traceparent" and a "tracestate" value; a context that reads must survive being
// written and read again unchanged. The whole input also goes through the resource attribute
// list reader and the content-location path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/otlp/src/propagation.hpp"
#include "common/otlp/src/resource.hpp"
#include "common/src/contentlocation.hpp"

namespace {

struct MapInjector final : common::otlp::TextMapInjector {
    common::otlp::HeaderMap map;
    void set(std::string_view k, std::string v) override { map[std::string(k)] = std::move(v); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    common::otlp::HeaderMap headers{{"traceparent", std::string(in.substr(0, nul))}};
    if (nul != std::string_view::npos) headers["tracestate"] = std::string(in.substr(nul + 1));
    common::otlp::TraceContextPropagator propagator;
    if (auto cx = propagator.extract(common::otlp::HeaderExtractor(headers))) {
        MapInjector out;
        propagator.inject(*cx, out);
        auto again = propagator.extract(common::otlp::HeaderExtractor(out.map));
        if (!again || !(*again == *cx)) std::abort();
    }
    (void)common::otlp::parse_resource_attributes(in);
    (void)common::get_content_location_path(in);
    return 0;
}
