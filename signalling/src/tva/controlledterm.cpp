/*
 * Instantiates the term, genre and synopsis records; a record declared extern in the header needs
 * its line here.
 */
#include "signalling/src/tva/controlledterm.hpp"

RECORD_INSTANTIATE(signalling::tva::TermName);
RECORD_INSTANTIATE(signalling::tva::ControlledTermTva);
RECORD_INSTANTIATE(signalling::tva::ControlledTerm);
RECORD_INSTANTIATE(signalling::tva::GenreTva);
RECORD_INSTANTIATE(signalling::tva::Genre);
RECORD_INSTANTIATE(signalling::tva::Synopsis);
