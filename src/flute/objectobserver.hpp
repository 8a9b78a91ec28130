// The common head of every object writer: what identifies the object and the registry through
// which its steps reach the listeners as `FileEvent`s. Also the listener registry itself and
// the per-session NIP clock offset. Single-threaded: everything here lives on the FLUTE actor's
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/flute/flutelistener.hpp"

namespace skerrow::flute {

// Listeners under their ids. A notice goes to a snapshot of the registry, so a listener dropped
// during a notice stays alive until the notice is over.
class FLUTEListenerRegistry {
public:
    void add(std::uint64_t id, std::shared_ptr<FLUTEListener> listener) { map_[id] = std::move(listener); }
    void remove(std::uint64_t id) { map_.erase(id); }
    std::size_t size() const { return map_.size(); }

    template <class F>
    void for_each(F&& f) const {
        if (map_.empty()) return;
        if (map_.size() == 1) {
            auto keep = map_.begin()->second;
            f(*keep);
            return;
        }
        std::vector<std::shared_ptr<FLUTEListener>> snap;
        snap.reserve(map_.size());
        for (const auto& [id, l] : map_) snap.push_back(l);
        for (const auto& l : snap) f(*l);
    }

private:
    std::map<std::uint64_t, std::shared_ptr<FLUTEListener>> map_;
};
using FLUTEListenerRegistryPtr = std::shared_ptr<FLUTEListenerRegistry>;

// The NIP clock offset of one session (sender time minus reception time), shared by the factory
// and the observers of that session's objects.
struct NIPTime {
    std::chrono::nanoseconds offset{0};
};
using NIPTimePtr = std::shared_ptr<NIPTime>;

// Limits of the writers that keep objects in memory.
struct WriterLimits {
    // Largest object (or multipart bundle) kept in memory; a larger one is counted, not kept, and
    // its final event carries a note instead of its text and document.
    std::uint64_t max_buffered_object_size = 64ull * 1024 * 1024;
};

class ObjectObserver {
public:
    ObjectObserver(ObjectMetadata metadata, u128 toi, EndpointAddress endpoint,
                   std::optional<std::string> content_location_parent, FLUTEListenerRegistryPtr listeners,
                   NIPTimePtr nip_time, SystemTime created)
        : metadata_(std::move(metadata)),
          toi_(toi),
          endpoint_(std::move(endpoint)),
          parent_(std::move(content_location_parent)),
          listeners_(std::move(listeners)),
          nip_time_(std::move(nip_time)),
          created_(created) {}

    void dispatch_file_event(FileStatus status, std::optional<TextData> text, std::optional<FileContent> content,
                             std::uint64_t received, SystemTime now, std::optional<std::string> note = std::nullopt,
                             std::optional<std::string> parse_error = std::nullopt) const;
    void dispatch_interrupted(std::uint64_t received, SystemTime now) const {
        dispatch_file_event(FileStatus::TransferInterrupted, std::nullopt, std::nullopt, received, now);
    }
    void dispatch_error(std::uint64_t received, SystemTime now) const {
        dispatch_file_event(FileStatus::TransferError, std::nullopt, std::nullopt, received, now);
    }

    const ObjectMetadata& metadata() const { return metadata_; }
    u128 toi() const { return toi_; }
    const EndpointAddress& endpoint() const { return endpoint_; }
    SystemTime created() const { return created_; }

private:
    ObjectMetadata metadata_;
    u128 toi_;
    EndpointAddress endpoint_;
    std::optional<std::string> parent_;
    FLUTEListenerRegistryPtr listeners_;
    NIPTimePtr nip_time_;
    SystemTime created_;
};

// The EndpointAddress of a session: the library's endpoint with the TSI.
EndpointAddress endpoint_address(const ::flute::UDPEndpoint& ep, std::uint64_t tsi);

}  // namespace skerrow::flute
