// TV-Anytime related material: how material relates to what holds it, its format (AV
// attributes or a still picture format), where it is found, and promotional texts, media and
// social media references; with the media locator, extended URI, segment reference and social
// media reference records.
//
// URIs, identifiers and languages are stored as written; nothing is fetched or resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/accessibility.hpp"
#include "signalling/src/tva/audioattributes.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvafields.hpp"
#include "signalling/src/tva/videoattributes.hpp"

namespace signalling::tva {

// The technical format of audiovisual material, written once for two naming forms. N is handed on
// to the nested controlled terms and to the audio, video, captioning and accessibility records, so
// a record and its nested templates share one form.
template <class N>
struct BasicAVAttributes {
    std::optional<BasicControlledTerm<N>> file_format;
    // Empty when no size was given, which is a different state from a stated size of 0.
    std::optional<std::uint64_t> file_size;
    std::optional<BasicControlledTerm<N>> system;
    // A list has no separate mark for absence: no bit rate given and an empty list are the same
    // state.
    std::vector<BitRate> bit_rate;
    std::vector<BasicAudioAttributes<N>> audio_attributes;
    std::optional<BasicVideoAttributes<N>> video_attributes;
    std::vector<BasicCaptioningAttributes<N>> captioning_attributes;
    std::optional<BasicAccessibilityAttributes<N>> accessibility_attributes;

    static constexpr std::string_view record_name = twin_name<N>("AVAttributesTva");
    static constexpr auto fields() {
        using R = BasicAVAttributes;
        // Elements go through child<N>, with the name written in its "tva:" form, because their
        // names depend on N. Attributes in the records below go through plain field, as their
        // names are the same in both forms.
        return std::tuple{
            child<N>("tva:FileFormat", &R::file_format),
            child<N>("tva:FileSize", &R::file_size),
            child<N>("tva:System", &R::system),
            child<N>("tva:BitRate", &R::bit_rate),
            child<N>("tva:AudioAttributes", &R::audio_attributes),
            child<N>("tva:VideoAttributes", &R::video_attributes),
            child<N>("tva:CaptioningAttributes", &R::captioning_attributes),
            child<N>("tva:AccessibilityAttributes", &R::accessibility_attributes),
        };
    }
    // Compares the members themselves, not the entries of fields(): a member added to the struct
    // but left out of fields() would still count here, so the two have to be extended together.
    // Lists compare in order, and an empty file_size is unequal to one holding 0.
    bool operator==(const BasicAVAttributes&) const = default;
};
using AVAttributesTva = BasicAVAttributes<TvaNames>;
using AVAttributes = BasicAVAttributes<PlainNames>;

// A controlled term naming the picture format, with the picture's size.
template <class N>
struct BasicStillPictureFormat {
    // A member rather than a C++ base class; base() in fields() flattens it, so the term's own
    // fields sit on the same element as the two sizes.
    BasicControlledTerm<N> term;
    // Sixteen bits, so 65535 is the largest size that fits. The two sizes are independent
    // optionals: one may be set without the other.
    std::optional<std::uint16_t> horizontal_size;
    std::optional<std::uint16_t> vertical_size;

    static constexpr std::string_view record_name = twin_name<N>("StillPictureFormatTva");
    static constexpr auto fields() {
        using namespace common::record;
        using R = BasicStillPictureFormat;
        return std::tuple{
            base(&R::term),
            field("@horizontalSize", &R::horizontal_size),
            field("@verticalSize", &R::vertical_size),
        };
    }
    bool operator==(const BasicStillPictureFormat&) const = default;
};
using StillPictureFormatTva = BasicStillPictureFormat<TvaNames>;
using StillPictureFormat = BasicStillPictureFormat<PlainNames>;

// The format of related material: one of the two, told by the element's name (no prefix).
template <class N>
using BasicFormatChoice = std::variant<BasicAVAttributes<N>, BasicStillPictureFormat<N>>;
using FormatChoiceTva = BasicFormatChoice<TvaNames>;
using FormatChoice = BasicFormatChoice<PlainNames>;

template <class N>
constexpr auto format_choice_codec() {
    using namespace common::record;
    // The alternatives follow the order of BasicFormatChoice: AVAttributes is index 0,
    // StillPictureFormat index 1. The expression stands twice because HeldChoiceCodec needs its
    // type as well as its value. The copy inside decltype is not evaluated and supplies just the
    // type; the copy in braces supplies the names in use. Change both together, or the value may
    // no longer fit the type.
    return HeldChoiceCodec<decltype(choice<BasicFormatChoice<N>>(alt("AVAttributes"), alt("StillPictureFormat")))>{
        choice<BasicFormatChoice<N>>(alt("AVAttributes"), alt("StillPictureFormat"))};
}

// TVAExtendedURITva and TVAExtendedURI are one record: a URI (optional, the text) with its
// content type and URI type.
struct TVAExtendedURI {
    std::optional<std::string> content_type;
    std::optional<std::string> uri_type;
    // Optional, so a missing URI can be told from an empty string; check it before use, even where
    // the record itself is present.
    std::optional<std::string> text;

    static constexpr std::string_view record_name = "TVAExtendedURI";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@contentType", &TVAExtendedURI::content_type),
            field("@uriType", &TVAExtendedURI::uri_type),
            field("$text", &TVAExtendedURI::text),
        };
    }
    bool operator==(const TVAExtendedURI&) const = default;
};
using TVAExtendedURITva = TVAExtendedURI;

// The segment type of a reference without "segmentType".
inline std::string default_segment() { return "segment"; }

// SegmentReferenceTva and SegmentReference are one record.
struct SegmentReference {
    // Starts with the same word that or_default gives below, so a reference built in code and one
    // read without the attribute agree. For example, setting just ref to "a" in code equals
    // reading an element whose sole attribute is ref="a": both have the type "segment".
    std::string segment_type = default_segment();
    std::string ref;

    static constexpr std::string_view record_name = "SegmentReference";
    static constexpr auto fields() {
        using common::record::field;
        // The default is repeated as a literal because default_segment() is not constexpr and
        // could not be called when this tuple is built at compile time. If the word changes,
        // change it in both places.
        return std::tuple{
            field("@segmentType", &SegmentReference::segment_type).or_default(std::string_view("segment")),
            field("@ref", &SegmentReference::ref),
        };
    }
    bool operator==(const SegmentReference&) const = default;
};
using SegmentReferenceTva = SegmentReference;

// SocialMediaReferenceTva and SocialMediaReference are one record: the reference is plain text.
struct SocialMediaReference {
    // Goes through "$value" with the mpeg7::content_text codec, unlike the URI text above, which
    // is bound to "$text".
    std::string value;
    std::string reference_type;

    static constexpr std::string_view record_name = "SocialMediaReference";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &SocialMediaReference::value, mpeg7::content_text),
            field("@referenceType", &SocialMediaReference::reference_type),
        };
    }
    bool operator==(const SocialMediaReference&) const = default;
};
using SocialMediaReferenceTva = SocialMediaReference;

// Where a piece of media is found. No entry is marked required, so a locator may hold a URI,
// inline data, a stream number, several of these or none; code that uses one has to test each
// optional. The URI and inline media types do not depend on N, so both forms share them.
template <class N>
struct BasicTVAMediaLocator {
    std::optional<std::string> content_language;
    std::optional<TVAExtendedURI> media_uri;
    std::vector<TVAExtendedURI> auxiliary_uri;
    std::optional<mpeg7::InlineMediaMpeg7> inline_media;
    std::optional<std::uint32_t> stream_id;

    static constexpr std::string_view record_name = twin_name<N>("TVAMediaLocatorTva");
    static constexpr auto fields() {
        using R = BasicTVAMediaLocator;
        return std::tuple{
            common::record::field("@contentLanguage", &R::content_language),
            child<N>("tva:MediaUri", &R::media_uri),
            child<N>("tva:AuxiliaryURI", &R::auxiliary_uri),
            child<N>("tva:InlineMedia", &R::inline_media),
            child<N>("tva:StreamID", &R::stream_id),
        };
    }
    bool operator==(const BasicTVAMediaLocator&) const = default;
};
using TVAMediaLocatorTva = BasicTVAMediaLocator<TvaNames>;
using TVAMediaLocator = BasicTVAMediaLocator<PlainNames>;

// Brings the records above together. The relation, format and media locators follow N; the segment
// reference, texts, promotional media, social media references and source locator have one type
// for both forms, and just the element names around them vary.
template <class N>
struct BasicRelatedMaterial {
    std::optional<std::string> lang;
    std::optional<BasicControlledTerm<N>> how_related;
    // Three states: empty, AV attributes or still picture format. The optional is needed because a
    // default variant holds its first alternative, so without it material with no format would
    // look as if it had empty AV attributes.
    std::optional<BasicFormatChoice<N>> format;
    std::vector<BasicTVAMediaLocator<N>> media_locator;
    std::optional<SegmentReference> segment_reference;
    std::vector<mpeg7::Textual> promotional_text;
    std::vector<mpeg7::TitleMediaMpeg7> promotional_media;
    std::vector<SocialMediaReference> social_media_reference;
    // An MPEG-7 locator, not the TV-Anytime type used by media_locator, so the two cannot be
    // assigned to one another.
    std::optional<mpeg7::MediaLocatorMpeg7> source_media_locator;

    static constexpr std::string_view record_name = twin_name<N>("RelatedMaterialTva");
    static constexpr auto fields() {
        using R = BasicRelatedMaterial;
        // The language is also read from "@lang", the alias of "@xml:lang". Format is the one
        // entry given an explicit codec, since its variant needs the element names that select an
        // alternative.
        return std::tuple{
            common::record::field("@xml:lang", &R::lang).alias("@lang"),
            child<N>("tva:HowRelated", &R::how_related),
            child<N>("tva:Format", &R::format, format_choice_codec<N>()),
            child<N>("tva:MediaLocator", &R::media_locator),
            child<N>("tva:SegmentReference", &R::segment_reference),
            child<N>("tva:PromotionalText", &R::promotional_text),
            child<N>("tva:PromotionalMedia", &R::promotional_media),
            child<N>("tva:SocialMediaReference", &R::social_media_reference),
            child<N>("tva:SourceMediaLocator", &R::source_media_locator),
        };
    }
    bool operator==(const BasicRelatedMaterial&) const = default;
};
using RelatedMaterialTva = BasicRelatedMaterial<TvaNames>;
using RelatedMaterial = BasicRelatedMaterial<PlainNames>;

}  // namespace signalling::tva

// Templated records are listed once per naming form. Aliases such as TVAExtendedURITva name the
// same type as the plain record, so a line of their own would declare that type twice. Each line
// here has its counterpart in relatedmaterial.cpp.
RECORD_EXTERN(signalling::tva::AVAttributesTva);
RECORD_EXTERN(signalling::tva::AVAttributes);
RECORD_EXTERN(signalling::tva::StillPictureFormatTva);
RECORD_EXTERN(signalling::tva::StillPictureFormat);
RECORD_EXTERN(signalling::tva::TVAExtendedURI);
RECORD_EXTERN(signalling::tva::SegmentReference);
RECORD_EXTERN(signalling::tva::SocialMediaReference);
RECORD_EXTERN(signalling::tva::TVAMediaLocatorTva);
RECORD_EXTERN(signalling::tva::TVAMediaLocator);
RECORD_EXTERN(signalling::tva::RelatedMaterialTva);
RECORD_EXTERN(signalling::tva::RelatedMaterial);
