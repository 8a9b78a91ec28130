#include "src/bitrate/group.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "common/src/timefmt.hpp"
#include "signalling/src/dvbnip/serviceclass.hpp"

namespace skerrow::bitrate {

namespace {

using signalling::dvbnip::ServiceClass;

HumanNipTreeCategories category_of_class(ServiceClass c) {
    switch (c) {
        case ServiceClass::ContentGuide: return HumanNipTreeCategories::ContentGuide;
        case ServiceClass::ServiceGuide: return HumanNipTreeCategories::ServiceGuide;
        case ServiceClass::RelatedMaterial: return HumanNipTreeCategories::DVBIRelatedMaterial;
        case ServiceClass::Private: return HumanNipTreeCategories::PrivateData;
        case ServiceClass::ContentProtection: return HumanNipTreeCategories::ContentProtection;
        case ServiceClass::AnnouncementChannel: return HumanNipTreeCategories::AnnouncementChannel;
        case ServiceClass::HbbtvApplication: return HumanNipTreeCategories::HbbtvApplication;
    }
    return HumanNipTreeCategories::UnattachedSession;
}

void write_time_or_null(common::JsonWriter& j, const std::optional<Time>& t) {
    if (t) {
        j.value(format_time(*t));
    } else {
        j.null();
    }
}

}  // namespace

std::string format_time(Time t) { return common::format_rfc3339(t, common::Fraction::Auto); }

std::optional<HumanNipTreeCategories> category_of(const mgc::NipTreeNodeType& kind) {
    using namespace mgc::nodetype;
    if (std::holds_alternative<UnattachedSession>(kind)) return std::nullopt;
    if (std::holds_alternative<AnnouncementChannel>(kind) || std::holds_alternative<Naci>(kind))
        return HumanNipTreeCategories::AnnouncementChannel;
    if (const auto* ts = std::get_if<TransportSession>(&kind)) {
        if (!ts->session.service_class) return HumanNipTreeCategories::LiveVideo;
        auto c = signalling::dvbnip::service_class_from_str(*ts->session.service_class);
        return c.ok() ? category_of_class(*c) : HumanNipTreeCategories::UnattachedSession;
    }
    return HumanNipTreeCategories::LiveVideo;  // multicast sessions and SDP-listed sessions
}

void Data::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("x");
    j.begin_array();
    for (const auto& t : x) j.value(format_time(t));
    j.end_array();
    j.key("y");
    j.begin_array();
    for (auto v : y) j.value(v);
    j.end_array();
    j.field("average", average);
    j.field("human_category", name_of(human_category));
    j.key("endpoints");
    j.begin_array();
    for (const auto& e : endpoints) e.write_json(j);
    j.end_array();
    j.key("min_timestamp");
    write_time_or_null(j, min_timestamp);
    j.key("max_timestamp");
    write_time_or_null(j, max_timestamp);
    j.end_object();
}

BitrateDataArray BitrateDataArray::make(std::vector<Data> series, Duration storage) {
    BitrateDataArray out;
    for (const auto& d : series) {
        if (d.min_timestamp && (!out.min_timestamp || *d.min_timestamp >= *out.min_timestamp))
            out.min_timestamp = d.min_timestamp;
        if (d.max_timestamp && (!out.max_timestamp || *d.max_timestamp >= *out.max_timestamp))
            out.max_timestamp = d.max_timestamp;
    }
    if (out.min_timestamp) {
        const auto since = out.min_timestamp->time_since_epoch().count();
        const auto add = storage.count();
        if (add >= 0 && since <= std::numeric_limits<Duration::rep>::max() - add)
            out.max_storage_timestamp = *out.min_timestamp + storage;
    }
    out.data = std::move(series);
    return out;
}

void BitrateDataArray::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("data");
    j.begin_array();
    for (const auto& d : data) d.write_json(j);
    j.end_array();
    j.key("min_timestamp");
    write_time_or_null(j, min_timestamp);
    j.key("max_timestamp");
    write_time_or_null(j, max_timestamp);
    j.key("max_storage_timestamp");
    write_time_or_null(j, max_storage_timestamp);
    j.end_object();
}

std::string BitrateDataArray::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

void GroupValue::add_bitrate_data(const BitrateData& data) {
    bitrate.add(data.size, data.time);
    endpoints.insert(data.endpoint);
}

Data GroupValue::to_data(Time from, std::optional<Time> to, const ContextTime& context,
                         std::optional<Time> since) const {
    Data d;
    // A bucket changes while packets up to its end still come; the newest packet then was at
    // most one step before the measured time the client saw. A session that was silent and has
    // resumed since then got the (empty) buckets of its silence only now: they go too, or the
    // plot would draw a slope across the silence.
    if (since) {
        const Duration slack = bitrate.step() + bitrate.window();
        Time changed = *since - slack;
        if (const auto& s = bitrate.last_silence(); s && s->at + slack >= *since) changed = std::min(changed, s->from);
        from = std::max(from, changed);
    }
    for (const auto& p : bitrate.measure(from, to)) {
        d.x.push_back(p.time);
        d.y.push_back(p.bps);
    }
    d.average = bitrate.measure_average_bps(context.now, context.first);
    d.human_category = category;
    d.endpoints.assign(endpoints.begin(), endpoints.end());
    d.min_timestamp = bitrate.get_first_timestamp();
    d.max_timestamp = bitrate.next_start();
    return d;
}

Groups::Groups(Duration window, Duration step, Duration retention)
    : window_(window), step_(step), retention_(retention) {
    groups_.emplace(all_key, new_group(HumanNipTreeCategories::All));
    groups_.emplace(unattached_key, new_group(HumanNipTreeCategories::UnattachedSession));
}

GroupValue Groups::new_group(HumanNipTreeCategories category) const {
    return GroupValue{Bitrate(window_, step_, retention_), {}, category};
}

void Groups::add_bitrate(const BitrateData& data) {
    const std::unordered_set<std::uint64_t>* keys = nullptr;
    auto it = endpoints_.find(data.endpoint);
    if (it != endpoints_.end()) {
        it->second.group.add_bitrate_data(data);
        keys = &it->second.categories;
    }
    if (!keys || keys->empty()) {
        groups_.at(all_key).add_bitrate_data(data);
        groups_.at(unattached_key).add_bitrate_data(data);
        return;
    }
    for (auto k : *keys) {
        auto g = groups_.find(k);
        if (g != groups_.end()) g->second.add_bitrate_data(data);
    }
}

Groups::Route Groups::route(const EndpointAddress& e, std::vector<Bitrate*>& meters) {
    Route r{static_cast<std::uint32_t>(meters.size()), 0, true};
    // A known session is listed in its groups once, not again with every batch: the groups
    // it feeds change only with its node, which clears `listed`.
    bool listed = false;
    const auto feed = [&](GroupValue& g) {
        if (!listed) g.endpoints.insert(e);
        meters.push_back(&g.bitrate);
    };
    const std::unordered_set<std::uint64_t>* keys = nullptr;
    if (auto it = endpoints_.find(e); it != endpoints_.end()) {
        listed = it->second.listed;
        it->second.listed = true;
        feed(it->second.group);
        keys = &it->second.categories;
    }
    if (!keys || keys->empty()) {
        feed(groups_.at(all_key));
        feed(groups_.at(unattached_key));
    } else {
        for (auto k : *keys) {
            if (auto g = groups_.find(k); g != groups_.end()) feed(g->second);
        }
    }
    r.count = static_cast<std::uint32_t>(meters.size() - r.first);
    return r;
}

void Groups::add_batch(const BitrateBatch& batch) {
    // The meters each session of the batch feeds: the tree cannot change within a batch.
    const std::size_t n = batch.endpoints.size();
    const bool numbered = batch.numbering != 0 && batch.ids.size() == n;
    if (numbered && batch.numbering != routes_.numbering) {
        routes_.clear();
        routes_.numbering = batch.numbering;
    }
    std::vector<Bitrate*> own;  // an unnumbered batch's: looked up for this batch only
    std::vector<Bitrate*>& meters = numbered ? routes_.meters : own;
    if (!numbered) meters.reserve(n * 3);
    std::vector<Route> routes(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!numbered) {
            routes[i] = route(batch.endpoints[i], meters);
            continue;
        }
        const std::uint32_t id = batch.ids[i];
        if (id >= routes_.by_id.size()) routes_.by_id.resize(std::size_t{id} + 1);
        Route& r = routes_.by_id[id];
        if (!r.found) r = route(batch.endpoints[i], meters);
        routes[i] = r;
    }
    // A session's meters are seldom still in cache when its next count comes (the counts of
    // hundreds of others came between): their fields are asked for a few counts ahead, and the
    // ring entries those fields point to half as many counts ahead.
    constexpr std::size_t kAhead = 8;
    const auto prefetch = [&](std::size_t k, bool entries) {
        if (k >= batch.counts.size() || batch.counts[k].endpoint >= n) return;
        const Route r = routes[batch.counts[k].endpoint];
        for (std::uint32_t j = r.first; j < r.first + r.count; ++j) {
            if (entries) {
                meters[j]->prefetch_entries();
            } else {
                meters[j]->prefetch();
            }
        }
    };
    for (std::size_t k = 0; k < kAhead; ++k) prefetch(k, false);
    for (std::size_t k = 0; k < kAhead / 2; ++k) prefetch(k, true);
    for (std::size_t k = 0; k < batch.counts.size(); ++k) {
        prefetch(k + kAhead, false);
        prefetch(k + kAhead / 2, true);
        const auto& c = batch.counts[k];
        if (c.endpoint >= n) continue;
        const Route r = routes[c.endpoint];
        for (std::uint32_t j = r.first; j < r.first + r.count; ++j) meters[j]->add(c.size, c.time);
    }
}

void Groups::add_nip_node_tree_to_groups(const mgc::NipTreeNode& node) {
    routes_.clear();
    const EndpointAddress& e = node.endpoint;
    const std::optional<HumanNipTreeCategories> category = category_of(node.session);

    std::optional<std::uint64_t> key;
    if (category) {
        for (const auto& [k, g] : groups_) {
            if (g.category == *category) {
                key = k;
                break;
            }
        }
        if (!key) key = next_key_++;
    }

    // A session that changes category leaves the groups of its former one ("All" stays).
    if (auto old = endpoints_.find(e); old != endpoints_.end()) {
        for (auto k : old->second.categories) {
            if (k == all_key || (key && k == *key)) continue;
            if (auto g = groups_.find(k); g != groups_.end()) g->second.endpoints.erase(e);
        }
    }

    if (!category) {
        insert_in_endpoint_hash(e, false, 0);
        return;
    }
    groups_.at(unattached_key).endpoints.erase(e);
    auto g = groups_.find(*key);
    if (g != groups_.end()) {
        g->second.endpoints.insert(e);
    } else {
        GroupValue v = new_group(*category);
        v.endpoints.insert(e);
        groups_.emplace(*key, std::move(v));
    }
    insert_in_endpoint_hash(e, true, *key);
}

void Groups::insert_in_endpoint_hash(const EndpointAddress& endpoint, bool has_category, std::uint64_t key) {
    std::unordered_set<std::uint64_t> categories;
    if (has_category) categories = {key, all_key};
    // A session already measured keeps its own series when it moves between groups.
    if (auto it = endpoints_.find(endpoint); it != endpoints_.end()) {
        it->second.categories = std::move(categories);
        it->second.listed = false;
        return;
    }
    EndpointHashmapValue v{new_group(HumanNipTreeCategories::SingleEndpoint), std::move(categories), false};
    if (auto r = retired_.find(endpoint); r != retired_.end()) {
        v.group = std::move(r->second);
        retired_.erase(r);
    }
    v.group.endpoints.insert(endpoint);
    endpoints_.emplace(endpoint, std::move(v));
}

void Groups::remove_endpoint(const EndpointAddress& endpoint) {
    routes_.clear();
    auto it = endpoints_.find(endpoint);
    if (it == endpoints_.end()) return;
    for (auto k : it->second.categories) {
        if (auto g = groups_.find(k); g != groups_.end()) g->second.endpoints.erase(endpoint);
    }
    retired_.insert_or_assign(endpoint, std::move(it->second.group));
    endpoints_.erase(it);
    if (retired_.size() >= prune_retired_at_) {
        // Now and then, not at every removal: a whole configuration may go at once.
        const std::optional<Time> newest = groups_.at(all_key).bitrate.last_packet_time();
        std::erase_if(retired_, [&](const auto& r) {
            const std::optional<Time> last = r.second.bitrate.last_packet_time();
            return !newest || !last || *newest - *last >= retention_;
        });
        prune_retired_at_ = std::max<std::size_t>(64, retired_.size() * 2);
    }
}

std::optional<Time> Groups::get_last_timestamp() const { return groups_.at(all_key).bitrate.next_start(); }

ContextTime Groups::context_time() const {
    // Every packet feeds "All": its meter knows the whole context's times.
    const Bitrate& all = groups_.at(all_key).bitrate;
    return {all.first_packet_time(), all.last_packet_time()};
}

BitrateDataArray Groups::get_category_x_y_vector_from_time(Time from, std::optional<Time> to,
                                                           std::optional<Time> since) const {
    std::vector<Data> series;
    series.reserve(groups_.size());
    const ContextTime now = context_time();
    for (const auto& [k, g] : groups_) series.push_back(g.to_data(from, to, now, since));
    return BitrateDataArray::make(std::move(series), retention_);
}

BitrateDataArray Groups::get_endpoint_x_y_from_time(Time from, std::optional<Time> to,
                                                    const std::vector<EndpointAddress>& endpoints,
                                                    std::optional<Time> since) const {
    const ContextTime now = context_time();
    std::vector<Data> series;
    const std::unordered_set<EndpointAddress> wanted(endpoints.begin(), endpoints.end());
    for (const auto& [e, v] : endpoints_) {
        if (wanted.count(e)) series.push_back(v.group.to_data(from, to, now, since));
    }
    return BitrateDataArray::make(std::move(series), retention_);
}

}  // namespace skerrow::bitrate
