#include "signalling/src/dvbi/tarvoprivatedata.hpp"

RECORD_INSTANTIATE(signalling::dvbi::OfflineContentRef);
