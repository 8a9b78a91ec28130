/*
 * Reads a playlist in one pass over its lines, filling a master and a media playlist side by side
 * and returning the one its tags point to. A tag that describes a following URI line leaves its
 * value in a pending variable, which that URI line consumes. Two flags record which kind of tag
 * has been seen, and the first line that brings both together ends the reading with an error. The
 * helpers above parse cut out attributes and numbers and leave it to parse whether a bad value is
 * an error.
 */
#include "src/media/m3u8reader.hpp"

#include <charconv>
#include <map>

#include <fmt/format.h>

namespace skerrow::media::hls {

namespace {

// Returns a view into the caller's text, possibly empty. The carriage return is taken off the end
// only, which is what makes CRLF line ends work.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// KEY=VALUE,KEY="quoted, value",... (quotes removed).
std::map<std::string, std::string, std::less<>> attributes(std::string_view s) {
    std::map<std::string, std::string, std::less<>> out;
    while (!s.empty()) {
        // Text without a further equals sign ends the list and is dropped. Each round removes at
        // least that sign, so the loop ends on any input.
        const std::size_t eq = s.find('=');
        if (eq == std::string_view::npos) break;
        const std::string key(trim(s.substr(0, eq)));
        s.remove_prefix(eq + 1);
        s = trim(s);
        std::string value;
        if (!s.empty() && s.front() == '"') {
            // The closing quote is looked for before any comma, so a quoted value may contain
            // commas: for "a,b",X=1 the quote is found at 4 and the 3 characters a,b are kept.
            // Without a closing quote the value runs to the end.
            const std::size_t close = s.find('"', 1);
            value = std::string(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            s.remove_prefix(close == std::string_view::npos ? s.size() : close + 1);
            const std::size_t comma = s.find(',');
            s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
        } else {
            const std::size_t comma = s.find(',');
            value = std::string(trim(s.substr(0, comma)));
            s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
        }
        // emplace does not overwrite, so the first of two equal names wins.
        out.emplace(key, std::move(value));
    }
    return out;
}

template <class I>
std::optional<I> read_int(std::string_view s) {
    s = trim(s);
    I v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole text: 10 reads, while 10s, an empty text or a value too large
    // for the type gives none. With an unsigned type -1 gives none too.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<float> read_float(std::string_view s) {
    s = trim(s);
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Out of range reads as the infinity of its sign, which the analysis refuses.
    if (ec == std::errc::result_out_of_range && p == s.data() + s.size()) {
        return s.front() == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Names are compared whole, without the leading # and without the value. A tag in neither this
// list nor the next, such as EXT-X-VERSION, may stand in both kinds of playlist.
bool is_master_tag(std::string_view tag) {
    return tag == "EXT-X-STREAM-INF" || tag == "EXT-X-I-FRAME-STREAM-INF" || tag == "EXT-X-MEDIA" ||
           tag == "EXT-X-SESSION-DATA" || tag == "EXT-X-SESSION-KEY";
}
bool is_media_tag(std::string_view tag) {
    return tag == "EXTINF" || tag == "EXT-X-TARGETDURATION" || tag == "EXT-X-MEDIA-SEQUENCE" ||
           tag == "EXT-X-ENDLIST" || tag == "EXT-X-MAP" || tag == "EXT-X-BYTERANGE" || tag == "EXT-X-PLAYLIST-TYPE" ||
           tag == "EXT-X-DISCONTINUITY" || tag == "EXT-X-DISCONTINUITY-SEQUENCE" || tag == "EXT-X-KEY" ||
           tag == "EXT-X-PROGRAM-DATE-TIME" || tag == "EXT-X-PART" || tag == "EXT-X-PART-INF" ||
           tag == "EXT-X-I-FRAMES-ONLY";
}

common::IoError fail(std::size_t line, std::string_view why) {
    return common::IoError(common::IoErrorKind::InvalidData, fmt::format("{} (line {})", why, line));
}

}  // namespace

common::Result<Playlist> parse(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    MasterPlaylist master;
    MediaPlaylist media;
    bool seen_header = false, master_tags = false, media_tags = false;
    std::optional<float> pending_duration;
    std::optional<std::string> pending_map;
    std::optional<VariantStream> pending_variant;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before blank lines and comments are skipped, so errors give the line's place in
        // the text, starting at 1.
        ++line_no;
        if (line.empty()) continue;
        const bool is_tag = line.substr(0, 4) == "#EXT";
        if (!seen_header) {
            if (line == "#EXTM3U") {
                seen_header = true;
                continue;
            }
            if (line.front() == '#' && !is_tag) continue;  // a comment before the header
            return fail(line_no, "missing #EXTM3U");
        }
        if (line.front() == '#') {
            if (!is_tag) continue;  // comment
            const std::string_view body = line.substr(1);
            // Split at the first colon only, since a value may hold more of them, as in a URI.
            const std::size_t colon = body.find(':');
            const std::string_view tag = body.substr(0, colon);
            const std::string_view value = colon == std::string_view::npos ? std::string_view{} : body.substr(colon + 1);
            // Blank lines and comments were skipped before this point, so they may stand between
            // the variant tag and its URI; another tag may not.
            if (pending_variant) return fail(line_no, "#EXT-X-STREAM-INF without its URI");
            if (is_master_tag(tag)) master_tags = true;
            if (is_media_tag(tag)) media_tags = true;
            if (master_tags && media_tags) return fail(line_no, "playlist mixes master and media tags");
            if (tag == "EXTINF") {
                // The title after the comma is cut off, so 9.5,Intro reads as 9.5.
                auto d = read_float(value.substr(0, value.find(',')));
                if (!d) return fail(line_no, "invalid #EXTINF duration");
                pending_duration = *d;
            } else if (tag == "EXT-X-TARGETDURATION") {
                auto t = read_int<std::uint64_t>(value);
                if (!t) return fail(line_no, "invalid #EXT-X-TARGETDURATION");
                media.target_duration = *t;
            } else if (tag == "EXT-X-MEDIA-SEQUENCE") {
                auto s = read_int<std::uint64_t>(value);
                if (!s) return fail(line_no, "invalid #EXT-X-MEDIA-SEQUENCE");
                media.media_sequence = *s;
            } else if (tag == "EXT-X-ENDLIST") {
                media.end_list = true;
            } else if (tag == "EXT-X-MAP") {
                auto a = attributes(value);
                if (auto it = a.find("URI"); it != a.end()) pending_map = it->second;
            } else if (tag == "EXT-X-STREAM-INF") {
                auto a = attributes(value);
                VariantStream v;
                // A bandwidth that does not read is left unset and does not fail the playlist.
                if (auto it = a.find("BANDWIDTH"); it != a.end()) v.bandwidth = read_int<std::uint64_t>(it->second);
                pending_variant = std::move(v);
            } else if (tag == "EXT-X-I-FRAME-STREAM-INF") {
                auto a = attributes(value);
                auto it = a.find("URI");
                // The master flag is already set, so the playlist still counts as a master.
                if (it == a.end()) continue;  // nothing to describe
                VariantStream v;
                v.uri = it->second;
                v.i_frame = true;
                if (auto b = a.find("BANDWIDTH"); b != a.end()) v.bandwidth = read_int<std::uint64_t>(b->second);
                master.variants.push_back(std::move(v));
            } else if (tag == "EXT-X-MEDIA") {
                auto a = attributes(value);
                AlternativeMedia m;
                if (auto it = a.find("TYPE"); it != a.end()) m.type = it->second;
                if (auto it = a.find("GROUP-ID"); it != a.end()) m.group_id = it->second;
                if (auto it = a.find("NAME"); it != a.end()) m.name = it->second;
                if (auto it = a.find("URI"); it != a.end()) m.uri = it->second;
                master.alternatives.push_back(std::move(m));
            }
            continue;
        }
        // A URI line.
        if (pending_variant) {
            pending_variant->uri = std::string(line);
            master.variants.push_back(std::move(*pending_variant));
            pending_variant.reset();
            continue;
        }
        if (master_tags) return fail(line_no, "URI line in a master playlist without #EXT-X-STREAM-INF");
        if (!pending_duration) return fail(line_no, "segment URI without #EXTINF");
        media_tags = true;
        MediaSegment seg;
        seg.uri = std::string(line);
        seg.duration = *pending_duration;
        seg.map_uri = std::move(pending_map);
        // Moving out of an optional leaves it engaged, so without this reset the next segment
        // would also seem to have a map. Only the first segment after an EXT-X-MAP carries its
        // URI.
        pending_map.reset();
        // Makes every segment URI need an #EXTINF of its own.
        pending_duration.reset();
        media.segments.push_back(std::move(seg));
    }
    // Reached by empty text or one with nothing but blank lines and comments.
    if (!seen_header) return fail(line_no, "missing #EXTM3U");
    if (pending_variant) return fail(line_no, "#EXT-X-STREAM-INF without its URI");
    if (master_tags) return Playlist(std::move(master));
    // Also the result when no tag decided the kind: a lone #EXTM3U gives a media playlist without
    // segments.
    return Playlist(std::move(media));
}

}  // namespace skerrow::media::hls
