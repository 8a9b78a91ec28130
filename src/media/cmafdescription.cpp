/*
 * Writes a CMAF description and its nested parts as JSON. CMAFDescription::to_json starts the
 * writer, and each write_json adds one complete object to it and passes the same writer down to
 * its children. An absent value is written as null instead of dropping its key, so readers find
 * the same keys each time. The key names are repeated by hand in the schemas of the "/media" scope
 * and must match them.
 */
#include "src/media/cmafdescription.hpp"

namespace skerrow::media {

namespace {

// The single place where times are formatted, together with opt_time_field, so that both give the
// same text form.
void time_field(common::JsonWriter& j, std::string_view key, SystemTime t) { j.field(key, flute::format_time(t)); }

// The key is written first in either case, so one value has to follow it; the null branch supplies
// it when t is empty.
void opt_time_field(common::JsonWriter& j, std::string_view key, const std::optional<SystemTime>& t) {
    j.key(key);
    if (t) {
        j.value(flute::format_time(*t));
    } else {
        j.null();
    }
}

// The pointer may be null, which gives "manifest": null instead of a dereference.
void manifest_field(common::JsonWriter& j, const FileDescriptionPtr& m) {
    j.key("manifest");
    if (m) {
        m->write_json(j);
    } else {
        j.null();
    }
}

}  // namespace

// Gives a short quoted name for text output. For an MPD only representation_id is used, so the
// same id in two periods yields the same name; it is not a unique key.
std::string RepresentationID::name() const {
    if (const auto* m = std::get_if<MPD>(&id)) return common::debug_quote(m->representation_id);
    // std::get throws if the variant holds neither alternative, so a third kind would need its own
    // branch here and in write_json.
    return common::debug_quote(std::get<M3U8>(id).uri);
}

// Wraps the fields in an outer object whose only key tells the kind, so a reader can choose the
// form before looking at the fields.
void RepresentationID::write_json(common::JsonWriter& j) const {
    j.begin_object();
    if (const auto* m = std::get_if<MPD>(&id)) {
        j.key("MPD");
        j.begin_object();
        j.field("period_id", m->period_id);
        j.field("adaptation_set_id", m->adaptation_set_id);
        j.field("representation_id", m->representation_id);
        j.end_object();
    } else {
        j.key("M3U8");
        j.begin_object();
        j.field("uri", std::get<M3U8>(id).uri);
        j.end_object();
    }
    j.end_object();
}

// Both availability times are written unconditionally; start_time, end_time and cache_control can
// be null.
void SegmentDescription::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("url", url);
    j.field("segment_number", segment_number);
    time_field(j, "availability_time_manifest_clock", availability_time_manifest_clock);
    time_field(j, "availability_time", availability_time);
    opt_time_field(j, "end_time", end_time);
    opt_time_field(j, "start_time", start_time);
    j.key("cache_control");
    if (cache_control) {
        cache_control->write_json(j);
    } else {
        j.null();
    }
    j.end_object();
}

// Carries its own manifest, separate from the one of the enclosing CMAFDescription.
void RepresentationDescription::write_json(common::JsonWriter& j) const {
    j.begin_object();
    manifest_field(j, manifest);
    j.key("id");
    id.write_json(j);
    j.key("segments");
    j.begin_array();
    for (const auto& s : segments) s.write_json(j);
    j.end_array();
    j.field("init_segment_url", init_segment_url);
    j.field("max_segment_duration_ms", max_segment_duration_ms);
    j.field("timeshift_buffer_ms", timeshift_buffer_ms);
    j.end_object();
}

void ZappingTimeSample::write_json(common::JsonWriter& j) const {
    j.begin_object();
    time_field(j, "start_time", start_time);
    time_field(j, "end_time", end_time);
    time_field(j, "previous_start_time", previous_start_time);
    j.end_object();
}

void ZappingTimeFile::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.field("content_location", content_location);
    j.key("sample");
    sample.write_json(j);
    j.end_object();
}

// Nests three levels: the files array, each file's object, and the sample object inside it. With
// no files the array is written as [].
void ZappingTime::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("files");
    j.begin_array();
    for (const auto& f : files) f.write_json(j);
    j.end_array();
    time_field(j, "min_start_time", min_start_time);
    time_field(j, "start_time", start_time);
    time_field(j, "end_time", end_time);
    j.end_object();
}

void CMAFDescription::write_json(common::JsonWriter& j) const {
    j.begin_object();
    manifest_field(j, manifest);
    time_field(j, "manifest_clock", manifest_clock);
    time_field(j, "nip_time", nip_time);
    j.key("representations");
    j.begin_array();
    for (const auto& r : representations) r.write_json(j);
    j.end_array();
    j.key("zapping_time");
    // Keeps "no value" apart from "no entries": an empty optional gives null, an optional holding
    // an empty list gives [].
    if (zapping_time) {
        j.begin_array();
        for (const auto& z : *zapping_time) z.write_json(j);
        j.end_array();
    } else {
        j.null();
    }
    time_field(j, "timestamp", timestamp);
    j.field("max_segment_duration_ms", max_segment_duration_ms);
    j.field("timeshift_buffer_ms", timeshift_buffer_ms);
    j.field("content_playback_availability_offset", content_playback_availability_offset);
    j.end_object();
}

// Uses a fresh writer per call, so the returned text is one self-contained document.
std::string CMAFDescription::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}


}  // namespace skerrow::media
