#include "src/carousels/file.hpp"

#include <limits>
#include <utility>

#include "common/src/u128.hpp"

namespace skerrow::carousels {

namespace file {

CacheControl CacheControl::from(const ::flute::ObjectCacheControl& cc) {
    using K = ::flute::ObjectCacheControl::Kind;
    switch (cc.kind) {
        case K::NoCache: return {Kind::NoCache, {}};
        case K::MaxStale: return {Kind::MaxStale, {}};
        case K::ExpiresAt: return {Kind::ExpiresAt, cc.time};
        case K::ExpiresAtHint: return {Kind::ExpiresAtHint, cc.time};
    }
    return {};
}

void CacheControl::write_json(common::JsonWriter& j) const {
    switch (kind) {
        case Kind::NoCache: j.value("NoCache"); return;
        case Kind::MaxStale: j.value("MaxStale"); return;
        case Kind::ExpiresAt:
        case Kind::ExpiresAtHint:
            j.begin_object();
            j.field(kind == Kind::ExpiresAt ? "ExpiresAt" : "ExpiresAtHint", flute::format_time(time));
            j.end_object();
            return;
    }
}

std::optional<SystemTime> expiry_after(SystemTime t, Duration storage) {
    constexpr __int128 kMax = std::numeric_limits<SystemTime::rep>::max();
    constexpr __int128 kMin = std::numeric_limits<SystemTime::rep>::min();
    const __int128 d = storage.total_nanos();
    if (d > kMax) return SystemTime::max();
    const __int128 sum = nanos_of(t) + d;
    if (sum > kMax || sum < kMin) return std::nullopt;
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
        std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(sum))));
}

}  // namespace file

namespace {

void set_text(FileDescription& d, const flute::TextData& t) {
    d.xml.reset();
    d.m3u8.reset();
    d.text.reset();
    switch (t.kind) {
        case flute::TextData::Kind::Xml: d.xml = t.text; break;
        case flute::TextData::Kind::M3u8: d.m3u8 = t.text; break;
        case flute::TextData::Kind::Text: d.text = t.text; break;
    }
}

// Every field but the endpoint and the text/content group.
void set_reception(FileDescription& d, const FileEvent& e) {
    const auto& m = e.metadata;
    d.content_location_parent = e.content_location_parent;
    d.content_location = m.content_location;
    d.content_type = m.content_type;
    d.cache_control = file::CacheControl::from(m.cache_control);
    d.oti = m.oti;
    d.cenc = m.cenc;
    d.status = e.status;
    d.end_time = e.end_time;
    d.end_nip_time = e.end_nip_time;
    d.content_length = m.content_length.value_or(0);
    d.transfer_length = m.transfer_length ? *m.transfer_length : m.content_length.value_or(0);
    d.content_received = e.content_received;
    d.start_time = e.start_time;
    d.toi = common::u128_to_string(e.toi);
    d.md5 = m.md5;
    d.e_tag = m.e_tag;
    d.parse_error = e.parse_error;
}

void write_opt_text(common::JsonWriter& j, std::string_view key, const std::optional<std::string>& v) {
    j.key(key);
    if (v) {
        j.value(*v);
    } else {
        j.null();
    }
}

void write_opt_time(common::JsonWriter& j, std::string_view key, const std::optional<SystemTime>& v) {
    j.key(key);
    if (v) {
        j.value(flute::format_time(*v));
    } else {
        j.null();
    }
}

}  // namespace

FileDescription FileDescription::from_event(const FileEvent& event) {
    FileDescription d;
    set_reception(d, event);
    if (event.text) set_text(d, *event.text);
    d.content = event.content;
    d.endpoint = event.endpoint;
    return d;
}

void FileDescription::write_json(common::JsonWriter& j) const {
    j.begin_object();
    write_opt_text(j, "content_location_parent", content_location_parent);
    j.field("content_location", content_location);
    write_opt_text(j, "content_type", content_type);
    j.key("cache_control");
    cache_control.write_json(j);
    j.key("oti");
    if (oti) {
        ::flute::write_json(j, *oti);
    } else {
        j.null();
    }
    write_opt_text(j, "xml", xml);
    write_opt_text(j, "m3u8", m3u8);
    write_opt_text(j, "text", text);
    j.key("content");
    if (content && content->document) {
        content->write_json(j);
    } else {
        j.null();
    }
    j.key("cenc");
    if (cenc) {
        j.value(::flute::cenc_name(*cenc));
    } else {
        j.null();
    }
    j.key("status");
    flute::write_json(j, status);
    j.field("end_time", flute::format_time(end_time));
    write_opt_time(j, "end_nip_time", end_nip_time);
    j.field("content_length", content_length);
    j.field("transfer_length", transfer_length);
    j.field("content_received", content_received);
    j.field("start_time", flute::format_time(start_time));
    j.key("endpoint");
    endpoint.write_json(j);
    j.field("toi", toi);
    write_opt_text(j, "md5", md5);
    write_opt_text(j, "e_tag", e_tag);
    write_opt_text(j, "parse_error", parse_error);
    j.end_object();
}

std::string FileDescription::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

namespace file {

File::File(const FileEvent& event, const EndpointAddress& carousel_endpoint, Duration storage_duration,
           std::uint64_t min_nb_samples)
    : description_(FileDescription::from_event(event)),
      rate_(carousel_endpoint, event.metadata.content_location, storage_duration, min_nb_samples),
      storage_duration_(storage_duration),
      expiry_(expiry_after(event.end_time, storage_duration)) {
    refresh(event);
}

void File::refresh(const FileEvent& event) {
    const bool keep_good_copy =
        event.status != FileStatus::TransferSuccess && description_.status == FileStatus::TransferSuccess;
    if (!keep_good_copy) {
        set_reception(description_, event);
        if (event.text) {
            set_text(description_, *event.text);
            description_.content = event.content;
        } else if (event.content) {
            description_.xml.reset();
            description_.m3u8.reset();
            description_.text.reset();
            description_.content = event.content;
        }
        expiry_ = expiry_after(event.end_time, storage_duration_);
    }
    rate_.on_file_event(event);
}

}  // namespace file

}  // namespace skerrow::carousels
