// libFuzzer target: arbitrary bytes as an FDT-Instance object. Whatever parses must survive every
// lookup and write back to XML that reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/src/log.hpp"
#include "flute/src/common/fdtinstance.hpp"

namespace {

// A no-cache / max-stale without boolean (from xsi:nil) is written as an empty element, which
// the reader refuses by design; such records are not expected to read back.
bool round_trips(const flute::FdtInstance& fdt) {
    for (const auto& f : fdt.file) {
        if (!f.cache_control) continue;
        const auto& v = f.cache_control->value;
        if (const auto* n = std::get_if<flute::CacheNoCache>(&v); n && !n->value) return false;
        if (const auto* m = std::get_if<flute::CacheMaxStale>(&v); m && !m->value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    common::log::set_filter("off");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = flute::FdtInstance::parse(std::span<const std::uint8_t>(data, size));
    if (!parsed.ok()) return 0;
    const flute::FdtInstance& fdt = *parsed;

    const auto expiry = fdt.get_expiration_date();
    for (const auto& f : fdt.file) {
        (void)fdt.get_oti_for_file(f);
        (void)f.get_object_cache_control(expiry);
        (void)f.get_transfer_length();
        if (f.encryption) (void)f.encryption->to_params();
        (void)f.debug();
    }
    (void)fdt.get_file(0);
    (void)fdt.get_file(~static_cast<unsigned __int128>(0));
    (void)fdt.debug();

    auto xml = fdt.to_xml(true, 2);
    if (!xml.ok()) std::abort();
    auto back = flute::FdtInstance::parse(*xml);
    if (round_trips(fdt)) {
        if (!back.ok()) std::abort();
        // The writer fills absent namespace declarations with defaults: compare the rest.
        flute::FdtInstance want = fdt;
        flute::FdtInstance got = *back;
        want.xmlns = got.xmlns;
        want.xmlns_xsi = got.xmlns_xsi;
        want.xmlns_mbms_2005 = got.xmlns_mbms_2005;
        want.xmlns_mbms_2007 = got.xmlns_mbms_2007;
        want.xmlns_mbms_2008 = got.xmlns_mbms_2008;
        want.xmlns_mbms_2009 = got.xmlns_mbms_2009;
        want.xmlns_mbms_2012 = got.xmlns_mbms_2012;
        want.xmlns_mbms_2015 = got.xmlns_mbms_2015;
        want.xmlns_sv = got.xmlns_sv;
        if (!(want == got)) std::abort();
    }
    return 0;
}
