#include "signalling/src/tva/purchase.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::Price);
TVA_INSTANTIATE_RECORD(signalling::tva::QuantityRange);
TVA_INSTANTIATE_RECORD(signalling::tva::Purchase);
TVA_INSTANTIATE_RECORD(signalling::tva::DRMDeclaration);
TVA_INSTANTIATE_RECORD(signalling::tva::PurchaseItem);
TVA_INSTANTIATE_RECORD(signalling::tva::PurchaseList);
TVA_INSTANTIATE_RECORD(signalling::tva::PurchaseInformation);
