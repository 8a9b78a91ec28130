/*
 * Pairs the RECORD_EXTERN lines for telephone and address records with their RECORD_INSTANTIATE.
 */
#include "signalling/src/mpeg7/electronicaddress.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::TelephoneMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ElectronicAddressMpeg7);
