// OpenAPI 3.1 schema objects (JSON text) of the records the application shows in its REST
// responses: Oti with its FEC encoding ID and scheme records, and UDPEndpoint. Each entry is a
// record name and its schema; nested records are referenced as "#/components/schemas/Name".
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace flute {

// Oti, FECEncodingID, SchemeSpecific, ReedSolomonGF2MSchemeSpecific, RaptorQSchemeSpecific,
// RaptorSchemeSpecific.
std::vector<std::pair<std::string, std::string>> oti_openapi_schemas();
// UDPEndpoint.
std::vector<std::pair<std::string, std::string>> udp_endpoint_openapi_schemas();

}  // namespace flute
