#include "signalling/src/dvbnip/encryption/grouppackagemanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::GroupPackageManifest>;
