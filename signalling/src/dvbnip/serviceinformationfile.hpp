// Service Information File (SIF): for one NIP network provider, the broadcast media streams (by
// network, carrier, link and service id) with what each carries: a set of URIs and the
// interactive applications that come with it.
//
// One field table per record, keys as in the XML, JSON and the reader's messages. Hook: the URI
// set keeps each text once, in the order first seen, so the JSON and XML output is the same
// from run to run (`parse` removes the repeats the engine's list reading keeps).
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
#include "signalling/src/dvbnip/nipnamespaces.hpp"
#include "signalling/src/mpeg7/textual.hpp"

namespace signalling::dvbnip {

inline constexpr std::string_view sif_target = "signalling::dvbnip::serviceinformationfile";

// Distinct from the DVB-I enumeration of the same short name.
enum class ApplicationType : std::uint8_t { HbbTV, MHP, MHEG5, Proprietary };
constexpr std::array<std::string_view, 4> enum_texts(ApplicationType) { return {"HbbTV", "MHP", "MHEG5", "Proprietary"}; }

// One interactive application (despite the plural name).
struct InteractiveApplications {
    ApplicationType application_type{};
    std::uint64_t application_id = 0;
    std::string application_uri;

    static constexpr std::string_view record_name = "InteractiveApplications";
    static constexpr auto fields() {
        using R = InteractiveApplications;
        using common::record::field;
        return std::tuple{
            field("ApplicationType", &R::application_type),
            field("ApplicationID", &R::application_id),
            field("ApplicationURI", &R::application_uri),
        };
    }
    bool operator==(const InteractiveApplications&) const = default;
};

struct BroadcastMedia {
    std::vector<std::string> uri;  // a set: each text once, in the order first seen
    std::vector<InteractiveApplications> interactive_applications;

    static constexpr std::string_view record_name = "BroadcastMedia";
    static constexpr auto fields() {
        using common::record::field;
        return std::tuple{
            field("URI", &BroadcastMedia::uri),
            field("InteractiveApplications", &BroadcastMedia::interactive_applications),
        };
    }
    bool operator==(const BroadcastMedia&) const = default;
};

struct BroadcastMediaStream {
    std::uint16_t nip_network_id = 0;
    std::uint16_t nip_carrier_id = 0;
    std::uint16_t nip_link_id = 0;
    std::uint16_t nip_service_id = 0;
    BroadcastMedia broadcast_media;

    static constexpr std::string_view record_name = "BroadcastMediaStream";
    static constexpr auto fields() {
        using R = BroadcastMediaStream;
        using common::record::field;
        return std::tuple{
            field("NIPNetworkID", &R::nip_network_id),
            field("NIPCarrierID", &R::nip_carrier_id),
            field("NIPLinkID", &R::nip_link_id),
            field("NIPServiceID", &R::nip_service_id),
            field("BroadcastMedia", &R::broadcast_media),
        };
    }
    bool operator==(const BroadcastMediaStream&) const = default;
};

struct ServiceInformationFile : DocumentRoot<ServiceInformationFile> {
    std::optional<std::string> xmlns;
    std::optional<std::string> xmlns_mpeg7;
    std::optional<std::string> xmlns_xsi;
    std::optional<std::string> xmlns_ext;
    DateTimeUtcWrap version_update;
    mpeg7::TextualMpeg7 nip_network_provider_name;
    std::vector<BroadcastMediaStream> broadcast_media_stream;  // at least one after reading
    std::uint32_t schema_version = 0;

    static constexpr std::string_view record_name = "ServiceInformationFile";
    static constexpr auto fields() {
        using R = ServiceInformationFile;
        using common::record::field;
        return std::tuple{
            field("@xmlns", &R::xmlns).or_default(nip_xmlns_2024),
            prefix_declaration("@xmlns:mpeg7", &R::xmlns_mpeg7, nip_mpeg7),
            prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, nip_xsi),
            prefix_declaration("@xmlns:ext", &R::xmlns_ext, nip_ext),
            field("VersionUpdate", &R::version_update),
            field("NIPNetworkProviderName", &R::nip_network_provider_name),
            field("BroadcastMediaStream", &R::broadcast_media_stream).required().show_empty_list(),
            field("@ext:schemaVersion", &R::schema_version).alias("@schemaVersion").or_default(std::uint32_t{0}),
        };
    }
    bool operator==(const ServiceInformationFile&) const = default;

    // parse ("Parse SIF..." logged first; failures read "Fail to parse SIF ..."), write_json,
    // to_json, to_xml: DocumentRoot.
    static constexpr std::string_view document_name = "SIF";
    static constexpr std::string_view root_element = "ServiceInformationFile";
    static constexpr std::string_view log_target = sif_target;
    static constexpr std::string_view read_note = "Parse SIF...";
    static void after_read(ServiceInformationFile& sif);  // repeated URIs kept once

    // The media streams whose URIs hold `uri` (compared byte for byte), in document order.
    std::vector<const BroadcastMediaStream*> find(std::string_view uri) const;
};

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::InteractiveApplications);
RECORD_EXTERN(signalling::dvbnip::BroadcastMedia);
RECORD_EXTERN(signalling::dvbnip::BroadcastMediaStream);
RECORD_EXTERN(signalling::dvbnip::ServiceInformationFile);
