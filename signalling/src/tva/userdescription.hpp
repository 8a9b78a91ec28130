// TV-Anytime user description: per user, the MPEG-7 user preferences and the usage history
// (who the user is, whether usage may be collected, and the user's actions over observation
// periods, grouped by action type).
//
// Plain data: no preference or action is interpreted. The history, its lists and actions carry
// the MPEG-7 description header flattened in, so its attributes come first in the start tag.
// Where the schema and the descriptions we build from differ, the schema decides: the user
// identifier is optional, and an observation period is the element "ObservationPeriod" (a
// child named "UserActionHistory" is read as one too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/src/mpeg7/userpreferences.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "common/src/record_extern.hpp"

namespace signalling::tva {

struct UserAction {
    mpeg7::DSTypeMpeg7 header;
    std::optional<mpeg7::ActionTimeMpeg7> action_time;
    std::optional<mpeg7::UniqueIDMpeg7> program_identifier;
    std::vector<mpeg7::ReferenceMpeg7> action_data_item;
    std::optional<TVAExtendedURI> program_location;
    std::optional<mpeg7::RatingMpeg7> rating;

    static constexpr std::string_view record_name = "UserAction";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UserAction;
        return std::tuple{
            base(&R::header),
            field("mpeg7:ActionTime", &R::action_time).alias("ActionTime"),
            field("mpeg7:ProgramIdentifier", &R::program_identifier).alias("ProgramIdentifier"),
            field("mpeg7:ActionDataItem", &R::action_data_item).alias("ActionDataItem"),
            field("ProgramLocation", &R::program_location),
            field("Rating", &R::rating),
        };
    }
    bool operator==(const UserAction&) const = default;
};

struct UserActionList {
    mpeg7::DSTypeMpeg7 header;
    std::optional<mpeg7::TermUse> action_type;
    std::vector<UserAction> user_action;
    std::optional<std::uint64_t> num_of_instances;
    std::optional<Duration> total_duration;

    static constexpr std::string_view record_name = "UserActionList";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UserActionList;
        return std::tuple{
            base(&R::header),
            field("ActionType", &R::action_type),
            field("UserAction", &R::user_action),
            field("@numOfInstances", &R::num_of_instances, flattened_xml_attr<std::uint64_t>),
            field("@totalDuration", &R::total_duration),
        };
    }
    bool operator==(const UserActionList&) const = default;
};

// "@protected" is "true" when the element gives none, and always written.
struct UserActionHistory {
    mpeg7::DSTypeMpeg7 header;
    std::vector<mpeg7::TimeMpeg7> observation_period;
    std::vector<UserActionList> user_action_list;
    mpeg7::UserChoice protected_ = mpeg7::UserChoice::True;

    static constexpr std::string_view record_name = "UserActionHistory";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UserActionHistory;
        return std::tuple{
            base(&R::header),
            field("ObservationPeriod", &R::observation_period).alias("UserActionHistory"),
            field("UserActionList", &R::user_action_list).required(),
            field("@protected", &R::protected_).or_default(mpeg7::UserChoice::True),
        };
    }
    bool operator==(const UserActionHistory&) const = default;
};

// "@allowCollection" is "false" when the element gives none, and always written.
struct UsageHistory {
    mpeg7::DSTypeMpeg7 header;
    std::optional<mpeg7::UserIdentifierMpeg7> user_identifier;
    std::vector<UserActionHistory> user_action_history;
    mpeg7::UserChoice allow_collection = mpeg7::UserChoice::False;

    static constexpr std::string_view record_name = "UsageHistory";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UsageHistory;
        return std::tuple{
            base(&R::header),
            field("UserIdentifier", &R::user_identifier),
            field("UserActionHistory", &R::user_action_history).required(),
            field("@allowCollection", &R::allow_collection).or_default(mpeg7::UserChoice::False),
        };
    }
    bool operator==(const UsageHistory&) const = default;
};

struct UserDescription {
    std::optional<mpeg7::UserPreferencesMpeg7> user_preferences;
    std::optional<UsageHistory> usage_history;

    static constexpr std::string_view record_name = "UserDescription";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("UserPreferences", &UserDescription::user_preferences),
            field("UsageHistory", &UserDescription::usage_history),
        };
    }
    bool operator==(const UserDescription&) const = default;
};

}  // namespace signalling::tva

RECORD_EXTERN(signalling::tva::UserAction);
RECORD_EXTERN(signalling::tva::UserActionList);
RECORD_EXTERN(signalling::tva::UserActionHistory);
RECORD_EXTERN(signalling::tva::UsageHistory);
RECORD_EXTERN(signalling::tva::UserDescription);
