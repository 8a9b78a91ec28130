// How a DVB-I service instance is delivered: the delivery parameter choice and its records
// (DVB-T, DVB-S with channel bonding, DVB-C, RTSP with RTCP reporting and retransmission,
// multicast TS with its multicast address, SAT>IP, DASH with CMCD reporting, identifier-based
// delivery, and the extensions carried as "OtherDeliveryParameters").
//
// Values are held as written: no frequency, rate, address or position is converted or checked
// against another. Names and enumeration texts are those of the DVB-I schema; where another
// description spells one differently ("input_stream_identifier", "64APSK-l") that spelling is
// also read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/dvbi/dvbitypes.hpp"
#include "signalling/src/dvbi/hls.hpp"
#include "signalling/src/dvbi/tarvoprivatedata.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::dvbi {

// ---------------------------------------------------------------------------------------------
// Enumerations.

enum class Polarization : std::uint8_t { Horizontal, Vertical, LeftCircular, RightCircular };
constexpr std::array<std::string_view, 4> enum_texts(Polarization) {
    return {"horizontal", "vertical", "left circular", "right circular"};
}

enum class RollOff : std::uint8_t { R035, R025, R020, R015, R010, R005 };
constexpr std::array<std::string_view, 6> enum_texts(RollOff) { return {"0.35", "0.25", "0.20", "0.15", "0.10", "0.05"}; }

enum class ModulationSystem : std::uint8_t { DVBS, DVBS2, DVBS2X };
constexpr std::array<std::string_view, 3> enum_texts(ModulationSystem) { return {"DVB-S", "DVB-S2", "DVB-S2X"}; }

enum class ModulationType : std::uint8_t { QPSK, PSK8, PSK8L, APSK16, APSK16L, APSK32, APSK32L, APSK64, APSK64L };
constexpr std::array<std::string_view, 9> enum_texts(ModulationType) {
    return {"QPSK", "8PSK", "8PSK-L", "16APSK", "16APSK-L", "32APSK", "32APSK-L", "64APSK", "64APSK-L"};
}

enum class FEC : std::uint8_t {
    R1_2, R2_3, R3_4, R5_6, R7_8, R8_9, R3_5, R4_5, R9_10, R1_4, R1_3, R2_5, R13_45,
    R9_20, R11_20, R23_36, R25_36, R13_18, R5_9, R26_45, R28_45, R7_9, R77_90, R8_15, R32_45, R11_15,
};
constexpr std::array<std::string_view, 26> enum_texts(FEC) {
    return {"1/2",   "2/3",   "3/4",   "5/6",   "7/8",   "8/9",   "3/5",   "4/5",   "9/10",  "1/4",   "1/3",   "2/5",   "13/45",
            "9/20",  "11/20", "23/36", "25/36", "13/18", "5/9",   "26/45", "28/45", "7/9",   "77/90", "8/15",  "32/45", "11/15"};
}

enum class ModcodMode : std::uint8_t { CCM, VCM };
constexpr std::array<std::string_view, 2> enum_texts(ModcodMode) { return {"ccm", "vcm"}; }

enum class Streaming : std::uint8_t { RTP, UDP };
constexpr std::array<std::string_view, 2> enum_texts(Streaming) { return {"rtp", "udp"}; }

enum class TransportProtocol : std::uint8_t { RTPAVP, UDPFEC };
constexpr std::array<std::string_view, 2> enum_texts(TransportProtocol) { return {"RTP-AVP", "UDP-FEC"}; }

// Hook: an enumeration that also reads one other spelling of a value.
template <TextEnum E>
struct EnumAliasCodec : EnumCodec<E> {
    std::string_view spelling;
    E value{};
    void read(common::record::ReadCtx& c, const common::record::Value& v, E& out) const {
        if (c.text_of(v, common::errtext::enum_expect_optional) == spelling) {
            out = value;
            return;
        }
        EnumCodec<E>::read(c, v, out);
    }
};

// ---------------------------------------------------------------------------------------------
// Terrestrial, satellite and cable.

struct DVBTDeliveryParameters {
    DVBTripletDvbiTypes dvb_triplet;
    std::optional<std::string> target_country;

    static constexpr std::string_view record_name = "DVBTDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = DVBTDeliveryParameters;
        return std::tuple{field("DVBTriplet", &R::dvb_triplet), field("TargetCountry", &R::target_country)};
    }
    bool operator==(const DVBTDeliveryParameters&) const = default;
};

// One frequency of a channel bonding.
struct Frequency {
    std::uint32_t value = 0;
    std::optional<bool> primary;

    static constexpr std::string_view record_name = "Frequency";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$value", &Frequency::value, mpeg7::content_num<std::uint32_t>), field("@primary", &Frequency::primary)};
    }
    bool operator==(const Frequency&) const = default;
};

struct ChannelBonding {
    std::vector<Frequency> frequency;

    static constexpr std::string_view record_name = "ChannelBonding";
    static constexpr auto fields() { return std::tuple{common::record::field("Frequency", &ChannelBonding::frequency).required()}; }
    bool operator==(const ChannelBonding&) const = default;
};

struct DVBSDeliveryParameters {
    DVBTripletDvbiTypes dvb_triplet;
    std::optional<double> orbital_position;
    std::optional<std::uint32_t> frequency;
    std::optional<Polarization> polarization;
    std::optional<std::uint32_t> symbol_rate;
    std::optional<RollOff> roll_off;
    std::optional<ModulationSystem> modulation_system;
    std::optional<ModulationType> modulation_type;
    std::optional<FEC> fec;
    std::optional<ModcodMode> modcod_mode;
    std::optional<std::uint8_t> input_stream_identifier;
    std::optional<ChannelBonding> channel_bonding;

    static constexpr std::string_view record_name = "DVBSDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = DVBSDeliveryParameters;
        return std::tuple{
            field("DVBTriplet", &R::dvb_triplet),
            field("OrbitalPosition", &R::orbital_position),
            field("Frequency", &R::frequency),
            field("Polarization", &R::polarization),
            field("SymbolRate", &R::symbol_rate),
            field("RollOff", &R::roll_off),
            field("ModulationSystem", &R::modulation_system),
            field("ModulationType", &R::modulation_type, EnumAliasCodec<ModulationType>{{}, "64APSK-l", ModulationType::APSK64L}),
            field("FEC", &R::fec),
            field("ModcodMode", &R::modcod_mode),
            field("InputStreamIdentifier", &R::input_stream_identifier).alias("input_stream_identifier"),
            field("ChannelBonding", &R::channel_bonding),
        };
    }
    bool operator==(const DVBSDeliveryParameters&) const = default;
};

struct DVBCDeliveryParameters {
    std::optional<DVBTripletDvbiTypes> dvb_triplet;
    std::optional<std::string> target_country;
    std::vector<std::uint16_t> network_id;

    static constexpr std::string_view record_name = "DVBCDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = DVBCDeliveryParameters;
        return std::tuple{field("DVBTriplet", &R::dvb_triplet), field("TargetCountry", &R::target_country),
                          field("NetworkID", &R::network_id)};
    }
    bool operator==(const DVBCDeliveryParameters&) const = default;
};

// ---------------------------------------------------------------------------------------------
// RTSP, RTCP reporting and retransmission.

struct RTSPURL {
    std::string value;
    std::optional<std::string> rtsp_control_url;

    static constexpr std::string_view record_name = "RTSPURL";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("$value", &RTSPURL::value, mpeg7::content_text),
                          field("@RTSPControlURL", &RTSPURL::rtsp_control_url)};
    }
    bool operator==(const RTSPURL&) const = default;
};

struct RTSPDeliveryParameters {
    DVBTripletDvbiTypes dvb_triplet;
    RTSPURL rtsp_url;
    std::optional<std::uint32_t> minimum_bit_rate;

    static constexpr std::string_view record_name = "RTSPDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = RTSPDeliveryParameters;
        return std::tuple{field("DVBTriplet", &R::dvb_triplet), field("RTSPURL", &R::rtsp_url),
                          field("MinimumBitRate", &R::minimum_bit_rate)};
    }
    bool operator==(const RTSPDeliveryParameters&) const = default;
};

struct RTCPReporting {
    std::string destination_address;
    std::optional<std::uint16_t> destination_port;
    std::optional<std::uint32_t> dvb_t_ret;
    std::optional<std::uint32_t> rtcp_bandwidth;
    std::optional<std::uint32_t> rtcp_rsize;
    std::optional<std::uint32_t> trr_int;
    std::optional<bool> dvb_disable_rtcp_rr;
    std::optional<bool> dvb_enable_byte;
    std::optional<std::uint32_t> dvb_t_wait_min;
    std::optional<std::uint32_t> dvb_t_wait_max;
    std::optional<std::string> dvb_ssrc_bitmask;  // as written, not a number
    std::optional<bool> dvb_rsi_mc_ret;
    std::optional<std::uint32_t> dvb_ssrc_upstream_client;

    static constexpr std::string_view record_name = "RTCPReporting";
    static constexpr auto fields() {
        using common::record::field;
        using R = RTCPReporting;
        return std::tuple{
            field("@DestinationAddress", &R::destination_address),
            field("@DestinationPort", &R::destination_port),
            field("@dvb-t-ret", &R::dvb_t_ret),
            field("@rtcp-bandwidth", &R::rtcp_bandwidth),
            field("@rtcp-rsize", &R::rtcp_rsize),
            field("@trr-int", &R::trr_int),
            field("@dvb-disable-rtcp-rr", &R::dvb_disable_rtcp_rr),
            field("@dvb-enable-byte", &R::dvb_enable_byte),
            field("@dvb-t-wait-min", &R::dvb_t_wait_min),
            field("@dvb-t-wait-max", &R::dvb_t_wait_max),
            field("@dvb-ssrc-bitmask", &R::dvb_ssrc_bitmask),
            field("@dvb-rsi-mc-ret", &R::dvb_rsi_mc_ret),
            field("@dvb-ssrc-upstream-client", &R::dvb_ssrc_upstream_client),
        };
    }
    bool operator==(const RTCPReporting&) const = default;
};

// The attributes unicast and multicast retransmission share: an embedded base, after the
// holder's own attributes.
struct CommonCastRETType {
    std::optional<std::uint32_t> ssrc;
    std::optional<std::uint32_t> rtp_payload_type_number;
    std::optional<bool> dvb_original_copy_ret;
    std::optional<bool> rtcp_mux;
    std::optional<std::uint32_t> destination_port;  // 32 bits here
    std::uint32_t rtx_time = 0;

    static constexpr std::string_view record_name = "CommonCastRETType";
    static constexpr auto fields() {
        using namespace common::record;
        using R = CommonCastRETType;
        return std::tuple{
            field("@ssrc", &R::ssrc, flat<std::uint32_t>),
            field("@RTPPayloadTypeNumber", &R::rtp_payload_type_number, flat<std::uint32_t>),
            field("@dvb-original-copy-ret", &R::dvb_original_copy_ret, flat<bool>),
            field("@rtcp-mux", &R::rtcp_mux, flat<bool>),
            field("@DestinationPort", &R::destination_port, flat<std::uint32_t>),
            field("@rtx-time", &R::rtx_time, flat<std::uint32_t>),
        };
    }
    bool operator==(const CommonCastRETType&) const = default;
};

struct UnicastRET {
    std::optional<std::uint32_t> trr_int;
    std::optional<std::uint32_t> destination_port_for_rtcp_reporting;
    std::optional<std::uint32_t> source_port;
    std::optional<std::string> rtsp_control_url;
    CommonCastRETType common;

    static constexpr std::string_view record_name = "UnicastRET";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UnicastRET;
        return std::tuple{
            field("@trr-int", &R::trr_int),
            field("@DestinationPort-ForRTCPReporting", &R::destination_port_for_rtcp_reporting),
            field("@SourcePort", &R::source_port),
            field("@RTSPControlURL", &R::rtsp_control_url),
            base(&R::common),
        };
    }
    bool operator==(const UnicastRET&) const = default;
};

struct MulticastRET {
    std::optional<std::string> source_address;
    std::string group_address;
    CommonCastRETType common;

    static constexpr std::string_view record_name = "MulticastRET";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MulticastRET;
        return std::tuple{field("@SourceAddress", &R::source_address), field("@GroupAddress", &R::group_address), base(&R::common)};
    }
    bool operator==(const MulticastRET&) const = default;
};

struct RETInfo {
    RTCPReporting rtcp_reporting;
    std::optional<UnicastRET> unicast_ret;
    std::optional<MulticastRET> multicast_ret;

    static constexpr std::string_view record_name = "RETInfo";
    static constexpr auto fields() {
        using common::record::field;
        using R = RETInfo;
        return std::tuple{field("RTCPReporting", &R::rtcp_reporting), field("UnicastRET", &R::unicast_ret),
                          field("MulticastRET", &R::multicast_ret)};
    }
    bool operator==(const RETInfo&) const = default;
};

struct FECLayerAddress {
    std::optional<std::string> address;
    std::optional<std::string> source;
    std::optional<std::uint16_t> port;
    std::optional<std::uint32_t> max_bitrate;
    std::optional<std::string> rtsp_control_url;
    std::optional<std::uint32_t> payload_type_number;
    std::optional<TransportProtocol> transport_protocol;

    static constexpr std::string_view record_name = "FECLayerAddress";
    static constexpr auto fields() {
        using common::record::field;
        using R = FECLayerAddress;
        return std::tuple{
            field("@Address", &R::address),
            field("@Source", &R::source),
            field("@Port", &R::port),
            field("@MaxBitrate", &R::max_bitrate),
            field("@RTSPControlURL", &R::rtsp_control_url),
            field("@PayloadTypeNumber", &R::payload_type_number),
            field("@TransportProtocol", &R::transport_protocol),
        };
    }
    bool operator==(const FECLayerAddress&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Multicast TS and SAT>IP.

// The address attributes of a multicast address (embedded bases of `MCast`).
struct BasicMulticastAddressAttributes {
    std::optional<std::string> source;
    std::string address;
    std::uint16_t port = 0;

    static constexpr std::string_view record_name = "BasicMulticastAddressAttributes";
    static constexpr auto fields() {
        using namespace common::record;
        using R = BasicMulticastAddressAttributes;
        return std::tuple{field("@Source", &R::source), field("@Address", &R::address), field("@Port", &R::port, flat<std::uint16_t>)};
    }
    bool operator==(const BasicMulticastAddressAttributes&) const = default;
};

// Its table is the key matcher of the multicast address attributes: "@Streaming" is its own,
// every other set-aside name passes on to the basic address attributes.
struct MulticastAddressAttributes {
    BasicMulticastAddressAttributes basic;
    std::optional<Streaming> streaming;

    static constexpr std::string_view record_name = "MulticastAddressAttributes";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MulticastAddressAttributes;
        return std::tuple{base(&R::basic), field("@Streaming", &R::streaming)};
    }
    bool operator==(const MulticastAddressAttributes&) const = default;
};

struct FECAttributeGroup {
    std::optional<std::uint16_t> fec_max_block_size;
    std::optional<std::uint16_t> fec_max_block_time;
    std::optional<std::string> fec_oti;

    static constexpr std::string_view record_name = "FECAttributeGroup";
    static constexpr auto fields() {
        using namespace common::record;
        using R = FECAttributeGroup;
        return std::tuple{field("@FECMaxBlockSize", &R::fec_max_block_size, flat<std::uint16_t>),
                          field("@FECMaxBlockTime", &R::fec_max_block_time, flat<std::uint16_t>), field("@FECOTI", &R::fec_oti)};
    }
    bool operator==(const FECAttributeGroup&) const = default;
};

// The multicast address of multicast TS delivery.
struct MCast {
    std::optional<FECLayerAddress> fec_base_layer;
    std::vector<FECLayerAddress> fec_enhancement_layer;
    std::optional<std::string> cname;
    std::optional<std::uint32_t> ssrc;
    std::optional<RETInfo> rtp_retransmission;
    MulticastAddressAttributes address;
    FECAttributeGroup fec;

    static constexpr std::string_view record_name = "MCast";
    static constexpr auto fields() {
        using namespace common::record;
        using R = MCast;
        return std::tuple{
            field("FECBaseLayer", &R::fec_base_layer),
            field("FECEnhancementLayer", &R::fec_enhancement_layer),
            field("CNAME", &R::cname),
            field("ssrc", &R::ssrc),
            field("RTPRetransmission", &R::rtp_retransmission),
            base(&R::address),
            base(&R::fec),
        };
    }
    bool operator==(const MCast&) const = default;
};

struct MulticastTSDeliveryParameters {
    std::optional<DVBTripletDvbiTypes> dvb_triplet;
    MCast ip_multicast_address;
    std::optional<std::uint32_t> minimum_bit_rate;

    static constexpr std::string_view record_name = "MulticastTSDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = MulticastTSDeliveryParameters;
        return std::tuple{field("DVBTriplet", &R::dvb_triplet), field("IPMulticastAddress", &R::ip_multicast_address),
                          field("MinimumBitRate", &R::minimum_bit_rate)};
    }
    bool operator==(const MulticastTSDeliveryParameters&) const = default;
};

struct SATIPDeliveryParameters {
    std::string query_parameters;  // the query string, as written

    static constexpr std::string_view record_name = "SATIPDeliveryParameters";
    static constexpr auto fields() { return std::tuple{common::record::field("QueryParameters", &SATIPDeliveryParameters::query_parameters)}; }
    bool operator==(const SATIPDeliveryParameters&) const = default;
};

// ---------------------------------------------------------------------------------------------
// DASH and identifier-based delivery.

struct CMCDReport {
    std::string reporting_mode;
    std::optional<std::string> transmission_mode;  // required by the schema, left out by published lists
    std::string reporting_method;
    std::optional<std::string> content_id;
    std::optional<std::string> enabled_keys;  // one text, not split
    std::optional<std::uint32_t> probability;

    static constexpr std::string_view record_name = "CMCDReport";
    static constexpr auto fields() {
        using common::record::field;
        using R = CMCDReport;
        return std::tuple{
            field("@reportingMode", &R::reporting_mode),
            field("@transmissionMode", &R::transmission_mode),
            field("@reportingMethod", &R::reporting_method),
            field("@contentId", &R::content_id),
            field("@enabledKeys", &R::enabled_keys),
            field("@probability", &R::probability),
        };
    }
    bool operator==(const CMCDReport&) const = default;
};

// Published lists also carry earlier forms of it (the version as "version", the report's
// settings as attributes of its own, the content identifier here): they read, keeping what this
// form names, so that a whole list is not lost for its reporting set-up.
struct CMCDInitialisation {
    std::optional<CMCDReport> report;
    std::optional<std::uint32_t> cmcd_version;
    std::optional<std::string> content_id;

    static constexpr std::string_view record_name = "CMCDInitialisation";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{field("Report", &CMCDInitialisation::report),
                          field("@CMCDversion", &CMCDInitialisation::cmcd_version).alias("@version"),
                          field("@contentId", &CMCDInitialisation::content_id)};
    }
    bool operator==(const CMCDInitialisation&) const = default;
};

struct DASHDeliveryParameters {
    ExtendedURIDvbiTypes uri_based_location;
    std::optional<std::uint32_t> minimum_bit_rate;
    std::optional<CMCDInitialisation> cmcd;
    std::vector<ExtensionBase> extension;

    static constexpr std::string_view record_name = "DASHDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = DASHDeliveryParameters;
        return std::tuple{field("UriBasedLocation", &R::uri_based_location), field("MinimumBitRate", &R::minimum_bit_rate),
                          field("CMCD", &R::cmcd), field("Extension", &R::extension)};
    }
    bool operator==(const DASHDeliveryParameters&) const = default;
};

struct IdentifierBasedDeliveryParameters {
    std::string value;
    std::optional<std::string> content_type;

    static constexpr std::string_view record_name = "IdentifierBasedDeliveryParameters";
    static constexpr auto fields() {
        using common::record::field;
        using R = IdentifierBasedDeliveryParameters;
        return std::tuple{field("$value", &R::value, mpeg7::content_text), field("@contentType", &R::content_type)};
    }
    bool operator==(const IdentifierBasedDeliveryParameters&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The choice: one delivery element, its kind told by the element's local name. The three
// "OtherDeliveryParameters" records are told apart by the extension's name.

using DeliveryParameterChoice =
    std::variant<DVBTDeliveryParameters, DVBSDeliveryParameters, DVBCDeliveryParameters, RTSPDeliveryParameters,
                 MulticastTSDeliveryParameters, DASHDeliveryParameters, M3u8RefHls, ExtensionBase, OfflineContentRef,
                 IdentifierBasedDeliveryParameters>;

namespace delivery_detail {
constexpr auto base_choice() {
    using namespace common::record;
    return choice<DeliveryParameterChoice>(
        alt("DVBTDeliveryParameters"), alt("DVBSDeliveryParameters"), alt("DVBCDeliveryParameters"),
        alt("RTSPDeliveryParameters"), alt("MulticastTSDeliveryParameters"), alt("DASHDeliveryParameters"),
        alt("OtherDeliveryParameters"), alt("OtherDeliveryParameters"), alt("OtherDeliveryParameters"),
        alt("IdentifierBasedDeliveryParameters"));
}
}  // namespace delivery_detail

// Hook: "OtherDeliveryParameters" names three records; its "extensionName" says which.
struct DeliveryParameterChoiceCodec : decltype(delivery_detail::base_choice()) {
    void read(common::record::ReadCtx& c, const common::record::Value& v, DeliveryParameterChoice& out) const;
};
inline constexpr DeliveryParameterChoiceCodec delivery_parameter_choice{delivery_detail::base_choice()};

// The element names a service instance hands to the choice.
inline constexpr std::array<std::string_view, 8> delivery_element_names = {
    "DVBTDeliveryParameters", "DVBSDeliveryParameters", "DVBCDeliveryParameters", "RTSPDeliveryParameters",
    "MulticastTSDeliveryParameters", "DASHDeliveryParameters", "OtherDeliveryParameters", "IdentifierBasedDeliveryParameters"};

}  // namespace signalling::dvbi

RECORD_EXTERN(signalling::dvbi::DVBTDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::Frequency);
RECORD_EXTERN(signalling::dvbi::ChannelBonding);
RECORD_EXTERN(signalling::dvbi::DVBSDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::DVBCDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::RTSPURL);
RECORD_EXTERN(signalling::dvbi::RTSPDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::RTCPReporting);
RECORD_EXTERN(signalling::dvbi::CommonCastRETType);
RECORD_EXTERN(signalling::dvbi::UnicastRET);
RECORD_EXTERN(signalling::dvbi::MulticastRET);
RECORD_EXTERN(signalling::dvbi::RETInfo);
RECORD_EXTERN(signalling::dvbi::FECLayerAddress);
RECORD_EXTERN(signalling::dvbi::BasicMulticastAddressAttributes);
RECORD_EXTERN(signalling::dvbi::MulticastAddressAttributes);
RECORD_EXTERN(signalling::dvbi::FECAttributeGroup);
RECORD_EXTERN(signalling::dvbi::MCast);
RECORD_EXTERN(signalling::dvbi::MulticastTSDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::SATIPDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::CMCDReport);
RECORD_EXTERN(signalling::dvbi::CMCDInitialisation);
RECORD_EXTERN(signalling::dvbi::DASHDeliveryParameters);
RECORD_EXTERN(signalling::dvbi::IdentifierBasedDeliveryParameters);
