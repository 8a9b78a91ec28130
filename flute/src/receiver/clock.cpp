/*
 * Sums the gaps between rising packet times, each capped at kSilence: packets at 0, 0.4 and 5 s
 * read 1.4 s.
 */
#include "flute/src/receiver/clock.hpp"

#include <algorithm>

namespace flute {

InputTime InputClock::advance(SystemTime packet_time) {
    if (last_ && packet_time > *last_) {
        now_ += std::min<InputTime>(std::chrono::duration_cast<InputTime>(packet_time - *last_), kSilence);
    }
    last_ = packet_time;
    return now_;
}

}  // namespace flute
