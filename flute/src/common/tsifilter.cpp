/*
 * Keeps a use count per TSI and endpoint, and one per bypass endpoint; is_valid() only tests
 * whether an entry exists, so a count must never stay at zero.
 */
#include "flute/src/common/tsifilter.hpp"

namespace flute {

void TSIFilter::add(const UDPEndpoint& endpoint, std::uint64_t tsi) { ++tsi_[tsi][endpoint]; }

// Removing an unknown pair does nothing. A TSI without endpoints is erased too, since
// contains_tsi() and empty() look at the outer map alone.
void TSIFilter::remove(const UDPEndpoint& endpoint, std::uint64_t tsi) {
    auto it = tsi_.find(tsi);
    if (it == tsi_.end()) return;
    auto& endpoints = it->second;
    auto e = endpoints.find(endpoint);
    if (e != endpoints.end()) {
        if (e->second >= 2) {
            --e->second;
        } else {
            endpoints.erase(e);
        }
    }
    if (endpoints.empty()) tsi_.erase(it);
}

void TSIFilter::add_endpoint_bypass(const UDPEndpoint& endpoint) { ++bypass_[endpoint]; }

void TSIFilter::remove_endpoint_bypass(const UDPEndpoint& endpoint) {
    auto it = bypass_.find(endpoint);
    if (it == bypass_.end()) return;
    if (it->second >= 2) {
        --it->second;
    } else {
        bypass_.erase(it);
    }
}

bool TSIFilter::is_valid(const UDPEndpoint& endpoint, std::uint64_t tsi) const {
    if (bypass_.count(endpoint)) return true;
    auto it = tsi_.find(tsi);
    if (it == tsi_.end()) return false;
    if (it->second.count(endpoint)) return true;
    // Without a source, the exact lookup above has already covered the source-less entry.
    if (!endpoint.source_address) return false;
    return it->second.count(endpoint.without_source()) != 0;
}

}  // namespace flute
