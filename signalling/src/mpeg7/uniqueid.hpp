// MPEG-7 unique identifiers (an identifier text with its kind, issuer and encoding label; the
// text itself is never decoded) and action times (a media time, a general time, or both).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/mediatime.hpp"
#include "signalling/src/mpeg7/time.hpp"

namespace signalling::mpeg7 {

enum class Encoding : std::uint8_t { Text, Base16, Base64 };
constexpr std::array<std::string_view, 3> enum_texts(Encoding) { return {"text", "base16", "base64"}; }

// Type and encoding take their defaults ("URI", "text") when the element does not give them,
// so an identifier that was read always writes both.
struct UniqueIDMpeg7 {
    std::string text;
    std::string type = "URI";
    std::optional<std::string> organization;
    std::optional<std::string> authority;
    Encoding encoding = Encoding::Text;

    static constexpr std::string_view record_name = "UniqueIDMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$text", &UniqueIDMpeg7::text),
            field("@type", &UniqueIDMpeg7::type).or_default("URI"),
            field("@organization", &UniqueIDMpeg7::organization),
            field("@authority", &UniqueIDMpeg7::authority),
            field("@encoding", &UniqueIDMpeg7::encoding).or_default(Encoding::Text),
        };
    }
    bool operator==(const UniqueIDMpeg7&) const = default;
};

struct ActionTimeMpeg7 {
    std::optional<MediaTimeMpeg7> media_time;
    std::optional<TimeMpeg7> general_time;

    static constexpr std::string_view record_name = "ActionTimeMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:MediaTime", &ActionTimeMpeg7::media_time).alias("MediaTime"),
            field("mpeg7:GeneralTime", &ActionTimeMpeg7::general_time).alias("GeneralTime"),
        };
    }
    bool operator==(const ActionTimeMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::UniqueIDMpeg7);
RECORD_EXTERN(signalling::mpeg7::ActionTimeMpeg7);
