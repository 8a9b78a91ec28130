/*
 * Gives each place record named under RECORD_EXTERN in the header its single RECORD_INSTANTIATE,
 * in the same order.
 */
#include "signalling/src/mpeg7/place.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::GeographicPointMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::GeographicPositionMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::AdministrativeUnitMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::PostalAddressMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::PlaceMpeg7);
