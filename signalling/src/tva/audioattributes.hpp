// TV-Anytime audio attributes and the audio language.
//
// The audio language is an MPEG-7 extended language (the code as text, its role and the
// supplemental flag) taken in as an embedded base, plus the purpose of the track. Codes,
// purposes and codings are stored as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/tvafields.hpp"
#include "signalling/src/tva/videoattributes.hpp"

namespace signalling::tva {

// AudioLanguageTva and AudioLanguage are one record.
struct AudioLanguage {
    mpeg7::ExtendedLanguageMpeg7 language;
    std::optional<std::string> purpose;

    static constexpr std::string_view record_name = "AudioLanguage";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{base(&AudioLanguage::language), field("@purpose", &AudioLanguage::purpose)};
    }
    bool operator==(const AudioLanguage&) const = default;
};
using AudioLanguageTva = AudioLanguage;

template <class N>
struct BasicAudioAttributes {
    std::optional<BasicControlledTerm<N>> coding;
    std::optional<std::uint16_t> num_of_channels;
    std::optional<BasicControlledTerm<N>> mix_type;
    std::optional<AudioLanguage> audio_language;
    std::optional<std::uint32_t> sample_frequency;
    std::optional<std::uint32_t> bits_per_sample;
    std::optional<BitRate> bit_rate;

    static constexpr std::string_view record_name = twin_name<N>("AudioAttributesTva");
    static constexpr auto fields() {
        using R = BasicAudioAttributes;
        return std::tuple{
            child<N>("tva:Coding", &R::coding),
            child<N>("tva:NumOfChannels", &R::num_of_channels),
            child<N>("tva:MixType", &R::mix_type),
            child<N>("tva:AudioLanguage", &R::audio_language),
            child<N>("tva:SampleFrequency", &R::sample_frequency),
            child<N>("tva:BitsPerSample", &R::bits_per_sample),
            child<N>("tva:BitRate", &R::bit_rate),
        };
    }
    bool operator==(const BasicAudioAttributes&) const = default;
};
using AudioAttributesTva = BasicAudioAttributes<TvaNames>;
using AudioAttributes = BasicAudioAttributes<PlainNames>;

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::AudioLanguage);
RECORD_EXTERN(signalling::tva::AudioAttributesTva);
RECORD_EXTERN(signalling::tva::AudioAttributes);
