#include "signalling/src/dvbnip/encryption/nipencryptionmanagementmanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::Group);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::Groups);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::Subscriber);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::Subscribers);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::NIPEncryptionManagementManifest);

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::NIPEncryptionManagementManifest>;
