/*
 * Decides whether a new cache control differs enough from the stored one to replace it, and
 * renders one as text.
 */
#include "flute/src/receiver/writer/objectwriter.hpp"

#include "common/src/timefmt.hpp"

namespace flute {

bool should_update(const ObjectCacheControl& stored, const ObjectCacheControl& next) {
    using K = ObjectCacheControl::Kind;
    if (stored.kind != next.kind) return true;
    // These kinds match on the kind alone; their time is not compared.
    if (stored.kind == K::NoCache || stored.kind == K::MaxStale) return false;
    // Subtracting the smaller from the larger treats earlier and later alike: exactly 1 s apart
    // keeps the stored value, 1.5 s replaces it.
    const auto diff = stored.time > next.time ? stored.time - next.time : next.time - stored.time;
    return diff > std::chrono::seconds(1);
}

std::string cache_control_debug(const ObjectCacheControl& cc) {
    using K = ObjectCacheControl::Kind;
    switch (cc.kind) {
        case K::NoCache: return "NoCache";
        case K::MaxStale: return "MaxStale";
        case K::ExpiresAt: return "ExpiresAt(" + common::format_rfc3339(cc.time) + ")";
        case K::ExpiresAtHint: return "ExpiresAtHint(" + common::format_rfc3339(cc.time) + ")";
    }
    return "NoCache";
}

}  // namespace flute
