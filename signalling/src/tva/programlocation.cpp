#include "signalling/src/tva/programlocation.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::ProgramLocationTable);
