/*
 * Gives each record the header declares with RECORD_EXTERN its RECORD_INSTANTIATE counterpart, and
 * explicitly instantiates DocumentRoot for TimeOffsetFile.
 */
#include "signalling/src/dvbnip/timeoffsetfile.hpp"

#include "signalling/src/document_ops.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::Country);
RECORD_INSTANTIATE(signalling::dvbnip::TimeOffset);
RECORD_INSTANTIATE(signalling::dvbnip::TimeOffsetFile);

template struct signalling::DocumentRoot<signalling::dvbnip::TimeOffsetFile>;
