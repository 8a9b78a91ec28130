#include "signalling/src/dvbnip/encryption/nipcontentencryptionmanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::EncryptedContentSession);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::NIPContentEncryptedManifest);

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::NIPContentEncryptedManifest>;
