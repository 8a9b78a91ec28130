// The reception state of described segments: each segment URL is looked up as a content
// location in the carousels; a file whose latest reception succeeded gives the segment its
// start and end of reception and its cache control, any other keeps them absent.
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
