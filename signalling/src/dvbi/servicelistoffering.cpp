#include "signalling/src/dvbi/servicelistoffering.hpp"

RECORD_INSTANTIATE(signalling::dvbi::ServiceListOfferingDvbiTypes);
