/*
 * Instantiates the record code for the ten "ns:" twin types, one RECORD_INSTANTIATE for each
 * RECORD_EXTERN in the header, so a twin added to or dropped from one list needs the same change
 * in the other.
 */
#include "signalling/src/dvbnip/multicastgatewayconfigurationns.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::MulticastTransportProtocolNs);
RECORD_INSTANTIATE(signalling::dvbnip::BitRateNs);
RECORD_INSTANTIATE(signalling::dvbnip::ForwardErrorCorrectionParametersNs);
RECORD_INSTANTIATE(signalling::dvbnip::WeightedURINs);
RECORD_INSTANTIATE(signalling::dvbnip::UnicastRepairParametersNs);
RECORD_INSTANTIATE(signalling::dvbnip::ReferencingCarouselMediaPresentationResourceNs);
RECORD_INSTANTIATE(signalling::dvbnip::CarouselResourceLocatorNs);
RECORD_INSTANTIATE(signalling::dvbnip::ReferencingObjectCarouselNs);
RECORD_INSTANTIATE(signalling::dvbnip::MacroDefinitionNs);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastGatewayConfigurationTransportSessionNs);
