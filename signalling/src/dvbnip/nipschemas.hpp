// The OpenAPI component schemas of the documents that the REST API shows parsed (the DVB-NIP
// documents and the DVB-I entry points the announcement channel carries beside them): one
// schema per record (named after it, with the keys and value types of its JSON view), reached
// from the root record of each document kind.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace signalling::dvbnip {

// The file-content kind each document is shown under, and its root record.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> nip_document_kinds = {{
    {"NIF", "NetworkInformationFile"},
    {"SIF", "ServiceInformationFile"},
    {"PDS", "PrivateDataSignallingManifest"},
    {"SGM", "NIPServiceGuideManifest"},
    {"CGM", "NIPContentGuideManifest"},
    {"TOF", "TimeOffsetFile"},
    {"DVBISLEP", "ServiceListEntryPoints"},
}};

// Record name -> schema as JSON text, for every record the document kinds above reach.
std::vector<std::pair<std::string, std::string>> nip_document_schemas();

// The same for the multicast gateway configuration ("MulticastGatewayConfiguration" and every
// record it reaches, the transport sessions that the NIP tree's nodes carry among them).
std::vector<std::pair<std::string, std::string>> mgc_schemas();

}  // namespace signalling::dvbnip
