// Fuzz target: the signalling value readers (durations, RFC 3339 date-times, enum texts) on
// arbitrary text; what reads must write a text that reads back to the same value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/src/log.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/iso8601.hpp"

namespace fz {
enum class Rolloff { R035, R025, R020 };
constexpr std::array<std::string_view, 3> enum_texts(Rolloff) { return {"0.35", "0.25", "0.20"}; }
}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto d = signalling::parse_duration(in)) {
        auto text = signalling::duration_text(*d);
        auto again = signalling::parse_duration(text);
        if (!again || signalling::duration_text(*again) != text)
            std::abort();
    }
    if (auto t = signalling::parse_rfc3339(in)) {
        auto text = signalling::format_zulu(*t);
        // Offsets can carry a year out of 0..9999, which RFC 3339 cannot write back.
        if (text[0] != '+' && text[0] != '-') {
            auto again = signalling::parse_rfc3339(text);
            if (!again || again->unix_seconds != t->unix_seconds) std::abort();
        }
    }
    try {
        auto r = signalling::enum_from_text<fz::Rolloff>(in);
        if (signalling::enum_from_text<fz::Rolloff>(signalling::enum_text(r)) != r) std::abort();
    } catch (const common::record::ReadError&) {
    }
    return 0;
}
