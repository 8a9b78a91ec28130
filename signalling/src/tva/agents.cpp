#include "signalling/src/tva/agents.hpp"

RECORD_INSTANTIATE(signalling::tva::TVAPersonName);
RECORD_INSTANTIATE(signalling::tva::PersonNameFragment);
RECORD_INSTANTIATE(signalling::tva::OrganizationName);
RECORD_INSTANTIATE(signalling::tva::BiographicalInformation);
RECORD_INSTANTIATE(signalling::tva::RelatedPerson);
RECORD_INSTANTIATE(signalling::tva::RelatedOrganization);
RECORD_INSTANTIATE(signalling::tva::TVAAgent);
RECORD_INSTANTIATE(signalling::tva::TVAPlace);
RECORD_INSTANTIATE(signalling::tva::DepictedCoordinates);
RECORD_INSTANTIATE(signalling::tva::CreationCoordinates);
