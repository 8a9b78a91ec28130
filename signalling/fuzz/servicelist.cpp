// Fuzz target: the DVB-I service list from arbitrary bytes. What reads must write as JSON and
// as XML (or refuse an undeclared prefix), and the written XML must read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/dvbi/servicelist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    using signalling::dvbi::ServiceList;
    auto d = ServiceList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!d.ok()) return 0;
    (void)d->to_json();
    for (int indent : {0, 2}) {
        auto xml = d->to_xml(indent);
        if (!xml.ok()) {
            if (d->xmlns_hls) std::abort();
            continue;
        }
        auto back = ServiceList::parse(*xml);
        // JSON, not ==: a coordinate that is not a number never equals itself.
        if (!back.ok() || back->to_json() != d->to_json()) std::abort();
    }
    return 0;
}
