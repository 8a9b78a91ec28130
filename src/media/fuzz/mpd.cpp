// Fuzz target: the MPD reader on arbitrary bytes, then the first representations it yields
// described at a few DASH times (the origin, a reception time, both ends of the range), so the
// timing arithmetic meets every value the reader lets through. The sanitizers report any
// overflow.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/src/log.hpp"
#include "src/media/dashrepresentation.hpp"
#include "src/media/mpdreader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skerrow::media;
    static const bool quiet = (common::log::set_filter("off"), true);  // log lines only slow the runs
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto m = mpd::parse(in);
    if (!m.ok()) return 0;
    auto file = std::make_shared<FileDescription>();
    file->content_location = "http://dvb.gw/fuzz/manifest.mpd";
    file->end_time = SystemTime(std::chrono::seconds(1767225600));
    const auto draw = [](unsigned __int128 total) { return total / 2; };
    const SystemTime times[] = {file->end_time, SystemTime::max(), SystemTime::min()};
    std::size_t reps = 0;
    for (std::size_t p = 0; p < m->period.size(); ++p) {
        for (std::size_t a = 0; a < m->period[p].adaptation_set.size(); ++a) {
            for (std::size_t r = 0; r < m->period[p].adaptation_set[a].representation.size() && reps < 4; ++r, ++reps) {
                auto rep = DashRepresentation::create(file, *m, p, a, r, draw);
                if (!rep.ok()) continue;
                for (SystemTime t : times) (void)rep->get_segments_description(t);
                (void)rep->get_clock_when_segment_available(0);
                (void)rep->get_clock_when_segment_available(~0ull);
            }
        }
    }
    (void)mpd::get_max_segment_duration_ms(*m);
    return 0;
}
