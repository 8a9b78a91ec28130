#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"

#include "signalling/src/document_ops.hpp"

template struct signalling::DocumentRoot<signalling::dvbnip::NIPServiceGuideManifest>;
