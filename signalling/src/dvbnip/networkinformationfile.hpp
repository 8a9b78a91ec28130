// Network Information File (NIF): the broadcast networks that carry a provider's NIP streams. For
// the actual network and any number of other networks: type, name, provider, satellite position,
// network id and, per NIP stream, its link layer, provider, carrier/link/service ids, bootstrap
// stream and delivery parameters (nipdeliveryparameters.hpp).
//
// One field table per record; the keys are the XML names, the JSON keys and the names the
// reader's messages quote. Reading follows the signalling rules (names by local part, unknown
// names skipped, lists gathered among their siblings); inside a NIPStream every element that is
// none of its own names is its delivery parameters, so an unexpected element there fails.
// Hooks: none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "common/src/result.hpp"
#include "signalling/src/customserde.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/dvbnip/datetimewrap.hpp"
#include "signalling/src/dvbnip/nipdeliveryparameters.hpp"
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/mpeg7/textual.hpp"

namespace signalling::others {
struct TuneParam;
}

namespace signalling::dvbnip {

struct BroadcastMediaStream;
using mpeg7::TextualMpeg7;

inline constexpr std::string_view nif_target = "signalling::dvbnip::networkinformationfile";

enum class NifType : std::uint8_t { PhysicalNetwork, CommercialOperator };
constexpr std::array<std::string_view, 2> enum_texts(NifType) { return {"Physical Network", "Commercial Operator"}; }

enum class NetworkType : std::uint8_t { Satellite, Terrestrial };
constexpr std::array<std::string_view, 2> enum_texts(NetworkType) { return {"Satellite", "Terrestrial"}; }

enum class WestEastFlag : std::uint8_t { West, East };
constexpr std::array<std::string_view, 2> enum_texts(WestEastFlag) { return {"West", "East"}; }

enum class LinkLayerFormat : std::uint8_t { GseLite, TS };
constexpr std::array<std::string_view, 2> enum_texts(LinkLayerFormat) { return {"GSE-Lite", "TS"}; }

enum class BootstrapStatus : std::uint8_t { Active, NotActive, Deprecated };
constexpr std::array<std::string_view, 3> enum_texts(BootstrapStatus) { return {"Active", "Not Active", "Deprecated"}; }

struct BootstrapStream {
    NifType bootstrap_type{};
    BootstrapStatus status{};

    static constexpr std::string_view record_name = "BootstrapStream";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("BootstrapType", &BootstrapStream::bootstrap_type),
            field("Status", &BootstrapStream::status),
        };
    }
    bool operator==(const BootstrapStream&) const = default;
};

struct SatellitePosition {
    double orbital_position = 0;  // degrees as written; inf and nan are read too
    WestEastFlag west_east_flag{};

    static constexpr std::string_view record_name = "SatellitePosition";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("OrbitalPosition", &SatellitePosition::orbital_position),
            field("West_East_flag", &SatellitePosition::west_east_flag),
        };
    }
    bool operator==(const SatellitePosition&) const = default;
};

struct NIPStream {
    LinkLayerFormat link_layer_format{};
    TextualMpeg7 nip_stream_provider_name;
    std::uint16_t nip_carrier_id = 0;
    std::uint16_t nip_link_id = 0;
    std::uint16_t nip_service_id = 0;
    std::optional<BootstrapStream> bootstrap_stream;
    NIPDeliveryParameters delivery_parameters;  // "$value": the element named after its variant

    static constexpr std::string_view record_name = "NIPStream";
    static constexpr auto fields() {
        using R = NIPStream;
        using common::record::field;
        return std::tuple{
            field("LinkLayerFormat", &R::link_layer_format),
            field("NIPStreamProviderName", &R::nip_stream_provider_name),
            field("NIPCarrierID", &R::nip_carrier_id),
            field("NIPLinkID", &R::nip_link_id),
            field("NIPServiceID", &R::nip_service_id),
            field("BootstrapStream", &R::bootstrap_stream),
            field("$value", &R::delivery_parameters, delivery_parameters_choice),
        };
    }
    bool operator==(const NIPStream&) const = default;
};

struct BroadcastNetwork {
    NetworkType network_type{};
    std::string network_name;
    TextualMpeg7 nip_network_provider_name;
    std::optional<SatellitePosition> satellite_position;
    std::uint16_t nip_network_id = 0;
    std::vector<NIPStream> nip_stream;

    static constexpr std::string_view record_name = "BroadcastNetwork";
    static constexpr auto fields() {
        using R = BroadcastNetwork;
        using common::record::field;
        return std::tuple{
            field("NetworkType", &R::network_type),
            field("NetworkName", &R::network_name),
            field("NIPNetworkProviderName", &R::nip_network_provider_name),
            field("SatellitePosition", &R::satellite_position),
            field("NIPNetworkID", &R::nip_network_id),
            field("NIPStream", &R::nip_stream),
        };
    }
    bool operator==(const BroadcastNetwork&) const = default;

    // The first NIP stream, in document order, with the media stream's carrier and link ids (the
    // service id takes no part); nullptr when there is none.
    const NIPStream* find_stream(const BroadcastMediaStream& stream) const;
    // The same for a tuning request by NIP stream ids. A direct tuning request is not supported:
    // each stream rejects it with a warning, and nothing is found.
    const NIPStream* find_stream_from_tune_param(const others::TuneParam& param) const;
};

struct NetworkInformationFile : DocumentRoot<NetworkInformationFile> {
    // Namespace declarations as read (an empty one stays empty); the writers put the standard
    // namespaces in place of absent ones.
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_mpeg7;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    DateTimeUtcWrap version_update;
    NifType nif_type{};
    BroadcastNetwork actual_broadcast_network;
    std::vector<BroadcastNetwork> other_broadcast_network;
    std::uint32_t schema_version = 0;  // 0 when the document has none

    static constexpr std::string_view record_name = "NetworkInformationFile";
    static constexpr auto fields() {
        using R = NetworkInformationFile;
        using common::record::field;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
            prefix_declaration("@xmlns:mpeg7", &R::xmlns_mpeg7, nip_mpeg7),
            prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, nip_xsi),
            prefix_declaration("@xmlns:ext", &R::xmlns_ext, nip_ext),
            field("VersionUpdate", &R::version_update),
            field("NIFType", &R::nif_type),
            field("ActualBroadcastNetwork", &R::actual_broadcast_network),
            field("OtherBroadcastNetwork", &R::other_broadcast_network),
            field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
        };
    }
    bool operator==(const NetworkInformationFile&) const = default;

    // parse ("Parse NIF..." logged first), write_json, to_json, to_xml: DocumentRoot.
    static constexpr std::string_view document_name = "NetworkInformationFile";
    static constexpr std::string_view root_element = "NetworkInformationFile";
    static constexpr std::string_view log_target = nif_target;
    static constexpr std::string_view read_note = "Parse NIF...";

    // The network whose id is the media stream's (the actual network first, then the other
    // networks in document order); nullptr when there is none.
    const BroadcastNetwork* find_network(const BroadcastMediaStream& stream) const;
    // The same by a tuning request's network id; a direct tuning request is not supported (a
    // warning, nothing found).
    const BroadcastNetwork* find_network_from_tune_param(const others::TuneParam& param) const;
};

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::BootstrapStream);
RECORD_EXTERN(signalling::dvbnip::SatellitePosition);
RECORD_EXTERN(signalling::dvbnip::NIPStream);
RECORD_EXTERN(signalling::dvbnip::BroadcastNetwork);
RECORD_EXTERN(signalling::dvbnip::NetworkInformationFile);
