// The measuring state of one analysis context: one meter per plot category in use and one per
// session the NIP tree knows. Every packet feeds the "All" meter, the meter of its session's
// category (or of the unattached sessions) and, when the tree knows the session, its own meter.
// Owned by the bitrate actor's task; no locking.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/src/json_writer.hpp"
#include "src/bitrate/bitrate.hpp"
#include "src/bitrate/bitratedata.hpp"
#include "src/mgc/niptreenode.hpp"

namespace skerrow::bitrate {

enum class HumanNipTreeCategories : std::uint8_t {
    All,
    LiveVideo,
    ServiceGuide,
    AnnouncementChannel,
    ContentGuide,
    DVBIRelatedMaterial,
    PrivateData,
    ContentProtection,
    HbbtvApplication,
    Naci,
    UnattachedSession,
    SingleEndpoint,
    MGCmax,
    MGCavg,
    MeasuredMax,
    MeasuredAverage,
};
inline constexpr std::array<std::string_view, 16> category_names = {
    "All",          "LiveVideo",         "ServiceGuide",      "AnnouncementChannel", "ContentGuide", "DVBIRelatedMaterial",
    "PrivateData",  "ContentProtection", "HbbtvApplication",  "Naci",                "UnattachedSession",
    "SingleEndpoint", "MGCmax",          "MGCavg",            "MeasuredMax",         "MeasuredAverage",
};
constexpr std::string_view name_of(HumanNipTreeCategories c) { return category_names[static_cast<std::size_t>(c)]; }

// The category of a tree node; none for an unattached session.
std::optional<HumanNipTreeCategories> category_of(const mgc::NipTreeNodeType& kind);

// One series as answered to a plot query.
struct Data {
    std::vector<Time> x;  // middle of each bucket, oldest first
    std::vector<std::uint64_t> y;
    std::uint64_t average = 0;
    HumanNipTreeCategories human_category = HumanNipTreeCategories::All;
    std::vector<EndpointAddress> endpoints;
    std::optional<Time> min_timestamp;
    std::optional<Time> max_timestamp;

    void write_json(common::JsonWriter& j) const;
};

// The answer of a plot query.
struct BitrateDataArray {
    std::vector<Data> data;
    std::optional<Time> min_timestamp;  // the latest of the series' oldest bucket starts
    std::optional<Time> max_timestamp;
    std::optional<Time> max_storage_timestamp;

    static BitrateDataArray make(std::vector<Data> series, Duration storage);
    void write_json(common::JsonWriter& j) const;
    std::string to_json() const;
};

// RFC 3339 in UTC with "Z" and 0, 3, 6 or 9 fraction digits.
std::string format_time(Time t);

// The packet times of a whole context: its first packet and its newest.
struct ContextTime {
    std::optional<Time> first;
    std::optional<Time> now;
};

struct GroupValue {
    Bitrate bitrate;
    std::unordered_set<EndpointAddress> endpoints;
    HumanNipTreeCategories category = HumanNipTreeCategories::All;

    void add_bitrate_data(const BitrateData& data);
    // `context`: the context's first and newest packet times, which the average of every series
    // of the context is measured over. `since`: only the buckets that may have changed after that
    // measured time (an earlier answer's max_timestamp): those ending at or after one step before
    // it, the newer ones with them.
    Data to_data(Time from, std::optional<Time> to, const ContextTime& context = {},
                 std::optional<Time> since = std::nullopt) const;
};

struct EndpointHashmapValue {
    GroupValue group;  // the session's own series
    std::unordered_set<std::uint64_t> categories;  // the groups its packets feed; empty: none
    bool listed = false;  // in the endpoint lists of its own group and of those it feeds
};

class Groups {
public:
    static constexpr std::uint64_t all_key = 0;
    static constexpr std::uint64_t unattached_key = 1;

    Groups(Duration window, Duration step, Duration retention);

    void add_bitrate(const BitrateData& data);
    // The counts of a batch in order, as add_bitrate one by one (each session looked up once).
    void add_batch(const BitrateBatch& batch);
    void add_nip_node_tree_to_groups(const mgc::NipTreeNode& node);
    void remove_endpoint(const EndpointAddress& endpoint);
    std::optional<Time> get_last_timestamp() const;
    ContextTime context_time() const;
    BitrateDataArray get_category_x_y_vector_from_time(Time from, std::optional<Time> to,
                                                       std::optional<Time> since = std::nullopt) const;
    BitrateDataArray get_endpoint_x_y_from_time(Time from, std::optional<Time> to,
                                                const std::vector<EndpointAddress>& endpoints,
                                                std::optional<Time> since = std::nullopt) const;

    const std::map<std::uint64_t, GroupValue>& groups() const { return groups_; }
    const std::unordered_map<EndpointAddress, EndpointHashmapValue>& endpoints() const { return endpoints_; }

private:
    // Where the meters a session feeds are: meters[first, first + count) of a list.
    struct Route {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool found = false;
    };
    // The routes of the sessions a batcher numbered, by number, for one numbering: each is
    // looked up once rather than with every batch. They hold while the tree changes nothing
    // (every change clears them): until then a session's groups stay and it stays listed in
    // them. A copy starts empty, not pointing into the original's groups.
    struct Routes {
        std::uint64_t numbering = 0;
        std::vector<Route> by_id;
        std::vector<Bitrate*> meters;

        Routes() = default;
        Routes(const Routes&) noexcept {}
        Routes& operator=(const Routes&) noexcept {
            clear();
            return *this;
        }
        void clear() {
            by_id.clear();
            meters.clear();
        }
    };

    // Lists the session in the groups it feeds (once for a known one, until its node changes)
    // and appends their meters.
    Route route(const EndpointAddress& e, std::vector<Bitrate*>& meters);
    void insert_in_endpoint_hash(const EndpointAddress& endpoint, bool has_category, std::uint64_t key);
    GroupValue new_group(HumanNipTreeCategories category) const;

    Routes routes_;
    std::map<std::uint64_t, GroupValue> groups_;
    std::unordered_map<EndpointAddress, EndpointHashmapValue> endpoints_;
    // Series of sessions whose node went away (a session silent longer than the FLUTE session
    // timeout is forgotten by the tree, and announced again by the next gateway configuration):
    // taken up again when the node comes back, so that its plot keeps what came before the
    // silence. Dropped once their newest packet is older than the retention.
    std::unordered_map<EndpointAddress, GroupValue> retired_;
    std::size_t prune_retired_at_ = 64;
    std::uint64_t next_key_ = 2;
    Duration window_;
    Duration step_;
    Duration retention_;
};

}  // namespace skerrow::bitrate
