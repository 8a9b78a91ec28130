#include "src/flute/objectobserver.hpp"

namespace skerrow::flute {

void ObjectObserver::dispatch_file_event(FileStatus status, std::optional<TextData> text,
                                         std::optional<FileContent> content, std::uint64_t received, SystemTime now,
                                         std::optional<std::string> note,
                                         std::optional<std::string> parse_error) const {
    if (!listeners_ || listeners_->size() == 0) return;
    auto shared = std::make_shared<FileEvent>();
    FileEvent& ev = *shared;
    ev.endpoint = endpoint_;
    ev.toi = toi_;
    ev.metadata = metadata_;
    ev.status = status;
    ev.content = std::move(content);
    ev.text = std::move(text);
    ev.content_location_parent = parent_;
    ev.content_received = received;
    ev.start_time = created_;
    ev.end_time = now;
    // Read now: a later FDT of the session moves the NIP time of the events that follow.
    if (nip_time_) ev.end_nip_time = now + std::chrono::duration_cast<SystemTime::duration>(nip_time_->offset);
    ev.note = std::move(note);
    ev.parse_error = std::move(parse_error);
    const std::shared_ptr<const FileEvent> event = std::move(shared);
    listeners_->for_each([&](FLUTEListener& l) { l.on_shared_file_event(event); });
}

EndpointAddress endpoint_address(const ::flute::UDPEndpoint& ep, std::uint64_t tsi) {
    return EndpointAddress{ep.source_address, ep.destination_group_address, ep.port, tsi};
}

}  // namespace skerrow::flute
