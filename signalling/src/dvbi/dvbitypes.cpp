#include "signalling/src/dvbi/dvbitypes.hpp"

RECORD_INSTANTIATE(signalling::dvbi::ExtendedURI);
RECORD_INSTANTIATE(signalling::dvbi::ExtendedURIDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::ExtendedURIPathDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::ExtensionBase);
RECORD_INSTANTIATE(signalling::dvbi::ExtensionBaseDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::DVBTripletDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::SRSSupportDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::AbstractDeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::AbstractIPDeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::NoAdditionalIPParametersDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::ApplicationTypeDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::ApplicationTypeListDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::DVBTDeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::DVBCDeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::DVBSDeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::DeliveryDvbiTypes);
RECORD_INSTANTIATE(signalling::dvbi::ServiceListURIDvbiTypes);
