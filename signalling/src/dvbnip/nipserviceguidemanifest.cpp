#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"

#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::ServiceGuideSession);
RECORD_INSTANTIATE(signalling::dvbnip::ServiceGuideSchedule);
RECORD_INSTANTIATE(signalling::dvbnip::NIPServiceGuideManifest);

template struct signalling::DocumentRoot<signalling::dvbnip::NIPServiceGuideManifest>;
