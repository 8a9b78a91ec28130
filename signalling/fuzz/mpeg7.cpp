// Fuzz target: MPEG-7 records and user preferences read as the root of arbitrary bytes. What reads must write as XML
// and JSON without failing; the written XML is read again (it may legitimately not read back:
// a zero duration is written "P", which the duration reader refuses).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/src/log.hpp"
#include "common/src/record.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/electronicaddress.hpp"
#include "signalling/src/mpeg7/mediaformat.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/mpeg7/userpreferences.hpp"

namespace {

template <class R>
void one(std::string_view in) {
    auto r = common::record::read_xml<R>(in);
    if (!r.ok()) return;
    (void)common::record::to_json(*r);
    auto xml = common::record::write_xml(*r, "mpeg7:Root", 1);
    if (!xml.ok()) std::abort();
    (void)common::record::read_xml<R>(*xml);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        common::log::set_filter("off");
        return true;
    }();
    (void)quiet;
    using namespace signalling::mpeg7;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    one<PlaceMpeg7>(in);
    one<AgentMpeg7>(in);
    one<PersonNameMpeg7>(in);
    one<ElectronicAddressMpeg7>(in);
    one<TitleMediaMpeg7>(in);
    one<ActionTimeMpeg7>(in);
    one<UniqueIDMpeg7>(in);
    one<RatingMpeg7>(in);
    one<MediaFormatAudioCodingMpeg7>(in);
    one<MediaFormatVisualCodingMpeg7>(in);
    one<UserPreferencesMpeg7>(in);
    return 0;
}
