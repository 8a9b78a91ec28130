#include "signalling/src/dvbnip/encryption/contentmessagemanifest.hpp"

#include "signalling/src/dvbnip/encryption/encryptionmanifest_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::ContentMessageManifest);

template struct signalling::dvbnip::encryption::EncryptionManifest<signalling::dvbnip::encryption::ContentMessageManifest>;
