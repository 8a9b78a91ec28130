#include "signalling/src/dvbnip/nipschemas.hpp"

#include "common/src/record.hpp"
#include "signalling/src/dvbi/servicelistentrypoints.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "signalling/src/dvbnip/networkinformationfile.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"
#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"
#include "signalling/src/dvbnip/serviceinformationfile.hpp"
#include "signalling/src/dvbnip/timeoffsetfile.hpp"

namespace signalling::dvbnip {

std::vector<std::pair<std::string, std::string>> nip_document_schemas() {
    common::record::SchemaSet set;
    common::record::schema_ref<NetworkInformationFile>(set);
    common::record::schema_ref<ServiceInformationFile>(set);
    common::record::schema_ref<PrivateDataSignallingManifest>(set);
    common::record::schema_ref<NIPServiceGuideManifest>(set);
    common::record::schema_ref<NIPContentGuideManifest>(set);
    common::record::schema_ref<TimeOffsetFile>(set);
    common::record::schema_ref<dvbi::ServiceListEntryPoints>(set);
    return {set.schemas().begin(), set.schemas().end()};
}

std::vector<std::pair<std::string, std::string>> mgc_schemas() {
    common::record::SchemaSet set;
    common::record::schema_ref<MulticastGatewayConfiguration>(set);
    return {set.schemas().begin(), set.schemas().end()};
}

}  // namespace signalling::dvbnip
