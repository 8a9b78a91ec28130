// Generated DASH and HLS presentations, their announcement in the gateway configuration, and the
// generator's own account of when it sent each object.
#include <map>

#include <fmt/format.h>

#include "common/src/timefmt.hpp"
#include "flute/src/common/alc.hpp"
#include "tools/capgen/capgen.hpp"

namespace skerrow::capgen {

namespace {

std::int64_t ms_of(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// xs:duration of a whole number of milliseconds.
std::string xs_duration(Duration d) {
    const auto ms = ms_of(d);
    return ms % 1000 ? fmt::format("PT{}.{:03}S", ms / 1000, ms % 1000) : fmt::format("PT{}S", ms / 1000);
}

FileSpec text_file(std::string location, std::string type, const std::string& text, Duration repeat,
                   Duration offset) {
    FileSpec f;
    f.location = std::move(location);
    f.content_type = std::move(type);
    f.content.assign(text.begin(), text.end());
    f.repeat = repeat;
    f.repeat_from_start = true;
    if (offset.count() > 0) f.start = offset;
    return f;
}

FileSpec filler_file(std::string location, std::string type, std::uint64_t size) {
    FileSpec f;
    f.location = std::move(location);
    f.content_type = std::move(type);
    f.content = filler(size, f.location);
    return f;
}

std::string mpd_text(const PresentationSpec& p, const CaptureSpec& spec) {
    const std::string ast = common::format_rfc3339(spec.start, common::Fraction::Auto);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += fmt::format(
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
        "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" availabilityStartTime=\"{0}\" publishTime=\"{0}\" "
        "minimumUpdatePeriod=\"{1}\" timeShiftBufferDepth=\"{2}\" maxSegmentDuration=\"{3}\" minBufferTime=\"{3}\">\n",
        ast, xs_duration(p.manifest_repeat), xs_duration(p.timeshift), xs_duration(p.segment));
    x += "  <Period id=\"1\" start=\"PT0S\">\n";
    for (std::size_t i = 0; i < p.representations.size(); ++i) {
        const auto& r = p.representations[i];
        const std::string kind = r.content_type.substr(0, r.content_type.find('/'));
        x += fmt::format("    <AdaptationSet id=\"{}\" contentType=\"{}\" mimeType=\"{}\" segmentAlignment=\"true\" "
                         "startWithSAP=\"1\">\n",
                         i + 1, xml_escape(kind), xml_escape(r.content_type));
        x += fmt::format("      <SegmentTemplate timescale=\"1000\" duration=\"{}\" startNumber=\"1\" "
                         "initialization=\"$RepresentationID$/init.mp4\" media=\"$RepresentationID$/$Number%05d$.m4s\"/>\n",
                         ms_of(p.segment));
        x += fmt::format("      <Representation id=\"{}\" bandwidth=\"{}\"/>\n", xml_escape(r.id), r.bandwidth);
        x += "    </AdaptationSet>\n";
    }
    x += "  </Period>\n</MPD>\n";
    return x;
}

std::string segment_name(std::uint64_t n) { return fmt::format("segment-{:05}.m4s", n); }

}  // namespace

std::string PresentationSpec::manifest_location() const {
    return base + (kind == Kind::Dash ? "manifest.mpd" : "master.m3u8");
}

common::Result<std::vector<FileSpec>> presentation_files(const PresentationSpec& p, const CaptureSpec& spec) {
    if (p.representations.empty()) return common::IoError::other("a presentation needs representations");
    if (p.segment.count() <= 0) return common::IoError::other("a presentation needs a segment duration above 0");
    std::vector<FileSpec> out;
    if (p.kind == PresentationSpec::Kind::Dash) {
        out.push_back(text_file(p.manifest_location(), "application/dash+xml", mpd_text(p, spec), p.manifest_repeat,
                                p.manifest_offset));
        for (const auto& r : p.representations) {
            FileSpec init = filler_file(p.base + r.id + "/init.mp4", r.content_type, r.init_size);
            init.repeat = p.segment;
            init.repeat_from_start = true;
            out.push_back(std::move(init));
            // Segment n ends, and becomes available, n segment durations after the start: it is
            // sent then, once, and leaves the carousel with the time-shift window.
            for (std::uint64_t n = 1; p.segment * static_cast<std::int64_t>(n + 1) <= spec.duration; ++n) {
                FileSpec seg = filler_file(fmt::format("{}{}/{:05}.m4s", p.base, r.id, n), r.content_type, r.segment_size);
                seg.start = p.segment * static_cast<std::int64_t>(n);
                seg.stop = *seg.start + p.timeshift + p.segment;
                out.push_back(std::move(seg));
            }
        }
        return out;
    }
    const double seconds = static_cast<double>(ms_of(p.segment)) / 1000.0;
    const auto target = (ms_of(p.segment) + 999) / 1000;
    std::string master = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    for (const auto& r : p.representations) master += fmt::format("#EXT-X-STREAM-INF:BANDWIDTH={}\n{}/index.m3u8\n", r.bandwidth, r.id);
    out.push_back(text_file(p.manifest_location(), "application/vnd.apple.mpegurl", master, p.manifest_repeat,
                            p.manifest_offset));
    for (const auto& r : p.representations) {
        std::string media = fmt::format("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:{}\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                        "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init.mp4\"\n",
                                        target);
        for (std::uint32_t n = 1; n <= p.segments; ++n) media += fmt::format("#EXTINF:{:.3f},\n{}\n", seconds, segment_name(n));
        out.push_back(text_file(p.base + r.id + "/index.m3u8", "application/vnd.apple.mpegurl", media, p.manifest_repeat,
                                p.manifest_offset));
        FileSpec init = filler_file(p.base + r.id + "/init.mp4", r.content_type, r.init_size);
        init.repeat = p.segment;
        init.repeat_from_start = true;
        out.push_back(std::move(init));
        for (std::uint32_t n = 1; n <= p.segments; ++n) {
            FileSpec seg = filler_file(p.base + r.id + "/" + segment_name(n), r.content_type, r.segment_size);
            seg.repeat = p.segment * static_cast<std::int64_t>(p.segments);
            seg.repeat_from_start = true;
            out.push_back(std::move(seg));
        }
    }
    return out;
}

std::string multicast_sessions_xml(const CaptureSpec& spec) {
    // One multicast session per session that carries presentations, in their order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const PresentationSpec*>> by_session;
    for (const auto& p : spec.presentations) {
        if (!by_session.contains(p.session)) order.push_back(p.session);
        by_session[p.session].push_back(&p);
    }
    std::string x;
    for (const auto& name : order) {
        const auto& list = by_session[name];
        x += fmt::format("  <MulticastSession serviceIdentifier=\"{}\"", xml_escape(list.front()->service_identifier));
        if (list.front()->availability_offset) {
            x += fmt::format(" contentPlaybackAvailabilityOffset=\"{}\"", xml_escape(*list.front()->availability_offset));
        }
        x += ">\n";
        for (const auto* p : list) {
            const char* type = p->kind == PresentationSpec::Kind::Dash ? "application/dash+xml" : "application/vnd.apple.mpegurl";
            x += fmt::format("    <PresentationManifestLocator manifestId=\"{}\" contentType=\"{}\">{}</PresentationManifestLocator>\n",
                             xml_escape(p->manifest_id), type, xml_escape(p->manifest_location()));
        }
        x += "  </MulticastSession>\n";
    }
    return x;
}

std::vector<ObjectTransfers> object_transfers(const Capture& capture) {
    std::vector<ObjectTransfers> out;
    std::map<std::pair<std::size_t, common::u128>, std::size_t> index;
    for (const auto& o : capture.objects) {
        index.emplace(std::make_pair(o.session, o.toi), out.size());
        out.push_back({o.session, o.location, {}});
    }
    // The passes of each object as the sender numbered them; one lost whole is not listed.
    std::vector<std::optional<std::uint64_t>> current(out.size());
    for (const auto& d : capture.datagrams) {
        if (d.toi == 0 || d.copy) continue;
        auto it = index.find({d.session, d.toi});
        if (it == index.end()) continue;
        auto& transfers = out[it->second].transfers;
        if (current[it->second] != d.pass) {
            transfers.push_back({d.time, d.time});
            current[it->second] = d.pass;
        } else {
            transfers.back().last = d.time;
        }
    }
    return out;
}

}  // namespace skerrow::capgen
