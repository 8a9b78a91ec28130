// MPEG-7 media locators: where a medium is found (a URI, inline data or a stream), narrowed to
// one image (image locator) or a stretch of time or bytes (temporal segment locator), and the
// title media that present a title with an image, a video and an audio. URIs, MIME types and
// hexadecimal or base64 data are kept as written, never decoded or checked.
//
// The two narrowed locators flatten the media locator in (its children stand in their element
// and its JSON keys in their object), then hold the choice as "$value": one child element named
// by its variant; any other child is left to the base or dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/mediatime.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

struct InlineMediaMpeg7 {
    std::optional<std::string> media_data16;
    std::optional<std::string> media_data64;
    std::string type;

    static constexpr std::string_view record_name = "InlineMediaMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:MediaData16", &InlineMediaMpeg7::media_data16, any_text).alias("MediaData16"),
            field("mpeg7:MediaData64", &InlineMediaMpeg7::media_data64, any_text).alias("MediaData64"),
            field("@type", &InlineMediaMpeg7::type),
        };
    }
    bool operator==(const InlineMediaMpeg7&) const = default;
};

// The schema's choice between a URI and inline media is not enforced: all three fields are
// independent.
struct MediaLocatorMpeg7 {
    std::optional<std::string> media_uri;
    std::optional<InlineMediaMpeg7> inline_media;
    std::optional<Flatten<std::uint32_t>> stream_id;

    static constexpr std::string_view record_name = "MediaLocatorMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:MediaUri", &MediaLocatorMpeg7::media_uri, any_text).alias("MediaUri"),
            field("mpeg7:InlineMedia", &MediaLocatorMpeg7::inline_media).alias("InlineMedia"),
            field("mpeg7:StreamID", &MediaLocatorMpeg7::stream_id).alias("StreamID"),
        };
    }
    bool operator==(const MediaLocatorMpeg7&) const = default;
};

// Which image: "MediaTimePoint" (text as written) or "BytePosition".
using ImageLocatorChoice = std::variant<std::string, BytePosition>;
// Which stretch: "MediaTime" or "BytePosition".
using TemporalSegmentLocatorChoice = std::variant<MediaTime, BytePosition>;

struct ImageLocatorMpeg7 {
    MediaLocatorMpeg7 locator;
    std::optional<ImageLocatorChoice> value;

    static constexpr std::string_view record_name = "ImageLocatorMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&ImageLocatorMpeg7::locator),
            field("$value", &ImageLocatorMpeg7::value,
                  choice<ImageLocatorChoice>(alt("MediaTimePoint", any_text), alt("BytePosition")))
                .alias("MediaTimePoint")
                .alias("BytePosition"),
        };
    }
    bool operator==(const ImageLocatorMpeg7&) const = default;
};

struct TemporalSegmentLocatorMpeg7 {
    MediaLocatorMpeg7 locator;
    std::optional<TemporalSegmentLocatorChoice> value;

    static constexpr std::string_view record_name = "TemporalSegmentLocatorMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&TemporalSegmentLocatorMpeg7::locator),
            field("$value", &TemporalSegmentLocatorMpeg7::value,
                  choice<TemporalSegmentLocatorChoice>(alt("MediaTime"), alt("BytePosition")))
                .alias("MediaTime")
                .alias("BytePosition"),
        };
    }
    bool operator==(const TemporalSegmentLocatorMpeg7&) const = default;
};

struct TitleMediaMpeg7 {
    std::optional<ImageLocatorMpeg7> title_image;
    std::optional<TemporalSegmentLocatorMpeg7> title_video;
    std::optional<TemporalSegmentLocatorMpeg7> title_audio;

    static constexpr std::string_view record_name = "TitleMediaMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:TitleImage", &TitleMediaMpeg7::title_image).alias("TitleImage"),
            field("mpeg7:TitleVideo", &TitleMediaMpeg7::title_video).alias("TitleVideo"),
            field("mpeg7:TitleAudio", &TitleMediaMpeg7::title_audio).alias("TitleAudio"),
        };
    }
    bool operator==(const TitleMediaMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::InlineMediaMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaLocatorMpeg7);
RECORD_EXTERN(signalling::mpeg7::ImageLocatorMpeg7);
RECORD_EXTERN(signalling::mpeg7::TemporalSegmentLocatorMpeg7);
RECORD_EXTERN(signalling::mpeg7::TitleMediaMpeg7);
