#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"

#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::ContentProtectionAssetsSession);
RECORD_INSTANTIATE(signalling::dvbnip::ContentProtectionProvider);
RECORD_INSTANTIATE(signalling::dvbnip::ContentProtectionAssetsSignallingManifest);

template struct signalling::DocumentRoot<signalling::dvbnip::ContentProtectionAssetsSignallingManifest>;
