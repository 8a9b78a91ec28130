// Tuner parameter and status records, in JSON: a tuning request (`TuneParam`: a NIP stream by its
// ids, or direct delivery parameters with an optional tuner), the tuners of a server
// (`TunersConfig`) and their states (`TunerStatus`). A library capability: no path of the running
// system reads or writes them.
//
// Reading is strict (unknown keys skipped, a key twice refused, the first missing key reported
// in table order, integers range-checked, a record also accepted as an array of its values);
// the first failure is logged once at error level and returned as IoError{Other, message with
// line and column}. Writing is compact JSON in table order; a record that cannot be written
// (a text that is not UTF-8) is an error value, never an empty text.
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
#include "common/src/result.hpp"
#include "common/src/timefmt.hpp"
#include "signalling/src/dvbnip/nipdeliveryparameters.hpp"

namespace signalling::others {

using dvbnip::NIPDeliveryParameters;

// A point in time in UTC (nanoseconds). JSON: an RFC 3339 text, read with any offset; written
// in UTC with "Z" and a fraction of 3, 6 or 9 digits only when it is not zero.
struct UtcTimeCodec {
    void read(common::record::ReadCtx&, const common::record::Value& v, common::UtcTime& out) const;
    void to_text(const common::UtcTime& v, std::string& out) const { common::append_rfc3339(out, v); }
    void write_json(common::JsonWriter& j, const common::UtcTime& v) const { j.value(common::format_rfc3339(v)); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, common::UtcTime& out) const;
    void schema(common::JsonWriter& j) const;
};

enum class TunerState : std::uint8_t { Unknown, Locked, Unlocked };
constexpr std::array<std::string_view, 3> tuner_state_names = {"Unknown", "Locked", "Unlocked"};

// JSON: the string "Unknown", "Locked" or "Unlocked"; {"Locked": null} is accepted as well.
struct TunerStateCodec {
    void read(common::record::ReadCtx&, const common::record::Value& v, TunerState& out) const;
    void to_text(const TunerState& v, std::string& out) const { out += tuner_state_names[static_cast<std::size_t>(v)]; }
    void write_json(common::JsonWriter& j, const TunerState& v) const { j.value(tuner_state_names[static_cast<std::size_t>(v)]); }
    void read_json(const common::json::Reader& r, const common::json::Value& v, TunerState& out) const;
    void schema(common::JsonWriter& j) const;
};

struct TunerID {
    std::string server_id;
    std::uint64_t tuner_id = 0;

    static constexpr std::string_view record_name = "TunerID";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("server_id", &TunerID::server_id), field("tuner_id", &TunerID::tuner_id)};
    }
    bool operator==(const TunerID&) const = default;
};

struct TuneParamNIPStream {
    std::uint16_t network_id = 0;
    std::uint16_t nip_carrier_id = 0;
    std::uint16_t nip_link_id = 0;
    std::uint16_t nip_service_id = 0;

    static constexpr std::string_view record_name = "TuneParamNIPStream";
    static constexpr auto fields() {
        using R = TuneParamNIPStream;
        using common::record::field;
        return std::tuple{
            field("network_id", &R::network_id),
            field("nip_carrier_id", &R::nip_carrier_id),
            field("nip_link_id", &R::nip_link_id),
            field("nip_service_id", &R::nip_service_id),
        };
    }
    bool operator==(const TuneParamNIPStream&) const = default;
};

struct DirectTuneParam {
    std::optional<TunerID> tuner_id;
    NIPDeliveryParameters delivery_parameters;

    static constexpr std::string_view record_name = "DirectTuneParam";
    static constexpr auto fields() {
        using R = DirectTuneParam;
        using common::record::field;
        return std::tuple{
            field("tuner_id", &R::tuner_id).null_when_absent(),
            field("delivery_parameters", &R::delivery_parameters, dvbnip::delivery_parameters_choice),
        };
    }
    bool operator==(const DirectTuneParam&) const = default;
};

// A tuning request. JSON: {"NIPStream": {...}} or {"DirectTune": {...}}.
struct TuneParam {
    std::variant<TuneParamNIPStream, DirectTuneParam> value;

    static common::Result<TuneParam> from_json(std::string_view text);
    common::Result<std::string> to_json() const;
    bool operator==(const TuneParam&) const = default;
};

struct TunerConfig {
    std::uint64_t tuner_id = 0;
    std::optional<NIPDeliveryParameters> param;

    static constexpr std::string_view record_name = "TunerConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("tuner_id", &TunerConfig::tuner_id),
            field("param", &TunerConfig::param, dvbnip::delivery_parameters_choice).null_when_absent(),
        };
    }
    bool operator==(const TunerConfig&) const = default;
};

struct TunerStateParam {
    std::uint64_t tuner_id = 0;
    std::optional<NIPDeliveryParameters> param;
    TunerState state = TunerState::Unknown;
    common::UtcTime datetime;

    static constexpr std::string_view record_name = "TunerStateParam";
    static constexpr auto fields() {
        using R = TunerStateParam;
        using common::record::field;
        return std::tuple{
            field("tuner_id", &R::tuner_id),
            field("param", &R::param, dvbnip::delivery_parameters_choice).null_when_absent(),
            field("state", &R::state, TunerStateCodec{}),
            field("datetime", &R::datetime, UtcTimeCodec{}),
        };
    }
    bool operator==(const TunerStateParam&) const = default;
};

struct TunersConfig {
    std::string server_id;
    std::vector<TunerConfig> tuners;

    static constexpr std::string_view record_name = "TunersConfig";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("server_id", &TunersConfig::server_id),
            field("tuners", &TunersConfig::tuners).required().show_empty_list(),
        };
    }
    bool operator==(const TunersConfig&) const = default;

    static common::Result<TunersConfig> from_json(std::string_view text);
    common::Result<std::string> to_json() const;
};

struct TunerStatus {
    std::string server_id;
    std::vector<TunerStateParam> states;

    static constexpr std::string_view record_name = "TunerStatus";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("server_id", &TunerStatus::server_id),
            field("states", &TunerStatus::states).required().show_empty_list(),
        };
    }
    bool operator==(const TunerStatus&) const = default;

    static common::Result<TunerStatus> from_json(std::string_view text);
    common::Result<std::string> to_json() const;

    // A copy of the first state whose parameters equal `param` (states without parameters are
    // passed over); none when there is no such state.
    std::optional<TunerStateParam> get_state(const NIPDeliveryParameters& param) const;
};

}  // namespace signalling::others

RECORD_EXTERN(signalling::others::TunerID);
RECORD_EXTERN(signalling::others::TuneParamNIPStream);
RECORD_EXTERN(signalling::others::DirectTuneParam);
RECORD_EXTERN(signalling::others::TunerConfig);
RECORD_EXTERN(signalling::others::TunerStateParam);
RECORD_EXTERN(signalling::others::TunersConfig);
RECORD_EXTERN(signalling::others::TunerStatus);
