// Fuzz target: gateway configuration documents and endpoint JSON bodies from arbitrary bytes.
// What reads must write as JSON and XML without failing; the written XML is read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    using signalling::dvbnip::MulticastGatewayConfiguration;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto m = MulticastGatewayConfiguration::parse(in); m.ok()) {
        (void)m->to_json();
        auto xml = m->to_xml(1);
        if (!xml.ok()) std::abort();
        (void)MulticastGatewayConfiguration::parse(*xml);
    }
    if (auto e = signalling::dvbnip::EndpointAddress::from_json(in); e.ok()) {
        auto back = signalling::dvbnip::EndpointAddress::from_json(e->to_json());
        if (!back.ok() || !(*back == *e)) std::abort();
    }
    return 0;
}
