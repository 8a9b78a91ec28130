// HLS side of the media analysis: the playlist reader on the public samples and on real DVB-NIP
// master playlists, its refusals, the playlist duration, the backward clocks of a media
// playlist's segments and the media playlists of a master.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "src/media/m3u8.hpp"
#include "src/tests/media_fixtures.hpp"

namespace skerrow::media {
namespace {

using testing::m3u8_file;
using testing::text_of;

// The reference points into the variant held by `p`, so the Result must outlive it. `std::get`
// throws `std::bad_variant_access` when the playlist is of the other kind, which fails a test
// instead of reading the wrong alternative.
const hls::MediaPlaylist& media_of(const common::Result<hls::Playlist>& p) { return std::get<hls::MediaPlaylist>(*p); }
const hls::MasterPlaylist& master_of(const common::Result<hls::Playlist>& p) { return std::get<hls::MasterPlaylist>(*p); }

// Checks every sample for its kind and entry count first, then looks closer at three of them for
// the fields that a count can't show.
TEST(M3u8Reader, PublicSamples) {
    struct Case {
        const char* file;
        bool master;
        std::size_t entries;  // variants (master) or segments (media)
    };
    const Case cases[] = {
        {"hls/master.m3u8", true, 4},          {"hls/master-fmp4.m3u8", true, 30},
        {"hls/alternateAudio.m3u8", true, 2},  {"hls/iFramePlaylist.m3u8", true, 18},
        {"hls/media.m3u8", false, 4},          {"hls/playlist.m3u8", false, 17},
        {"hls/byteRange.m3u8", false, 17},     {"hls/discontinuity.m3u8", false, 9},
        {"hls/disc-sequence.m3u8", false, 4},  {"hls/encrypted.m3u8", false, 6},
        {"hls/fmp4.m3u8", false, 2},           {"hls/llhls.m3u8", false, 7},
        {"nip/test-198/test-198.out.1.m3u8", true, 3}, {"nip/test-198/test-198.out.2.m3u8", true, 2},
        {"nip/test-198/test-198.out.3.m3u8", true, 2}, {"nip/test-198/test-198.out.4.m3u8", true, 2},
        {"nip/test-198/test-198.out.5.m3u8", true, 1}, {"nip/test-198/test-198.out.6.m3u8", true, 3},
        {"nip/test-198/test-198.out.7.m3u8", true, 3},
    };
    for (const auto& c : cases) {
        auto p = hls::parse(testing::read_shared(std::string("samples/") + c.file));
        ASSERT_TRUE(p.ok()) << c.file << ": " << p.error().message;
        // Has to stop the test on a mismatch, because `c.master` picks the accessor on the next
        // line and the wrong one would throw.
        ASSERT_EQ(std::holds_alternative<hls::MasterPlaylist>(*p), c.master) << c.file;
        const std::size_t n = c.master ? master_of(p).variants.size() : media_of(p).segments.size();
        EXPECT_EQ(n, c.entries) << c.file;
    }
    auto fmp4 = hls::parse(testing::read_shared("samples/hls/fmp4.m3u8"));
    EXPECT_EQ(media_of(fmp4).target_duration, 6u);
    EXPECT_EQ(media_of(fmp4).segments[0].map_uri, "main.mp4");
    // The map sits on the first segment only, although in HLS an EXT-X-MAP applies to the segments
    // after it until the next one. Code that needs the map of a later segment has to look back for
    // it.
    EXPECT_FALSE(media_of(fmp4).segments[1].map_uri.has_value());
    EXPECT_FLOAT_EQ(media_of(fmp4).segments[0].duration, 6.006f);
    EXPECT_TRUE(media_of(fmp4).end_list);
    auto alt = hls::parse(testing::read_shared("samples/hls/alternateAudio.m3u8"));
    ASSERT_EQ(master_of(alt).alternatives.size(), 3u);
    EXPECT_EQ(master_of(alt).alternatives[1].uri, "fre/prog_index.m3u8");
    auto nip = hls::parse(testing::read_shared("samples/nip/test-198/test-198.out.2.m3u8"));
    EXPECT_EQ(master_of(nip).variants[0].uri, "orp01-ten999-ch007-audio_132000_eng=130000-video=2580000.m3u8");
    // I-frame playlists share the `variants` list with the ordinary ones and differ by this flag,
    // so the 2 entries counted for this sample above are one ordinary variant and one I-frame
    // variant.
    EXPECT_TRUE(master_of(nip).variants[1].i_frame);
    EXPECT_EQ(master_of(nip).variants[1].uri, "keyframes/orp01-ten999-ch007-video=2580000.m3u8");
    // A rendition may come without a URI, in HLS meaning that its media is carried in the variant
    // stream itself, so `uri` must be tested before use.
    EXPECT_FALSE(master_of(nip).alternatives[0].uri.has_value());
}

TEST(M3u8Reader, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "missing #EXTM3U (line 0)"},
        {"#EXTINF:4,\na.ts\n", "missing #EXTM3U (line 1)"},
        {"#EXTM3U\na.ts\n", "segment URI without #EXTINF (line 2)"},
        {"#EXTM3U\n#EXTINF:four,\na.ts\n", "invalid #EXTINF duration (line 2)"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:-1\n", "invalid #EXT-X-TARGETDURATION (line 2)"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXTINF:1,\n", "#EXT-X-STREAM-INF without its URI (line 3)"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", "#EXT-X-STREAM-INF without its URI (line 2)"},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXTINF:1,\n", "playlist mixes master and media tags (line 4)"},
    };
    for (const auto& [text, why] : cases) {
        auto p = hls::parse(text);
        ASSERT_FALSE(p.ok()) << text;
        EXPECT_EQ(p.error().message, why);
    }
    // Durations are kept as read; the analysis decides.
    auto odd = hls::parse("\xEF\xBB\xBF# comment\n#EXTM3U\r\n#EXTINF:-1,\na.ts\n#EXTINF:nan,\nb.ts\n#EXTINF:1e300,\nc.ts\n");
    // The text also proves that a byte order mark, a comment ahead of #EXTM3U and a CRLF line
    // ending are accepted.
    ASSERT_TRUE(odd.ok()) << odd.error().message;
    EXPECT_EQ(media_of(odd).segments[0].duration, -1.0f);
    EXPECT_TRUE(std::isnan(media_of(odd).segments[1].duration));
    // Durations are floats, whose largest value is about 3.4e38, so 1e300 is read as infinity.
    EXPECT_TRUE(std::isinf(media_of(odd).segments[2].duration));
    auto empty = hls::parse("#EXTM3U\n#EXT-X-TARGETDURATION:6\n");
    // With no tag that settles the kind, a playlist counts as media rather than master.
    ASSERT_TRUE(std::holds_alternative<hls::MediaPlaylist>(*empty));
    EXPECT_TRUE(media_of(empty).segments.empty());
}

// Returns by value because the parse result is a temporary that dies with the return statement; a
// reference into it would dangle. Only for text that parses as a media playlist.
hls::MediaPlaylist playlist(std::string text) { return media_of(hls::parse(text)); }

TEST(HlsAnalysis, PlaylistDuration) {
    // No segments is a valid duration of zero, distinct from the empty optional given for
    // durations that can't be summed.
    EXPECT_EQ(m3u8::get_playlist_duration(playlist("#EXTM3U\n")), std::chrono::nanoseconds(0));
    const auto three = playlist("#EXTM3U\n#EXTINF:6.006,\na\n#EXTINF:6.006,\nb\n#EXTINF:6.006,\nc\n");
    EXPECT_EQ(millis_of(*m3u8::get_playlist_duration(three)), 18018u);
    EXPECT_FALSE(m3u8::get_playlist_duration(playlist("#EXTM3U\n#EXTINF:-2,\na\n")).has_value());
    // 3e38 is finite as a float but far beyond 64-bit nanoseconds, which end near 9.2e9 seconds,
    // so being finite isn't a sufficient check.
    EXPECT_FALSE(m3u8::get_playlist_duration(playlist("#EXTM3U\n#EXTINF:3e38,\na\n")).has_value());
}

// The last segment becomes available when the playlist's reception ends, and each earlier one
// sooner by the durations that follow it: from 12:00:10, s3 is at :10, s2 at 10 - 2 = :08 and s1
// at 8 - 4 = :04. The manifest clock counts back the same way from the NIP time, :40, :38 and :34,
// and equals the packet clock when there is no NIP time.
TEST(HlsAnalysis, BackwardClocks) {
    const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MAP:URI=\"init.mp4\"\n"
                             "#EXTINF:4,\ns1.ts\n#EXTINF:4,\n/abs/s2.ts?k=v\n#EXTINF:2,\nhttp://OTHER/s3.ts\n";
    struct Case {
        std::optional<std::string> nip;
        const char* packet[3];
        const char* manifest[3];
    };
    const Case cases[] = {
        {"2026-01-01T12:00:40Z",
         {"2026-01-01T12:00:04Z", "2026-01-01T12:00:08Z", "2026-01-01T12:00:10Z"},
         {"2026-01-01T12:00:34Z", "2026-01-01T12:00:38Z", "2026-01-01T12:00:40Z"}},
        {std::nullopt,
         {"2026-01-01T12:00:04Z", "2026-01-01T12:00:08Z", "2026-01-01T12:00:10Z"},
         {"2026-01-01T12:00:04Z", "2026-01-01T12:00:08Z", "2026-01-01T12:00:10Z"}},
    };
    for (const auto& c : cases) {
        auto file = m3u8_file(text, "http://dvb.gw/hls/v1/media.m3u8", "2026-01-01T12:00:10Z", c.nip);
        auto r = m3u8::describe_media_playlist(playlist(text), file);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ASSERT_EQ(r->segments.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(text_of(r->segments[i].availability_time), c.packet[i]);
            EXPECT_EQ(text_of(r->segments[i].availability_time_manifest_clock), c.manifest[i]);
            EXPECT_FALSE(r->segments[i].segment_number.has_value());
        }
        EXPECT_EQ(r->segments[0].url, "http://dvb.gw/hls/v1/s1.ts");
        // An absolute path replaces the whole path of the playlist URL and keeps its query; in the
        // next case the host also comes out in lower case.
        EXPECT_EQ(r->segments[1].url, "http://dvb.gw/abs/s2.ts?k=v");
        EXPECT_EQ(r->segments[2].url, "http://other/s3.ts");
        EXPECT_EQ(r->init_segment_url, "http://dvb.gw/hls/v1/init.mp4");
        EXPECT_EQ(r->max_segment_duration_ms, 4000u);
        // The sum of the segment durations, 4 + 4 + 2 seconds, whereas the maximum above is for a
        // single segment.
        EXPECT_EQ(r->timeshift_buffer_ms, 10000u);
        EXPECT_EQ(std::get<RepresentationID::M3U8>(r->id.id).uri, "http://dvb.gw/hls/v1/media.m3u8");
    }
    // 6.006 s moves the clocks back by 6006 ms.
    auto f = m3u8_file("", "http://dvb.gw/a.m3u8", "2026-01-01T12:00:10Z");
    auto odd = m3u8::describe_media_playlist(playlist("#EXTM3U\n#EXTINF:1,\na\n#EXTINF:6.006,\nb\n"), f);
    // Only the duration of the following segment is subtracted, 10 - 6.006 = 3.994 seconds; the
    // segment's own 1 second plays no part.
    EXPECT_EQ(text_of(odd->segments[0].availability_time), "2026-01-01T12:00:03.994Z");
    // Empty: nothing but the target duration; a map on the second segment only is no init segment.
    auto empty = m3u8::describe_media_playlist(playlist("#EXTM3U\n#EXT-X-TARGETDURATION:6\n"), f);
    EXPECT_TRUE(empty->segments.empty());
    EXPECT_FALSE(empty->init_segment_url.has_value());
    EXPECT_EQ(empty->max_segment_duration_ms, 6000u);
    EXPECT_EQ(empty->timeshift_buffer_ms, 0u);
    auto late_map = m3u8::describe_media_playlist(
        playlist("#EXTM3U\n#EXTINF:1,\na\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:1,\nb\n"), f);
    EXPECT_FALSE(late_map->init_segment_url.has_value());
}

TEST(HlsAnalysis, DurationsThatCannotBeTimedFailThePlaylist) {
    // The file's text can stay empty since the parsed playlist is passed separately; the file
    // supplies the location and the end time.
    auto f = m3u8_file("", "http://dvb.gw/a.m3u8", "2026-01-01T12:00:10Z");
    // All these texts get through the reader and fail only when described. Two segments of 9e9
    // seconds each fit in 64-bit nanoseconds alone, but their sum of 1.8e10 doesn't. The target
    // duration is the largest unsigned 64-bit number, so turning it into milliseconds would
    // overflow.
    const std::pair<const char*, const char*> cases[] = {
        {"#EXTM3U\n#EXTINF:-1,\na\n", "invalid segment duration -1 for \"a\""},
        {"#EXTM3U\n#EXTINF:nan,\na\n", "invalid segment duration nan for \"a\""},
        {"#EXTM3U\n#EXTINF:1e300,\na\n", "invalid segment duration inf for \"a\""},
        {"#EXTM3U\n#EXTINF:3e38,\na\n", "playlist duration out of range"},
        {"#EXTM3U\n#EXTINF:9e9,\na\n#EXTINF:9e9,\nb\n", "playlist duration out of range"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:18446744073709551615\n", "target duration 18446744073709551615 out of range"},
        {"#EXTM3U\n#EXTINF:1,\nhttp://[::1\n", "Fail to join URL: invalid IPv6 address"},
    };
    for (const auto& [text, why] : cases) {
        auto r = m3u8::describe_media_playlist(playlist(text), f);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message, why);
    }
    // The playlist's own location must be an absolute URL even when there are no segments to
    // resolve against it.
    auto not_url = m3u8::describe_media_playlist(playlist("#EXTM3U\n"), m3u8_file("", "index.m3u8", "2026-01-01T12:00:10Z"));
    EXPECT_EQ(not_url.error().message, "Fail to parse URL: relative URL without a base");
}

TEST(HlsAnalysis, MasterPlaylistUrls) {
    auto master = master_of(hls::parse(testing::read_shared("samples/hls/alternateAudio.m3u8")));
    auto urls = m3u8::media_playlist_urls("http://dvb.gw/hls/master.m3u8", master);
    ASSERT_TRUE(urls.ok());
    // The order counts, since whole vectors are compared: the variants come first, then the
    // alternatives, each in playlist order.
    const std::vector<std::string> want = {"http://dvb.gw/hls/lo/prog_index.m3u8", "http://dvb.gw/hls/hi/prog_index.m3u8",
                                           "http://dvb.gw/hls/eng/prog_index.m3u8",
                                           "http://dvb.gw/hls/fre/prog_index.m3u8", "http://dvb.gw/hls/sp/prog_index.m3u8"};
    EXPECT_EQ(*urls, want);
    EXPECT_EQ(m3u8::media_playlist_urls("master.m3u8", master).error().message,
              "Fail to parse URL: relative URL without a base");
}

}  // namespace
}  // namespace skerrow::media
