// TV-Anytime accessibility attributes: which accessibility services content offers (subtitles,
// audio description, signing, dialogue enhancement, spoken subtitles, magnification, high
// contrast, screen reader, response to user action) and the captioning attributes of AV
// material.
//
// The nine attribute records share an embedded base (application information and a
// personalisation flag) that is read from the names the record itself does not claim, after
// the record's own required fields are checked. Languages and versions are stored as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/audioattributes.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvafields.hpp"
#include "signalling/src/tva/videoattributes.hpp"

namespace signalling::tva {

// `N` selects the naming family, `TvaNames` or `PlainNames`. The code gives each name once, in its
// Tva spelling, and `twin_name<N>` and `child<N>` derive the name for the family in use. The
// members are the same in both, yet the two instantiations are unrelated types and do not convert
// into each other.
template <class N>
struct BasicAppInformation {
    // A plain string, so the record itself has no way to mark the version as absent; compare the
    // optional members of the other records.
    std::string required_standard_version;
    // May be left out, as its table row does not ask for `required()`; an empty list then stands
    // for no features.
    std::vector<std::string> required_optional_feature;

    static constexpr std::string_view record_name = twin_name<N>("AppInformationTva");
    static constexpr auto fields() {
        using R = BasicAppInformation;
        // The alias "Personalisation" does not clash with the flag of the same name in the base
        // record: the alias is looked up inside the application information, the flag beside it,
        // one level higher.
        return std::tuple{
            child<N>("tva:RequiredStandardVersion", &R::required_standard_version),
            // "Personalisation": the name another description gives these items.
            child<N>("tva:RequiredOptionalFeature", &R::required_optional_feature).alias("Personalisation"),
        };
    }
    // Compares member by member, and lists element by element in order: the features {"a", "b"}
    // and {"b", "a"} make two records unequal.
    bool operator==(const BasicAppInformation&) const = default;
};
using AppInformationTva = BasicAppInformation<TvaNames>;
using AppInformation = BasicAppInformation<PlainNames>;

// Never an element of its own: the first fields of every attribute record.
template <class N>
struct BasicBaseAccessibilityAttributes {
    // Optional as a whole: when it is present, the rules of its own table apply to it, when it is
    // absent, none of them do.
    std::optional<BasicAppInformation<N>> app_information;
    // Three states: absent, false and true. Test `has_value()` before reading the flag, because
    // absent does not mean false here.
    std::optional<bool> personalisation;

    static constexpr std::string_view record_name = twin_name<N>("BaseAccessibilityAttributesTva");
    static constexpr auto fields() {
        using R = BasicBaseAccessibilityAttributes;
        // Both rows name their codec explicitly, while other flags such as `suitable_for_tts` take
        // the default one. Keep the codec argument when a row is moved or copied.
        return std::tuple{
            child<N>("tva:AppInformation", &R::app_information, direct<BasicAppInformation<N>>),
            child<N>("tva:Personalisation", &R::personalisation, mpeg7::boolean),
        };
    }
    // An absent flag and a flag set to false are unequal, and this carries over to each record
    // that embeds the base.
    bool operator==(const BasicBaseAccessibilityAttributes&) const = default;
};

// One subtitle service in one language. Carriage, coding and language are expected; purpose and
// the text-to-speech flag may be missing.
template <class N>
struct BasicSubtitleAttributes {
    // A member in C++, but flattened in the document: its application information appears beside
    // `Carriage`, with no level named after `base_attributes`. A field added to this record must
    // therefore not reuse a name of the base, or the record would claim it and the base would no
    // longer see it.
    BasicBaseAccessibilityAttributes<N> base_attributes;
    BasicControlledTerm<N> carriage;
    // A list, since the same subtitles may be offered in several codings; `required()` in the
    // table is what makes the element mandatory, as a vector alone cannot say so.
    std::vector<BasicControlledTerm<N>> coding;
    // Kept as text with no normalising, so "en-GB" and "en-gb" compare as different.
    std::string subtitle_language;
    std::vector<BasicControlledTerm<N>> purpose;
    // Absent means that nothing was stated, which is not the same as false.
    std::optional<bool> suitable_for_tts;

    static constexpr std::string_view record_name = twin_name<N>("SubtitleAttributesTva");
    static constexpr auto fields() {
        using R = BasicSubtitleAttributes;
        // Each member needs a row here. A member without one still compiles and takes part in
        // `==`, but is neither read nor written.
        return std::tuple{
            common::record::base(&R::base_attributes),
            child<N>("tva:Carriage", &R::carriage),
            child<N>("tva:Coding", &R::coding).required(),
            child<N>("tva:SubtitleLanguage", &R::subtitle_language),
            child<N>("tva:Purpose", &R::purpose),
            child<N>("tva:SuitableForTTS", &R::suitable_for_tts),
        };
    }
    bool operator==(const BasicSubtitleAttributes&) const = default;
};

// The base, one set of audio attributes and a mixing flag. It differs from
// `BasicAudioOnlyAttributes` by that flag, which is why it has a template of its own.
template <class N>
struct BasicAudioDescriptionAttributes {
    BasicBaseAccessibilityAttributes<N> base_attributes;
    // Held by value and not as an optional, so there is exactly one set for each description;
    // several audio versions need several records.
    BasicAudioAttributes<N> audio_attributes;
    std::optional<bool> receiver_mix;

    static constexpr std::string_view record_name = twin_name<N>("AudioDescriptionAttributesTva");
    static constexpr auto fields() {
        using R = BasicAudioDescriptionAttributes;
        return std::tuple{
            common::record::base(&R::base_attributes),
            child<N>("tva:AudioAttributes", &R::audio_attributes),
            child<N>("tva:ReceiverMix", &R::receiver_mix),
        };
    }
    bool operator==(const BasicAudioDescriptionAttributes&) const = default;
};

// Coding is mandatory as for subtitles, but the language is optional here, so code that handles
// both kinds must not assume a language for signing.
template <class N>
struct BasicSigningAttributes {
    BasicBaseAccessibilityAttributes<N> base_attributes;
    std::vector<BasicControlledTerm<N>> coding;
    // The optional keeps an absent language apart from an empty text.
    std::optional<std::string> sign_language;
    std::optional<bool> closed;

    static constexpr std::string_view record_name = twin_name<N>("SigningAttributesTva");
    static constexpr auto fields() {
        using R = BasicSigningAttributes;
        return std::tuple{
            common::record::base(&R::base_attributes),
            child<N>("tva:Coding", &R::coding).required(),
            child<N>("tva:SignLanguage", &R::sign_language),
            child<N>("tva:Closed", &R::closed),
        };
    }
    bool operator==(const BasicSigningAttributes&) const = default;
};

// Dialogue enhancement and spoken subtitles: the same fields, two record types (`Name` tells).
template <class N, class Name>
struct BasicAudioOnlyAttributes {
    // `Name` is not stored and supplies just the record name. It also makes the two uses distinct
    // types, so a dialogue enhancement record cannot be assigned to a spoken subtitles record by
    // mistake.
    BasicBaseAccessibilityAttributes<N> base_attributes;
    BasicAudioAttributes<N> audio_attributes;

    // `Name::tva` must be the Tva spelling, as `twin_name<N>` starts from that form for both
    // families.
    static constexpr std::string_view record_name = twin_name<N>(Name::tva);
    static constexpr auto fields() {
        using R = BasicAudioOnlyAttributes;
        return std::tuple{common::record::base(&R::base_attributes), child<N>("tva:AudioAttributes", &R::audio_attributes)};
    }
    bool operator==(const BasicAudioOnlyAttributes&) const = default;
};

// Magnification, high contrast and response to user action: the same fields.
template <class N, class Name>
struct BasicPurposeOnlyAttributes {
    BasicBaseAccessibilityAttributes<N> base_attributes;
    // Mandatory in this template through `required()`, whereas the purpose of a subtitle record
    // may be left out.
    std::vector<BasicControlledTerm<N>> purpose;

    static constexpr std::string_view record_name = twin_name<N>(Name::tva);
    static constexpr auto fields() {
        using R = BasicPurposeOnlyAttributes;
        // A row added here shows up in all three record kinds built on the template; a field for
        // one of them calls for a separate template, as with the screen reader.
        return std::tuple{common::record::base(&R::base_attributes), child<N>("tva:Purpose", &R::purpose).required()};
    }
    bool operator==(const BasicPurposeOnlyAttributes&) const = default;
};

// The purpose-only fields plus a list of languages. The purpose is mandatory, the languages are
// not.
template <class N>
struct BasicScreenReaderAttributes {
    BasicBaseAccessibilityAttributes<N> base_attributes;
    std::vector<BasicControlledTerm<N>> purpose;
    // Several languages fit in one record, unlike subtitles, where each record carries a single
    // language.
    std::vector<std::string> screen_reader_language;

    static constexpr std::string_view record_name = twin_name<N>("ScreenReaderAttributesTva");
    static constexpr auto fields() {
        using R = BasicScreenReaderAttributes;
        return std::tuple{
            common::record::base(&R::base_attributes),
            child<N>("tva:Purpose", &R::purpose).required(),
            child<N>("tva:ScreenReaderLanguage", &R::screen_reader_language),
        };
    }
    bool operator==(const BasicScreenReaderAttributes&) const = default;
};

namespace accessibility_names {
// These tag types are used as template arguments and need no objects. Each must be a type of its
// own, even though its content is one string: two record kinds sharing a tag would become the same
// type.
struct DialogueEnhancement {
    static constexpr std::string_view tva = "DialogueEnhancementAttributesTva";
};
struct SpokenSubtitles {
    static constexpr std::string_view tva = "SpokenSubtitlesAttributesTva";
};
struct Magnification {
    static constexpr std::string_view tva = "MagnificationUIAttributesTva";
};
struct HighContrast {
    static constexpr std::string_view tva = "HighContrastUIAttributesTva";
};
struct ResponseToUserAction {
    static constexpr std::string_view tva = "ResponseToUserActionAttributesTva";
};
}  // namespace accessibility_names

// `N` stays open in these aliases so that `BasicAccessibilityAttributes<N>` can pass on its own
// naming family, which keeps a whole document in one family.
template <class N>
using BasicDialogueEnhancementAttributes = BasicAudioOnlyAttributes<N, accessibility_names::DialogueEnhancement>;
template <class N>
using BasicSpokenSubtitlesAttributes = BasicAudioOnlyAttributes<N, accessibility_names::SpokenSubtitles>;
// Three names for one template; the tag alone separates them.
template <class N>
using BasicMagnificationUIAttributes = BasicPurposeOnlyAttributes<N, accessibility_names::Magnification>;
template <class N>
using BasicHighContrastUIAttributes = BasicPurposeOnlyAttributes<N, accessibility_names::HighContrast>;
template <class N>
using BasicResponseToUserActionAttributes = BasicPurposeOnlyAttributes<N, accessibility_names::ResponseToUserAction>;

// Collects the nine kinds of service, one list for each. No list is marked `required()`, so a
// default-constructed value with nine empty lists stands for content that states no service at
// all.
template <class N>
struct BasicAccessibilityAttributes {
    // One entry for each service: subtitles in English and French are two entries, because a
    // subtitle record has one language.
    std::vector<BasicSubtitleAttributes<N>> subtitle_attributes;
    std::vector<BasicAudioDescriptionAttributes<N>> audio_description_attributes;
    std::vector<BasicSigningAttributes<N>> signing_attributes;
    std::vector<BasicDialogueEnhancementAttributes<N>> dialogue_enhancement_attributes;
    std::vector<BasicSpokenSubtitlesAttributes<N>> spoken_subtitles_attributes;
    std::vector<BasicMagnificationUIAttributes<N>> magnification_ui_attributes;
    std::vector<BasicHighContrastUIAttributes<N>> high_contrast_ui_attributes;
    std::vector<BasicScreenReaderAttributes<N>> screen_reader_attributes;
    // The last three purpose-based kinds and the screen reader look alike in data; the list they
    // stand in, and not their content, tells them apart.
    std::vector<BasicResponseToUserActionAttributes<N>> response_to_user_action_attributes;

    static constexpr std::string_view record_name = twin_name<N>("AccessibilityAttributesTva");
    static constexpr auto fields() {
        using R = BasicAccessibilityAttributes;
        // A new kind of service needs a list above and a row here with its element name, and its
        // two record types in the instantiation lists.
        return std::tuple{
            child<N>("tva:SubtitleAttributes", &R::subtitle_attributes),
            child<N>("tva:AudioDescriptionAttributes", &R::audio_description_attributes),
            child<N>("tva:SigningAttributes", &R::signing_attributes),
            child<N>("tva:DialogueEnhancementAttributes", &R::dialogue_enhancement_attributes),
            child<N>("tva:SpokenSubtitlesAttributes", &R::spoken_subtitles_attributes),
            child<N>("tva:MagnificationUIAttributes", &R::magnification_ui_attributes),
            child<N>("tva:HighContrastUIAttributes", &R::high_contrast_ui_attributes),
            child<N>("tva:ScreenReaderAttributes", &R::screen_reader_attributes),
            child<N>("tva:ResponseToUserActionAttributes", &R::response_to_user_action_attributes),
        };
    }
    bool operator==(const BasicAccessibilityAttributes&) const = default;
};

// Stands apart from the accessibility records: it embeds no base and is not part of
// `BasicAccessibilityAttributes`. Both members are optional, so a value with neither is possible.
template <class N>
struct BasicCaptioningAttributes {
    // At most one coding, in contrast to the coding lists of subtitles and signing.
    std::optional<BasicControlledTerm<N>> coding;
    // `BitRate` takes no `N`: both naming families share this one type.
    std::optional<BitRate> bit_rate;

    static constexpr std::string_view record_name = twin_name<N>("CaptioningAttributesTva");
    static constexpr auto fields() {
        using R = BasicCaptioningAttributes;
        return std::tuple{child<N>("tva:Coding", &R::coding), child<N>("tva:BitRate", &R::bit_rate)};
    }
    bool operator==(const BasicCaptioningAttributes&) const = default;
};

using BaseAccessibilityAttributesTva = BasicBaseAccessibilityAttributes<TvaNames>;
using SubtitleAttributesTva = BasicSubtitleAttributes<TvaNames>;
using AudioDescriptionAttributesTva = BasicAudioDescriptionAttributes<TvaNames>;
using SigningAttributesTva = BasicSigningAttributes<TvaNames>;
using DialogueEnhancementAttributesTva = BasicDialogueEnhancementAttributes<TvaNames>;
using SpokenSubtitlesAttributesTva = BasicSpokenSubtitlesAttributes<TvaNames>;
using MagnificationUIAttributesTva = BasicMagnificationUIAttributes<TvaNames>;
using HighContrastUIAttributesTva = BasicHighContrastUIAttributes<TvaNames>;
using ScreenReaderAttributesTva = BasicScreenReaderAttributes<TvaNames>;
using ResponseToUserActionAttributesTva = BasicResponseToUserActionAttributes<TvaNames>;
using AccessibilityAttributesTva = BasicAccessibilityAttributes<TvaNames>;
using CaptioningAttributesTva = BasicCaptioningAttributes<TvaNames>;

using BaseAccessibilityAttributes = BasicBaseAccessibilityAttributes<PlainNames>;
using SubtitleAttributes = BasicSubtitleAttributes<PlainNames>;
using AudioDescriptionAttributes = BasicAudioDescriptionAttributes<PlainNames>;
using SigningAttributes = BasicSigningAttributes<PlainNames>;
using DialogueEnhancementAttributes = BasicDialogueEnhancementAttributes<PlainNames>;
using SpokenSubtitlesAttributes = BasicSpokenSubtitlesAttributes<PlainNames>;
using MagnificationUIAttributes = BasicMagnificationUIAttributes<PlainNames>;
using HighContrastUIAttributes = BasicHighContrastUIAttributes<PlainNames>;
using ScreenReaderAttributes = BasicScreenReaderAttributes<PlainNames>;
using ResponseToUserActionAttributes = BasicResponseToUserActionAttributes<PlainNames>;
using AccessibilityAttributes = BasicAccessibilityAttributes<PlainNames>;
using CaptioningAttributes = BasicCaptioningAttributes<PlainNames>;

}  // namespace signalling::tva

// Stands after the namespace and uses full names, since the aliases have to be declared first.
// Each line has its counterpart under `RECORD_INSTANTIATE` in the source file.
RECORD_EXTERN(signalling::tva::AppInformationTva);
RECORD_EXTERN(signalling::tva::AppInformation);
RECORD_EXTERN(signalling::tva::BaseAccessibilityAttributesTva);
RECORD_EXTERN(signalling::tva::SubtitleAttributesTva);
RECORD_EXTERN(signalling::tva::AudioDescriptionAttributesTva);
RECORD_EXTERN(signalling::tva::SigningAttributesTva);
RECORD_EXTERN(signalling::tva::DialogueEnhancementAttributesTva);
RECORD_EXTERN(signalling::tva::SpokenSubtitlesAttributesTva);
RECORD_EXTERN(signalling::tva::MagnificationUIAttributesTva);
RECORD_EXTERN(signalling::tva::HighContrastUIAttributesTva);
RECORD_EXTERN(signalling::tva::ScreenReaderAttributesTva);
RECORD_EXTERN(signalling::tva::ResponseToUserActionAttributesTva);
RECORD_EXTERN(signalling::tva::AccessibilityAttributesTva);
RECORD_EXTERN(signalling::tva::CaptioningAttributesTva);
// The `PlainNames` twins of the twelve records above; the application information pair is already
// at the top of the list.
RECORD_EXTERN(signalling::tva::BaseAccessibilityAttributes);
RECORD_EXTERN(signalling::tva::SubtitleAttributes);
RECORD_EXTERN(signalling::tva::AudioDescriptionAttributes);
RECORD_EXTERN(signalling::tva::SigningAttributes);
RECORD_EXTERN(signalling::tva::DialogueEnhancementAttributes);
RECORD_EXTERN(signalling::tva::SpokenSubtitlesAttributes);
RECORD_EXTERN(signalling::tva::MagnificationUIAttributes);
RECORD_EXTERN(signalling::tva::HighContrastUIAttributes);
RECORD_EXTERN(signalling::tva::ScreenReaderAttributes);
RECORD_EXTERN(signalling::tva::ResponseToUserActionAttributes);
RECORD_EXTERN(signalling::tva::AccessibilityAttributes);
RECORD_EXTERN(signalling::tva::CaptioningAttributes);
