/*
 * Holds the instantiations for the seven purchase records that purchase.hpp declares with
 * RECORD_EXTERN, one line for each record.
 */
#include "signalling/src/tva/purchase.hpp"

RECORD_INSTANTIATE(signalling::tva::Price);
RECORD_INSTANTIATE(signalling::tva::QuantityRange);
RECORD_INSTANTIATE(signalling::tva::Purchase);
RECORD_INSTANTIATE(signalling::tva::DRMDeclaration);
RECORD_INSTANTIATE(signalling::tva::PurchaseItem);
RECORD_INSTANTIATE(signalling::tva::PurchaseList);
RECORD_INSTANTIATE(signalling::tva::PurchaseInformation);
