// MPEG-7 places: names and name terms, role, geographic position, regions, administrative
// units, postal address and internal coordinates, with the description header flattened in.
// Coordinates are stored as read (no range is enforced); codes and texts are not checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// A point on the globe held in attributes. Longitude and latitude start at 0, so a point built
// without coordinates equals a real one at 0, 0; only altitude can be told apart as absent.
struct GeographicPointMpeg7 {
    double longitude = 0;
    double latitude = 0;
    std::optional<double> altitude;

    static constexpr std::string_view record_name = "GeographicPointMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        // Each entry ties a written name to a member, "@" marking an attribute, and num<double>
        // converts between the attribute's text and the number.
        return std::tuple{
            field("@longitude", &GeographicPointMpeg7::longitude, num<double>),
            field("@latitude", &GeographicPointMpeg7::latitude, num<double>),
            field("@altitude", &GeographicPointMpeg7::altitude, num<double>),
        };
    }
    // Doubles are compared exactly, without tolerance: 0.1 + 0.2 differs from 0.3, and a NaN
    // coordinate makes a point unequal even to itself. An absent altitude is not equal to an
    // altitude of 0.
    bool operator==(const GeographicPointMpeg7&) const = default;
};

struct GeographicPositionMpeg7 {
    // Held by value, so a position can't express a missing point; without one set it is 0, 0.
    GeographicPointMpeg7 point;
    std::optional<std::string> datum;

    static constexpr std::string_view record_name = "GeographicPositionMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        // The prefixed name is the main one and the alias admits the bare one, so both
        // "mpeg7:Point" and "Point" lead to the same member. Attributes such as "@datum" carry no
        // prefix and need no alias.
        return std::tuple{
            field("mpeg7:Point", &GeographicPositionMpeg7::point).alias("Point"),
            field("@datum", &GeographicPositionMpeg7::datum),
        };
    }
    bool operator==(const GeographicPositionMpeg7&) const = default;
};

// One administrative division: its name as the element's text, and its kind.
struct AdministrativeUnitMpeg7 {
    std::string value;
    std::optional<std::string> type;

    static constexpr std::string_view record_name = "AdministrativeUnitMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        // "$value" and its alias "$text" both stand for the element's own text, so the name needs
        // no child element, while the kind sits beside it as an attribute.
        return std::tuple{
            field("$value", &AdministrativeUnitMpeg7::value, content_text).alias("$text"),
            field("@type", &AdministrativeUnitMpeg7::type),
        };
    }
    bool operator==(const AdministrativeUnitMpeg7&) const = default;
};

// Internal coordinates are not in the schema's postal address; they are read and written when
// a document carries them.
struct PostalAddressMpeg7 {
    std::optional<std::string> lang;
    // The table marks this list required(), unlike the lists in PlaceMpeg7. The type itself
    // doesn't enforce it: an address built in code starts with no lines, so whoever builds one
    // must add them.
    std::vector<TextualMpeg7> address_line;
    std::optional<TextualMpeg7> posting_identifier;
    std::optional<std::string> internal_coordinates;

    static constexpr std::string_view record_name = "PostalAddressMpeg7";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@xml:lang", &PostalAddressMpeg7::lang).alias("@lang"),
            field("mpeg7:AddressLine", &PostalAddressMpeg7::address_line).alias("AddressLine").required(),
            field("mpeg7:PostingIdentifier", &PostalAddressMpeg7::posting_identifier).alias("PostingIdentifier"),
            field("mpeg7:InternalCoordinates", &PostalAddressMpeg7::internal_coordinates, any_text).alias("InternalCoordinates"),
        };
    }
    bool operator==(const PostalAddressMpeg7&) const = default;
};

// A place. Regions are a list, as the schema has them.
struct PlaceMpeg7 {
    // Joined through base(), so its fields stand among the place's own instead of in a child
    // element. Names added to the table below must not clash with the header's, nor with
    // "@preferenceValue", since PlacePreferenceMpeg7 flattens the whole place in turn.
    DSTypeMpeg7 header;
    std::optional<std::string> lang;
    std::vector<TextualMpeg7> name;
    std::vector<ControlledTermUseMpeg7> name_term;
    std::optional<TermUseMpeg7> role;
    std::optional<GeographicPositionMpeg7> geographic_position;
    // Plain strings, one for each region element, whereas an administrative unit needs a record of
    // its own to carry its kind.
    std::vector<std::string> region;
    std::vector<AdministrativeUnitMpeg7> administrative_unit;
    std::optional<PostalAddressMpeg7> postal_address;
    // Separate from the member of the same name in PostalAddressMpeg7: that one belongs to the
    // nested address element, this one to the place itself, and neither is filled from the other.
    std::optional<std::string> internal_coordinates;

    static constexpr std::string_view record_name = "PlaceMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            base(&PlaceMpeg7::header),
            field("@xml:lang", &PlaceMpeg7::lang).alias("@lang"),
            field("mpeg7:Name", &PlaceMpeg7::name).alias("Name"),
            field("mpeg7:NameTerm", &PlaceMpeg7::name_term).alias("NameTerm"),
            field("mpeg7:Role", &PlaceMpeg7::role).alias("Role"),
            field("mpeg7:GeographicPosition", &PlaceMpeg7::geographic_position).alias("GeographicPosition"),
            field("mpeg7:Region", &PlaceMpeg7::region, any_text).alias("Region"),
            field("mpeg7:AdministrativeUnit", &PlaceMpeg7::administrative_unit).alias("AdministrativeUnit"),
            field("mpeg7:PostalAddress", &PlaceMpeg7::postal_address).alias("PostalAddress"),
            field("mpeg7:InternalCoordinates", &PlaceMpeg7::internal_coordinates, any_text).alias("InternalCoordinates"),
        };
    }
    // Lists compare element by element in order, so places named A, B and B, A are different.
    bool operator==(const PlaceMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

// Stands outside the namespace, hence the full names. Each record listed here has a matching
// RECORD_INSTANTIATE in place.cpp; a new record needs both lines.
RECORD_EXTERN(signalling::mpeg7::GeographicPointMpeg7);
RECORD_EXTERN(signalling::mpeg7::GeographicPositionMpeg7);
RECORD_EXTERN(signalling::mpeg7::AdministrativeUnitMpeg7);
RECORD_EXTERN(signalling::mpeg7::PostalAddressMpeg7);
RECORD_EXTERN(signalling::mpeg7::PlaceMpeg7);
