#include "signalling/src/dvbnip/encryption/grouppackagemanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::GroupPackageManifest);

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::GroupPackageManifest>;
