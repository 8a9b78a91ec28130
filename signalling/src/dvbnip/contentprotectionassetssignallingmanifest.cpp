#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"

#include "signalling/src/document_ops.hpp"

template struct signalling::DocumentRoot<signalling::dvbnip::ContentProtectionAssetsSignallingManifest>;
