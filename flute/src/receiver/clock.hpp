// The input's own time, on which the idle time-outs of sessions, objects and FDT instances are
// measured: how long the input has carried packets. It runs with the packet time while packets
// come, and stands still while the whole input is silent (a stream that stalls, a gap in a
// capture): a pause between two packets of the input counts up to kSilence, no more. So a
// session expires when the input went on for its time-out without a packet of that session,
// never because nothing came at all; and the time the machine takes to work through a backlog
// of packets counts for nothing (the packet time is read, not the machine's clock).
#pragma once

#include <chrono>
#include <optional>

#include "flute/src/tools/ntp.hpp"

namespace flute {

// Nanoseconds of input carried since the clock began.
using InputTime = std::chrono::nanoseconds;

class InputClock {
public:
    // The longest pause between two packets of the input that still counts in full: beyond, the
    // input was silent. Far above the spacing of the packets of any stream in use (a few
    // milliseconds), far below the time-outs (seconds).
    static constexpr std::chrono::seconds kSilence{1};

    // Moves the clock on to a packet's time (the same time again moves nothing; a time before the
    // previous one, as when the input starts over, moves nothing and is the new reference) and
    // answers the new reading.
    InputTime advance(SystemTime packet_time);
    InputTime now() const { return now_; }

private:
    std::optional<SystemTime> last_;
    InputTime now_{};
};

}  // namespace flute
