// Fuzz target: the HLS playlist reader on arbitrary bytes, then a media playlist's segment times
// worked out backwards from a reception, or a master playlist's media playlist addresses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/src/log.hpp"
#include "src/media/m3u8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skerrow::media;
    static const bool quiet = (common::log::set_filter("off"), true);  // log lines only slow the runs
    (void)quiet;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto p = hls::parse(in);
    if (!p.ok()) return 0;
    auto file = std::make_shared<FileDescription>();
    file->content_location = "http://dvb.gw/fuzz/index.m3u8";
    file->end_time = SystemTime(std::chrono::seconds(1767225600));
    if (auto* media = std::get_if<hls::MediaPlaylist>(&*p)) {
        (void)m3u8::describe_media_playlist(*media, file);
        file->end_time = SystemTime::min() + std::chrono::hours(1);
        (void)m3u8::describe_media_playlist(*media, file);
    } else {
        (void)m3u8::media_playlist_urls(file->content_location, std::get<hls::MasterPlaylist>(*p));
    }
    return 0;
}
