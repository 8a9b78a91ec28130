#include "signalling/src/dvbnip/encryption/subscriptionpackagemanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::Validity);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::SubscriptionPackageManifest);

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::SubscriptionPackageManifest>;
