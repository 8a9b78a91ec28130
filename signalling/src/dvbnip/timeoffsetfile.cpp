#include "signalling/src/dvbnip/timeoffsetfile.hpp"

#include "signalling/src/document_ops.hpp"

template struct signalling::DocumentRoot<signalling::dvbnip::TimeOffsetFile>;
