// Fuzz target: the DVB-I service list entry points document from arbitrary bytes. What reads
// must write as JSON and XML, the written XML reads back, and writing that again gives the same
// XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbi/servicelistentrypoints.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    using signalling::dvbi::ServiceListEntryPoints;
    auto d = ServiceListEntryPoints::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!d.ok()) return 0;
    (void)d->to_json();
    for (int indent : {0, 2}) {
        auto xml = d->to_xml(indent);
        if (!xml.ok()) std::abort();
        auto back = ServiceListEntryPoints::parse(*xml);
        if (!back.ok()) std::abort();
        auto again = back->to_xml(indent);
        if (!again.ok() || *again != *xml) std::abort();
    }
    return 0;
}
