// MPEG-7 media format parts held by the media format preference: audio coding (format,
// channels, sample, emphasis, presentation), visual coding (format with its colour domain,
// pixel, frame) and bit rate. No range or relation between values is enforced.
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
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// The enumerators have no explicit values, so they count from 0 and double as positions in the
// text array below: CcittJ17 is 2, and entry 2 is "ccittJ17". Reordering one list without the
// other would pair values with the wrong texts.
enum class EmphasisMpeg7 : std::uint8_t { None, Us50Over15, CcittJ17 };
// The argument's value is ignored; its type alone picks the overload. The array size is written by
// hand: one text too many does not compile, but one too few leaves an empty text at the end.
constexpr std::array<std::string_view, 3> enum_texts(EmphasisMpeg7) { return {"none", "50over15Microseconds", "ccittJ17"}; }

// Held by the frame record as an attribute. The texts follow the enumerator order, as for the
// emphasis.
enum class Structure : std::uint8_t { Progressive, Interlaced };
constexpr std::array<std::string_view, 2> enum_texts(Structure) { return {"progressive", "interlaced"}; }

// Held by the visual coding format as an attribute. Color and Colorized are separate values with
// separate texts, "color" and "colorized".
enum class ColorDomain : std::uint8_t { Binary, Color, Graylevel, Colorized };
constexpr std::array<std::string_view, 4> enum_texts(ColorDomain) { return {"binary", "color", "graylevel", "colorized"}; }

// The channel count is the element's text; the attributes give the channels per position.
struct AudioChannelsMpeg7 {
    // Not optional, unlike the attributes: a record left at its default and one whose text is 0
    // compare equal.
    std::uint64_t channels = 0;
    // An absent attribute stays empty and so differs from a written 0. The positions are not
    // summed against the channel count: a text of 2 with front 3 and rear 2 is held just so.
    std::optional<std::uint64_t> front;
    std::optional<std::uint64_t> side;
    std::optional<std::uint64_t> rear;
    std::optional<std::uint64_t> lfe;
    std::optional<std::uint64_t> track;

    static constexpr std::string_view record_name = "AudioChannelsMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = AudioChannelsMpeg7;
        // The plain count takes the num codec and the optional attributes take flat; the bit rate
        // record below splits its fields in the same way.
        return std::tuple{
            field("$text", &R::channels, num<std::uint64_t>),  field("@front", &R::front, flat<std::uint64_t>),
            field("@side", &R::side, flat<std::uint64_t>),     field("@rear", &R::rear, flat<std::uint64_t>),
            field("@lfe", &R::lfe, flat<std::uint64_t>),       field("@track", &R::track, flat<std::uint64_t>),
        };
    }
    bool operator==(const AudioChannelsMpeg7&) const = default;
};

// Both values are attributes, so the record has no text or child elements of its own.
struct SampleMpeg7 {
    // A double, so a fractional rate such as 22050.5 fits, while the bits per sample are a whole
    // number.
    std::optional<double> rate;
    std::optional<std::uint64_t> bits_per;

    static constexpr std::string_view record_name = "SampleMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            field("@rate", &SampleMpeg7::rate, flat<double>),
            field("@bitsPer", &SampleMpeg7::bits_per, flat<std::uint64_t>),
        };
    }
    // Compares the rate as a double, exactly and without tolerance; a NaN rate would make a record
    // unequal to itself.
    bool operator==(const SampleMpeg7&) const = default;
};

// Every part is optional and independent of the others. The format and the presentation share one
// type, so only their element names tell them apart.
struct MediaFormatAudioCodingMpeg7 {
    std::optional<ControlledTermUseMpeg7> format;
    std::optional<AudioChannelsMpeg7> audio_channels;
    std::optional<SampleMpeg7> sample;
    std::optional<EmphasisMpeg7> emphasis;
    std::optional<ControlledTermUseMpeg7> presentation;

    static constexpr std::string_view record_name = "MediaFormatAudioCodingMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        using R = MediaFormatAudioCodingMpeg7;
        // Each child is named with the mpeg7 prefix, and the alias lets the bare name stand for
        // the same field. The emphasis is a child element rather than an attribute, and names
        // text_enum as its codec; the enums held as attributes in this header name none.
        return std::tuple{
            field("mpeg7:Format", &R::format).alias("Format"),
            field("mpeg7:AudioChannels", &R::audio_channels).alias("AudioChannels"),
            field("mpeg7:Sample", &R::sample).alias("Sample"),
            field("mpeg7:Emphasis", &R::emphasis, text_enum<EmphasisMpeg7>).alias("Emphasis"),
            field("mpeg7:Presentation", &R::presentation).alias("Presentation"),
        };
    }
    bool operator==(const MediaFormatAudioCodingMpeg7&) const = default;
};

// A visual coding format: a controlled term use with its colour domain.
struct MediaFormatVisualCodingFormatMpeg7 {
    // The first three members are held directly, not through a nested ControlledTermUseMpeg7.
    // Their field entries come from term_use_fields, which is given this struct as its parameter.
    std::vector<InlineTermDefinitionName> name;
    std::vector<Textual> definition;
    std::string href;
    std::optional<ColorDomain> color_domain;

    static constexpr std::string_view record_name = "MediaFormatVisualCodingFormatMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        // Joins the shared term entries with the one added here, so the colour domain comes last.
        // The single field is wrapped in a tuple because tuple_cat joins tuples, not bare
        // elements.
        return std::tuple_cat(term_use_fields<MediaFormatVisualCodingFormatMpeg7>(),
                              std::tuple{field("@colorDomain", &MediaFormatVisualCodingFormatMpeg7::color_domain)});
    }
    bool operator==(const MediaFormatVisualCodingFormatMpeg7&) const = default;
};

struct MediaFormatVisualCodingPixelMpeg7 {
    std::optional<std::uint64_t> resolution;
    // One number rather than a pair: a ratio of 16 to 15 is held as about 1.0667.
    std::optional<double> aspect_ratio;
    std::optional<std::uint64_t> bits_per;

    static constexpr std::string_view record_name = "MediaFormatVisualCodingPixelMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MediaFormatVisualCodingPixelMpeg7;
        return std::tuple{
            field("@resolution", &R::resolution, flat<std::uint64_t>),
            field("@aspectRatio", &R::aspect_ratio, flat<double>),
            field("@bitsPer", &R::bits_per, flat<std::uint64_t>),
        };
    }
    bool operator==(const MediaFormatVisualCodingPixelMpeg7&) const = default;
};

struct MediaFormatVisualCodingFrameMpeg7 {
    std::optional<std::uint64_t> height;
    std::optional<std::uint64_t> width;
    // Held apart from height and width and never computed from them: 1920 by 1080 with a ratio of
    // 1.3333 stays as it is.
    std::optional<double> aspect_ratio;
    // A double, so that rates such as 29.97 fit.
    std::optional<double> rate;
    std::optional<Structure> structure;

    static constexpr std::string_view record_name = "MediaFormatVisualCodingFrameMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MediaFormatVisualCodingFrameMpeg7;
        return std::tuple{
            field("@height", &R::height, flat<std::uint64_t>),  field("@width", &R::width, flat<std::uint64_t>),
            field("@aspectRatio", &R::aspect_ratio, flat<double>), field("@rate", &R::rate, flat<double>),
            field("@structure", &R::structure),
        };
    }
    bool operator==(const MediaFormatVisualCodingFrameMpeg7&) const = default;
};

// Groups the three visual parts, each of which may be missing. A pixel or frame record that is
// present with nothing set is not equal to an absent one, since the optionals differ.
struct MediaFormatVisualCodingMpeg7 {
    std::optional<MediaFormatVisualCodingFormatMpeg7> format;
    std::optional<MediaFormatVisualCodingPixelMpeg7> pixel;
    std::optional<MediaFormatVisualCodingFrameMpeg7> frame;

    static constexpr std::string_view record_name = "MediaFormatVisualCodingMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        using R = MediaFormatVisualCodingMpeg7;
        return std::tuple{
            field("mpeg7:Format", &R::format).alias("Format"),
            field("mpeg7:Pixel", &R::pixel).alias("Pixel"),
            field("mpeg7:Frame", &R::frame).alias("Frame"),
        };
    }
    bool operator==(const MediaFormatVisualCodingMpeg7&) const = default;
};

// The bit rate is the element's text; the attributes say whether it varies and give its
// bounds and mean.
struct MediaFormatBitRateMpeg7 {
    std::uint64_t value = 0;
    // Has three states: absent, false and true. Testing the optional itself only tells whether the
    // attribute was given; the answer has to be read from the value inside it.
    std::optional<bool> variable;
    // The bounds and the mean are not ordered against each other or against the text value: a
    // minimum of 500 with an average of 300 is kept.
    std::optional<std::uint64_t> minimum;
    std::optional<std::uint64_t> average;
    std::optional<std::uint64_t> maximum;

    static constexpr std::string_view record_name = "MediaFormatBitRateMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MediaFormatBitRateMpeg7;
        return std::tuple{
            field("$text", &R::value, num<std::uint64_t>),       field("@variable", &R::variable, flat<bool>),
            field("@minimum", &R::minimum, flat<std::uint64_t>), field("@average", &R::average, flat<std::uint64_t>),
            field("@maximum", &R::maximum, flat<std::uint64_t>),
        };
    }
    bool operator==(const MediaFormatBitRateMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

// These lines stand outside the namespace, after the complete types, and so use full names. A
// record added here needs its line in this list and the matching RECORD_INSTANTIATE in the source
// file.
RECORD_EXTERN(signalling::mpeg7::AudioChannelsMpeg7);
RECORD_EXTERN(signalling::mpeg7::SampleMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatAudioCodingMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatVisualCodingFormatMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatVisualCodingPixelMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatVisualCodingFrameMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatVisualCodingMpeg7);
RECORD_EXTERN(signalling::mpeg7::MediaFormatBitRateMpeg7);
