// TV-Anytime purchase offers: purchase lists and items with their prices, what is bought
// (type, unit, quantity range), descriptions, pricing servers and the DRM declaration with its
// licence; and the purchase information that the purchase information table lists.
//
// Plain data: no price, quantity or licence is checked or interpreted (a range whose minimum
// exceeds its maximum is kept as it stands); currencies and URLs are kept as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/values.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

// An amount in a currency.
struct Price {
    double value = 0;
    std::string currency;

    static constexpr std::string_view record_name = "Price";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$text", &Price::value), field("@currency", &Price::currency)};
    }
    bool operator==(const Price&) const = default;
};

struct QuantityRange {
    std::uint64_t min = 0;
    std::uint64_t max = 0;

    static constexpr std::string_view record_name = "QuantityRange";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("@min", &QuantityRange::min, flattened_xml_attr<std::uint64_t>),
            field("@max", &QuantityRange::max, flattened_xml_attr<std::uint64_t>),
        };
    }
    bool operator==(const QuantityRange&) const = default;
};

struct Purchase {
    std::optional<ControlledTerm> purchase_type;
    std::optional<ControlledTerm> quantity_unit;
    std::optional<QuantityRange> quantity_range;

    static constexpr std::string_view record_name = "Purchase";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("PurchaseType", &Purchase::purchase_type),
            field("QuantityUnit", &Purchase::quantity_unit),
            field("QuantityRange", &Purchase::quantity_range),
        };
    }
    bool operator==(const Purchase&) const = default;
};

// The licence: `LicenseLocator` (index 0, where to obtain it) or `LicenseExpression` (index 1,
// the licence itself), told by the element's name.
using LicenseChoice = std::variant<std::string, std::string>;
inline constexpr std::size_t license_locator = 0;
inline constexpr std::size_t license_expression = 1;

// Every child other than `DRM`, and text, is the licence choice; a second one is a duplicate.
struct DRMDeclaration {
    std::optional<TVAExtendedURI> drm;
    LicenseChoice license{};

    static constexpr std::string_view record_name = "DRMDeclaration";
    static constexpr auto fields() {
        using namespace common::record;
        return std::tuple{
            field("DRM", &DRMDeclaration::drm),
            field("$value", &DRMDeclaration::license,
                  choice<LicenseChoice>(alt("LicenseLocator", text), alt("LicenseExpression", text))),
        };
    }
    bool operator==(const DRMDeclaration&) const = default;
};

// The fields of one purchase offer, shared by `PurchaseItem` and `PurchaseInformation`.
template <class R>
constexpr auto purchase_item_fields() {
    using common::record::field;
    return std::tuple{
        field("Price", &R::price).required(),
        field("Purchase", &R::purchase),
        field("Description", &R::description),
        field("PricingServerURL", &R::pricing_server_url),
        field("DRMDeclaration", &R::drm_declaration),
    };
}

struct PurchaseItem {
    std::vector<Price> price;
    std::vector<Purchase> purchase;
    std::vector<mpeg7::Textual> description;
    std::vector<std::string> pricing_server_url;
    std::optional<DRMDeclaration> drm_declaration;

    static constexpr std::string_view record_name = "PurchaseItem";
    static constexpr auto fields() { return purchase_item_fields<PurchaseItem>(); }
    bool operator==(const PurchaseItem&) const = default;
};

struct PurchaseList {
    std::vector<PurchaseItem> purchase_item;
    std::vector<std::string> purchase_id_ref;

    static constexpr std::string_view record_name = "PurchaseList";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("PurchaseItem", &PurchaseList::purchase_item),
            field("PurchaseIdRef", &PurchaseList::purchase_id_ref),
        };
    }
    bool operator==(const PurchaseList&) const = default;
};

// One purchase offer of the purchase information table, named by "@purchaseId". The schema
// types its descriptions as the item's plain texts.
struct PurchaseInformation {
    std::vector<Price> price;
    std::vector<Purchase> purchase;
    std::vector<mpeg7::Textual> description;
    std::vector<std::string> pricing_server_url;
    std::optional<DRMDeclaration> drm_declaration;
    std::string purchase_id;
    FragmentIdentification fragment;
    std::optional<std::string> metadata_origin_id_ref;

    static constexpr std::string_view record_name = "PurchaseInformation";
    static constexpr auto fields() {
        using namespace common::record;
        using R = PurchaseInformation;
        return std::tuple_cat(purchase_item_fields<R>(),
                              std::tuple{
                                  field("@purchaseId", &R::purchase_id),
                                  base(&R::fragment),
                                  field("@metadataOriginIDRef", &R::metadata_origin_id_ref),
                              });
    }
    bool operator==(const PurchaseInformation&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::Price);
RECORD_EXTERN(signalling::tva::QuantityRange);
RECORD_EXTERN(signalling::tva::Purchase);
RECORD_EXTERN(signalling::tva::DRMDeclaration);
RECORD_EXTERN(signalling::tva::PurchaseItem);
RECORD_EXTERN(signalling::tva::PurchaseList);
RECORD_EXTERN(signalling::tva::PurchaseInformation);
