// Twins of the gateway configuration transport session records whose child elements carry the
// prefix "ns:": the tables of multicastgatewayconfiguration.hpp over `MgcNsNames`. Nothing reads
// or writes them as documents (the plain records already read any prefix by local name); they
// exist for the API description and turn into the plain records field for field with `into()`.
#pragma once

#include "common/src/record_extern.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"
#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"

namespace signalling::dvbnip {

using MulticastTransportProtocolNs = BasicMulticastTransportProtocol<MgcNsNames>;
using BitRateNs = BasicBitRate<MgcNsNames>;
using ForwardErrorCorrectionParametersNs = BasicForwardErrorCorrectionParameters<MgcNsNames>;
using WeightedURINs = BasicWeightedURI<MgcNsNames>;
using UnicastRepairParametersNs = BasicUnicastRepairParameters<MgcNsNames>;
using ReferencingCarouselMediaPresentationResourceNs = BasicReferencingCarouselMediaPresentationResource<MgcNsNames>;
using CarouselResourceLocatorNs = BasicCarouselResourceLocator<MgcNsNames>;
using ReferencingObjectCarouselNs = BasicReferencingObjectCarousel<MgcNsNames>;
using MacroDefinitionNs = BasicMacroDefinition<MgcNsNames>;
using MulticastGatewayConfigurationTransportSessionNs = BasicMulticastGatewayConfigurationTransportSession<MgcNsNames>;

}  // namespace signalling::dvbnip

RECORD_EXTERN(signalling::dvbnip::MulticastTransportProtocolNs);
RECORD_EXTERN(signalling::dvbnip::BitRateNs);
RECORD_EXTERN(signalling::dvbnip::ForwardErrorCorrectionParametersNs);
RECORD_EXTERN(signalling::dvbnip::WeightedURINs);
RECORD_EXTERN(signalling::dvbnip::UnicastRepairParametersNs);
RECORD_EXTERN(signalling::dvbnip::ReferencingCarouselMediaPresentationResourceNs);
RECORD_EXTERN(signalling::dvbnip::CarouselResourceLocatorNs);
RECORD_EXTERN(signalling::dvbnip::ReferencingObjectCarouselNs);
RECORD_EXTERN(signalling::dvbnip::MacroDefinitionNs);
RECORD_EXTERN(signalling::dvbnip::MulticastGatewayConfigurationTransportSessionNs);
