// TV-Anytime video attributes with their aspect ratios, colour and bit rate.
//
// The plain `VideoAttributes` is also the embedded base of the DVB-I service list's own video
// attributes: there its children reach it set aside, and every field reads them as the element
// reader does (MPEG-7's value codecs, `direct` for records). The frame rate is kept as written; sizes are not checked against
// each other. No default of the schema is assumed (an aspect ratio without "type" has none).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvafields.hpp"

namespace signalling::tva {

// The twins' enumerations have the same text forms; one type serves both.
enum class Scan : std::uint8_t { Interlaced, Progressive };
constexpr std::array<std::string_view, 2> enum_texts(Scan) { return {"interlaced", "progressive"}; }
using ScanTva = Scan;

enum class Color : std::uint8_t { Color, BlackAndWhite, BlackAndWhiteAndColor, Colorized };
constexpr std::array<std::string_view, 4> enum_texts(Color) {
    return {"color", "blackAndWhite", "blackAndWhiteAndColor", "colorized"};
}
using ColorTva = Color;

enum class Ratio : std::uint8_t { Original, Publication };
constexpr std::array<std::string_view, 2> enum_texts(Ratio) { return {"original", "publication"}; }
using RatioTva = Ratio;

// BitRateTva and BitRate: the rate in the text, with the variable flag (false when absent,
// always written) and three statistics.
struct BitRate {
    bool variable = false;
    std::optional<std::uint64_t> minimum;
    std::optional<std::uint64_t> average;
    std::optional<std::uint64_t> maximum;
    std::uint32_t value = 0;

    static constexpr std::string_view record_name = "BitRate";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@variable", &BitRate::variable, mpeg7::boolean).or_default(false),
            field("@minimum", &BitRate::minimum, mpeg7::num<std::uint64_t>),
            field("@average", &BitRate::average, mpeg7::num<std::uint64_t>),
            field("@maximum", &BitRate::maximum, mpeg7::num<std::uint64_t>),
            field("$value", &BitRate::value, mpeg7::content_num<std::uint32_t>),
        };
    }
    bool operator==(const BitRate&) const = default;
};
using BitRateTva = BitRate;

// AspectRatioTva and AspectRatio: the ratio text with the attribute "type". A child element
// "type" (another description's spelling) reads as the attribute.
struct AspectRatio {
    std::optional<Ratio> type;
    std::string value;

    static constexpr std::string_view record_name = "AspectRatio";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@type", &AspectRatio::type, mpeg7::text_enum<Ratio>).alias("type"),
            field("$value", &AspectRatio::value, mpeg7::content_text),
        };
    }
    bool operator==(const AspectRatio&) const = default;
};
using AspectRatioTva = AspectRatio;

// The colour of video: the schema gives it as the attribute "type" of an element.
struct VideoColor {
    Color type = Color::Color;

    static constexpr std::string_view record_name = "Color";
    static constexpr auto fields() { return std::tuple{common::record::field("@type", &VideoColor::type)}; }
    bool operator==(const VideoColor&) const = default;
};

// Hook: a colour written as the element's text (another description's spelling) reads as if
// it were the attribute.
struct VideoColorCodec : common::record::NestedCodec<VideoColor> {
    void read(common::record::ReadCtx& c, const common::record::Value& v, VideoColor& out) const {
        if (v.is_element()) {
            bool attr = false;
            for (auto* a = c.doc.attrs_begin(*v.node); a != c.doc.attrs_end(*v.node); ++a)
                if (common::xml::local_name(a->name) == "type") attr = true;
            if (!attr) {
                auto t = c.element_text(*v.node);
                if (!t.empty()) {
                    out.type = enum_from_text<Color>(t);
                    return;
                }
            }
        }
        common::record::Value u = v;
        u.buffered = false;
        common::record::NestedCodec<VideoColor>::read(c, u, out);
    }
};

template <class N>
struct BasicVideoAttributes {
    std::optional<BasicControlledTerm<N>> coding;
    std::optional<Scan> scan;
    std::optional<std::uint16_t> horizontal_size;
    std::optional<std::uint16_t> vertical_size;
    std::vector<AspectRatio> aspect_ratio;
    std::optional<VideoColor> color;
    std::optional<std::string> frame_rate;
    std::optional<BitRate> bit_rate;
    std::optional<BasicControlledTerm<N>> picture_format;

    static constexpr std::string_view record_name = twin_name<N>("VideoAttributesTva");
    static constexpr auto fields() {
        using R = BasicVideoAttributes;
        return std::tuple{
            child<N>("tva:Coding", &R::coding, direct<BasicControlledTerm<N>>),
            child<N>("tva:Scan", &R::scan, mpeg7::text_enum<Scan>),
            child<N>("tva:HorizontalSize", &R::horizontal_size, mpeg7::num<std::uint16_t>),
            child<N>("tva:VerticalSize", &R::vertical_size, mpeg7::num<std::uint16_t>),
            child<N>("tva:AspectRatio", &R::aspect_ratio, direct<AspectRatio>),
            child<N>("tva:Color", &R::color, VideoColorCodec{}),
            child<N>("tva:FrameRate", &R::frame_rate, mpeg7::any_text),
            child<N>("tva:BitRate", &R::bit_rate, direct<BitRate>),
            child<N>("tva:PictureFormat", &R::picture_format, direct<BasicControlledTerm<N>>),
        };
    }
    bool operator==(const BasicVideoAttributes&) const = default;
};
using VideoAttributesTva = BasicVideoAttributes<TvaNames>;
using VideoAttributes = BasicVideoAttributes<PlainNames>;

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::BitRate);
RECORD_EXTERN(signalling::tva::AspectRatio);
RECORD_EXTERN(signalling::tva::VideoColor);
RECORD_EXTERN(signalling::tva::VideoAttributesTva);
RECORD_EXTERN(signalling::tva::VideoAttributes);
