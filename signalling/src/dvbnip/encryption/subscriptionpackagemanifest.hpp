// Subscription package manifest: one key with its validity period and billing status, and
// optional references to a group and a session. The references are not resolved, the dates are
// not compared with each other or with the clock, the billing status is kept as the text read
// (BillingStatus names the known values; nothing converts the text) and the key is opaque text.
//
// One field table per record; the root's namespace declarations and schema version are the
// frame's (encryptionmanifest.hpp). Hooks: none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

namespace signalling::dvbnip::encryption {

struct Validity {
    DateTimeUtcWrap start_date;
    DateTimeUtcWrap end_date;  // may be earlier than the start: kept as read

    static constexpr std::string_view record_name = "Validity";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("StartDate", &Validity::start_date),
            field("EndDate", &Validity::end_date),
        };
    }
    bool operator==(const Validity&) const = default;
};

enum class BillingStatus : std::uint8_t { Active, Inactive, Suspended, Terminated };
inline constexpr std::array<std::string_view, 4> billing_status_names = {"Active", "Inactive", "Suspended", "Terminated"};
constexpr std::string_view billing_status_text(BillingStatus s) { return billing_status_names[static_cast<std::size_t>(s)]; }

struct SubscriptionPackageManifest : EncryptionManifest<SubscriptionPackageManifest> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_ext;
    std::optional<std::string> group_id_ref;
    std::optional<std::string> session_id_ref;
    EncryptionKey encryption_key;
    Validity validity;
    std::string billing_status;  // any text, kept as read
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "SubscriptionPackageManifest";
    static constexpr auto fields() {
        using R = SubscriptionPackageManifest;
        using common::record::field;
        return std::tuple_cat(root_head<R>(),
                              std::tuple{
                                  field("GroupIdRef", &R::group_id_ref),
                                  field("SessionIdRef", &R::session_id_ref),
                                  field("EncryptionKey", &R::encryption_key),
                                  field("Validity", &R::validity),
                                  field("BillingStatus", &R::billing_status),
                              },
                              root_tail<R>());
    }
    bool operator==(const SubscriptionPackageManifest&) const = default;

    // parse, to_xml: EncryptionManifest.
    static constexpr std::string_view root_element = "SubscriptionPackageManifest";
    static constexpr std::string_view log_target = "signalling::dvbnip::encryption::subscriptionpackagemanifest";
};

}  // namespace signalling::dvbnip::encryption

RECORD_EXTERN(signalling::dvbnip::encryption::Validity);
RECORD_EXTERN(signalling::dvbnip::encryption::SubscriptionPackageManifest);
