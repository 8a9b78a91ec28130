// MPEG-7 electronic addresses: telephone numbers with their type, fax numbers, e-mail
// addresses and URLs, all kept as written.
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

namespace signalling::mpeg7 {

enum class TelephoneTypeMpeg7 : std::uint8_t { Central, Secondary };
constexpr std::array<std::string_view, 2> enum_texts(TelephoneTypeMpeg7) { return {"central", "secondary"}; }

// One number: the element's text, and its type as the attribute `type` (as the schema has it);
// a child element `type` holding the text form is read as the same field.
struct TelephoneMpeg7 {
    std::string value;
    std::optional<TelephoneTypeMpeg7> type;

    static constexpr std::string_view record_name = "TelephoneMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("$value", &TelephoneMpeg7::value, content_text).alias("$text"),
            field("@type", &TelephoneMpeg7::type, text_enum<TelephoneTypeMpeg7>).alias("type"),
        };
    }
    bool operator==(const TelephoneMpeg7&) const = default;
};

struct ElectronicAddressMpeg7 {
    std::vector<TelephoneMpeg7> telephone;
    std::vector<std::string> fax;
    std::vector<std::string> email;
    std::vector<std::string> url;

    static constexpr std::string_view record_name = "ElectronicAddressMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("mpeg7:Telephone", &ElectronicAddressMpeg7::telephone).alias("Telephone"),
            field("mpeg7:Fax", &ElectronicAddressMpeg7::fax, any_text).alias("Fax"),
            field("mpeg7:Email", &ElectronicAddressMpeg7::email, any_text).alias("Email"),
            field("mpeg7:Url", &ElectronicAddressMpeg7::url, any_text).alias("Url"),
        };
    }
    bool operator==(const ElectronicAddressMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

RECORD_EXTERN(signalling::mpeg7::TelephoneMpeg7);
RECORD_EXTERN(signalling::mpeg7::ElectronicAddressMpeg7);
