/*
 * Instantiates the four delivery parameter alternatives and the two records nested in the DVB-T2
 * one, matching the header's RECORD_EXTERN list.
 */
#include "signalling/src/dvbnip/nipdeliveryparameters.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::DVBS2NIPDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbnip::DVBS2XNIPDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbnip::CellIdType);
RECORD_INSTANTIATE(signalling::dvbnip::LongT2SystemDeliveryDescriptor);
RECORD_INSTANTIATE(signalling::dvbnip::DVBT2NIPDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbnip::OtherDeliveryParameters);
