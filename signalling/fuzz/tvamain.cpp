// Fuzz target: TV-Anytime main documents from arbitrary bytes. What reads must write as XML at
// indent 0 and 2 (or fail with a write error, never crash), and what is written reads back to
// the same record, the namespace declarations filled in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/tva/tvamain.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    using signalling::tva::TVAMain;
    auto m = TVAMain::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m.ok()) return 0;
    TVAMain want = *m;
    if (!want.xmlns) want.xmlns = std::string(signalling::tva::tva_namespace);
    if (!want.xmlns_mpeg7) want.xmlns_mpeg7 = std::string(signalling::tva::tva_mpeg7_namespace);
    if (!want.xmlns_xsi) want.xmlns_xsi = std::string(signalling::tva::xsi_namespace);
    for (unsigned indent : {0u, 2u}) {
        auto xml = m->to_xml(indent);
        if (!xml.ok()) {
            // Only held texts the XML cannot carry may refuse to be written.
            if (xml.error().message.rfind("cannot ", 0) != 0) std::abort();
            continue;
        }
        auto back = TVAMain::parse(*xml);
        if (!back.ok() || !(*back == want)) std::abort();
    }
    return 0;
}
