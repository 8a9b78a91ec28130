#include "signalling/src/tva/agents.hpp"

TVA_INSTANTIATE_RECORD(signalling::tva::TVAPersonName);
TVA_INSTANTIATE_RECORD(signalling::tva::PersonNameFragment);
TVA_INSTANTIATE_RECORD(signalling::tva::OrganizationName);
TVA_INSTANTIATE_RECORD(signalling::tva::BiographicalInformation);
TVA_INSTANTIATE_RECORD(signalling::tva::RelatedPerson);
TVA_INSTANTIATE_RECORD(signalling::tva::RelatedOrganization);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAAgent);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAPlace);
TVA_INSTANTIATE_RECORD(signalling::tva::DepictedCoordinates);
TVA_INSTANTIATE_RECORD(signalling::tva::CreationCoordinates);
