// The zapping time of a description: how long a receiver that tunes in must wait until it holds
// every file it needs to start playback (the manifest, each representation's own media playlist
// where it has one, its initialisation segment and its newest media segment). Worked out on
// reception times only: the carousels' reception samples of these files and the reception
// times of the newest two segments recorded in the description. The result is a list of
// candidate windows, each holding one carrying of every needed file.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/src/result.hpp"
#include "src/carousels/filerate.hpp"
#include "src/media/cmafdescription.hpp"

namespace skerrow::carousels {
class CarouselsManager;
}

namespace skerrow::media::zappingtime {

// The carrying of a file that had ended by `reference` (and, with `with_next`, the one after
// it) from its reception history. Errors: "Sample not found" when none had ended by then.
common::Result<std::vector<ZappingTimeFile>> zapping_time_files(const carousels::FileRate& rate,
                                                                const std::string& content_location,
                                                                SystemTime reference, bool with_next);

// The windows of a list of carryings: sorted by start (stably), then for each position the
// first carrying of every needed file from there on, while all are still there.
std::vector<ZappingTime> zapping_windows(std::vector<ZappingTimeFile> files);

// The same with the file rate asked of the carousels. Errors: "File Rate not found", "Sample
// not found", or the reply channel's error.
boost::asio::awaitable<common::Result<std::vector<ZappingTimeFile>>> get_zapping_time_file(
    std::string content_location, carousels::CarouselsManager carousels, SystemTime reference, bool with_next);

// Why a description has no zapping time, for the log: what is missing, named. `fault` when the
// stream lacks a file it should carry (no carrying of it at all, or none ended in time); a window
// that is not complete yet (too few segments listed, the newest not yet received when the
// manifest came) is no fault.
struct ZappingFailure {
    std::string reason;
    bool fault = false;
};

// A description without representation has none: there is nothing to play ("No representation").
// The carryings are those that had ended by the manifest's reception (DASH), or once the
// description could be played (HLS: its playlists' texts arrived, the newest segments received). Errors: "Not enough segments", "Segment not found", and those of
// get_zapping_time_file. Logs
// nothing: the caller reports `failure` (when given) once while it lasts.
boost::asio::awaitable<common::Result<std::vector<ZappingTime>>> calculate_zapping_time(
    const CMAFDescription& description, carousels::CarouselsManager carousels, ZappingFailure* failure = nullptr);

}  // namespace skerrow::media::zappingtime
