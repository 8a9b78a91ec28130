// The delivery parameters of one NIP stream: on which broadcast carrier it travels and how to
// tune to it. One choice of four records (DVB-S2, DVB-S2X, DVB-T2, other), read from the element
// inside a NIF's NIPStream and embedded, with the same names and text forms, in the tuner JSON
// records and the tuner front-end YAML file.
//
// Values are kept exactly as the document states them: no unit is converted and no range is
// checked beyond each member's width. Every member is a child element (never an attribute); an
// optional member that the document lacks is absent (there are no defaults).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"

namespace signalling::dvbnip {

// Distinct from the DVB-I enumerations of the same names: the modulation lists differ.
enum class ModulationType : std::uint8_t { QPSK, PSK8, APSK16, QPSK32 };
constexpr std::array<std::string_view, 4> enum_texts(ModulationType) { return {"QPSK", "8PSK", "16APSK", "QPSK32"}; }

enum class RollOffDVBS2 : std::uint8_t { R035, R025, R020 };
constexpr std::array<std::string_view, 3> enum_texts(RollOffDVBS2) { return {"0.35", "0.25", "0.20"}; }

enum class RollOffDVBS2X : std::uint8_t { R035, R025, R020, R015, R010, R005 };
constexpr std::array<std::string_view, 6> enum_texts(RollOffDVBS2X) {
    return {"0.35", "0.25", "0.20", "0.15", "0.10", "0.05"};
}

enum class Fec : std::uint8_t { F1_2, F2_3, F3_4, F5_6, F7_8, F8_9, F3_5, F4_5, F9_10 };
constexpr std::array<std::string_view, 9> enum_texts(Fec) {
    return {"1/2", "2/3", "3/4", "5/6", "7/8", "8/9", "3/5", "4/5", "9/10"};
}

enum class Polarization : std::uint8_t { Horizontal, Vertical, LeftCircular, RightCircular };
constexpr std::array<std::string_view, 4> enum_texts(Polarization) {
    return {"horizontal", "vertical", "left circular", "right circular"};
}

enum class S2XMode : std::uint8_t { S2X, S2XChannelBonding };
constexpr std::array<std::string_view, 2> enum_texts(S2XMode) { return {"S2X", "S2X channel bonding"}; }

enum class ReceiverProfiles : std::uint8_t { BroadcastServices, ProfessionalServices };
constexpr std::array<std::string_view, 2> enum_texts(ReceiverProfiles) {
    return {"Broadcast services", "Professional services"};
}

enum class SISOMISO : std::uint8_t { SISO, MISO };
constexpr std::array<std::string_view, 2> enum_texts(SISOMISO) { return {"SISO", "MISO"}; }

enum class BandwidthDVBT2 : std::uint8_t { M8, M7, M6, M5, M10, M1_712 };
constexpr std::array<std::string_view, 6> enum_texts(BandwidthDVBT2) {
    return {"8 MHz", "7 MHz", "6 MHz", "5 MHz", "10 MHz", "1.712 MHz"};
}

enum class GuardIntervalDVBT2 : std::uint8_t { G1_32, G1_16, G1_8, G1_4, G1_128, G19_128, G19_256 };
constexpr std::array<std::string_view, 7> enum_texts(GuardIntervalDVBT2) {
    return {"1/32", "1/16", "1/8", "1/4", "1/128", "19/128", "19/256"};
}

enum class TransmissionType : std::uint8_t { T2k, T8k, T4k, T1k, T16k, T32k };
constexpr std::array<std::string_view, 6> enum_texts(TransmissionType) { return {"2k", "8k", "4k", "1k", "16k", "32k"}; }

struct DVBS2NIPDeliveryParameters {
    std::uint32_t frequency = 0;
    Polarization polarization{};
    ModulationType modulation_type{};
    RollOffDVBS2 roll_off{};
    std::uint32_t symbol_rate = 0;
    Fec fec{};
    std::optional<std::uint32_t> scrambling_sequence_index;
    std::uint8_t input_stream_identifier = 0;

    static constexpr std::string_view record_name = "DVBS2NIPDeliveryParameters";
    static constexpr auto fields() {
        using R = DVBS2NIPDeliveryParameters;
        using common::record::field;
        return std::tuple{
            field("Frequency", &R::frequency),
            field("Polarization", &R::polarization),
            field("Modulation_Type", &R::modulation_type),
            field("Roll_off", &R::roll_off),
            field("SymbolRate", &R::symbol_rate),
            field("FEC", &R::fec),
            field("scrambling_sequence_index", &R::scrambling_sequence_index),
            field("input_stream_identifier", &R::input_stream_identifier),
        };
    }
    bool operator==(const DVBS2NIPDeliveryParameters&) const = default;
};

// DVB-S2X: no modulation and no FEC member; the longer roll-off list.
struct DVBS2XNIPDeliveryParameters {
    ReceiverProfiles receiver_profiles{};
    S2XMode s2x_mode{};
    std::uint32_t frequency = 0;
    Polarization polarization{};
    RollOffDVBS2X roll_off{};
    std::uint32_t symbol_rate = 0;
    std::optional<std::uint32_t> scrambling_sequence_index;
    std::uint8_t input_stream_identifier = 0;

    static constexpr std::string_view record_name = "DVBS2XNIPDeliveryParameters";
    static constexpr auto fields() {
        using R = DVBS2XNIPDeliveryParameters;
        using common::record::field;
        return std::tuple{
            field("receiver_profiles", &R::receiver_profiles),
            field("S2X_mode", &R::s2x_mode),
            field("Frequency", &R::frequency),
            field("Polarization", &R::polarization),
            field("Roll_off", &R::roll_off),
            field("SymbolRate", &R::symbol_rate),
            field("scrambling_sequence_index", &R::scrambling_sequence_index),
            field("input_stream_identifier", &R::input_stream_identifier),
        };
    }
    bool operator==(const DVBS2XNIPDeliveryParameters&) const = default;
};

struct CellIdType {
    std::uint16_t cell_id = 0;
    std::uint64_t centre_frequency = 0;
    std::optional<std::uint16_t> cell_id_extension;
    std::optional<std::uint64_t> transposer_frequency;

    static constexpr std::string_view record_name = "CellIdType";
    static constexpr auto fields() {
        using R = CellIdType;
        using common::record::field;
        return std::tuple{
            field("cell_id", &R::cell_id),
            field("centre_frequency", &R::centre_frequency),
            field("cell_id_extension", &R::cell_id_extension),
            field("transposer_frequency", &R::transposer_frequency),
        };
    }
    bool operator==(const CellIdType&) const = default;
};

struct LongT2SystemDeliveryDescriptor {
    SISOMISO siso_miso{};
    BandwidthDVBT2 bandwidth{};
    GuardIntervalDVBT2 guard_interval{};
    TransmissionType transmission_type{};
    bool other_frequency_flag = false;
    bool tfs_flag = false;
    CellIdType cell_id_type;  // exactly one (not a list)

    static constexpr std::string_view record_name = "LongT2SystemDeliveryDescriptor";
    static constexpr auto fields() {
        using R = LongT2SystemDeliveryDescriptor;
        using common::record::field;
        return std::tuple{
            field("SISO_MISO", &R::siso_miso),
            field("bandwidth", &R::bandwidth),
            field("guard_interval", &R::guard_interval),
            field("transmission_type", &R::transmission_type),
            field("other_frequency_flag", &R::other_frequency_flag),
            field("tfs_flag", &R::tfs_flag),
            field("cell_idType", &R::cell_id_type),
        };
    }
    bool operator==(const LongT2SystemDeliveryDescriptor&) const = default;
};

struct DVBT2NIPDeliveryParameters {
    std::uint8_t plp_id = 0;
    std::uint16_t t2_system_id = 0;
    std::optional<LongT2SystemDeliveryDescriptor> long_t2_system_delivery_descriptor;

    static constexpr std::string_view record_name = "DVBT2NIPDeliveryParameters";
    static constexpr auto fields() {
        using R = DVBT2NIPDeliveryParameters;
        using common::record::field;
        return std::tuple{
            field("plp_id", &R::plp_id),
            field("T2_system_id", &R::t2_system_id),
            field("long_T2_system_delivery_descriptor", &R::long_t2_system_delivery_descriptor),
        };
    }
    bool operator==(const DVBT2NIPDeliveryParameters&) const = default;
};

// No members: everything inside its element is skipped, and it always reads.
struct OtherDeliveryParameters {
    static constexpr std::string_view record_name = "OtherDeliveryParameters";
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const OtherDeliveryParameters&) const = default;
};

// Equality: same variant and every member equal (an absent optional equals only an absent one).
using NIPDeliveryParameters =
    std::variant<DVBS2NIPDeliveryParameters, DVBS2XNIPDeliveryParameters, DVBT2NIPDeliveryParameters, OtherDeliveryParameters>;

// The variant names: element names in XML, keys in JSON, local tags in YAML.
inline constexpr std::array<std::string_view, 4> delivery_parameters_names = {
    "DVBS2_NIPDeliveryParameters", "DVBS2X_NIPDeliveryParameters", "DVBT2_NIPDeliveryParameters", "OtherDeliveryParameters"};

inline constexpr auto delivery_parameters_choice = common::record::choice<NIPDeliveryParameters>(
    common::record::alt(delivery_parameters_names[0]), common::record::alt(delivery_parameters_names[1]),
    common::record::alt(delivery_parameters_names[2]), common::record::alt(delivery_parameters_names[3]));

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::DVBS2NIPDeliveryParameters);
RECORD_EXTERN(signalling::dvbnip::DVBS2XNIPDeliveryParameters);
RECORD_EXTERN(signalling::dvbnip::CellIdType);
RECORD_EXTERN(signalling::dvbnip::LongT2SystemDeliveryDescriptor);
RECORD_EXTERN(signalling::dvbnip::DVBT2NIPDeliveryParameters);
RECORD_EXTERN(signalling::dvbnip::OtherDeliveryParameters);
