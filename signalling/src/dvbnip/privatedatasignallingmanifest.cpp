#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"

#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::PrivateDataSession);
RECORD_INSTANTIATE(signalling::dvbnip::PrivateDataProvider);
RECORD_INSTANTIATE(signalling::dvbnip::PrivateDataSignallingManifest);

template struct signalling::DocumentRoot<signalling::dvbnip::PrivateDataSignallingManifest>;
