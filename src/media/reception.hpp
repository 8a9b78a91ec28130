// What the description of a manifest asks of the carousels: the reception state of its segments
// (each segment URL is looked up as a content location; a file whose latest reception succeeded
// gives the segment its start and end of reception and its cache control, any other keeps them
// absent) and, for a master playlist, its media playlists. The DASH and HLS description steps
// declared in mpd.hpp and m3u8.hpp that talk to the carousels live here; everything else of
// those modules is pure, so the readers and the timing can be fuzzed without the actors.
#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/src/result.hpp"
#include "src/carousels/carouselsmanager.hpp"
#include "src/media/cmafdescription.hpp"

namespace skerrow::media {

void apply_reception(std::vector<SegmentDescription>& segments, const carousels::SearchFilesAnswer& answer);

// One search for every segment of every representation; the search's error when it fails.
boost::asio::awaitable<common::Result<void>> fill_reception(carousels::CarouselsManager carousels,
                                                            std::vector<RepresentationDescription>& representations);

}  // namespace skerrow::media
