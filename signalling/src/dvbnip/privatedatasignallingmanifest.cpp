#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"

#include "signalling/src/document_ops.hpp"

template struct signalling::DocumentRoot<signalling::dvbnip::PrivateDataSignallingManifest>;
