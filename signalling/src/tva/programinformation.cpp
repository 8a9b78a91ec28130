/*
 * Instantiates the programme records and looks programmes up by identifier.
 */
#include "signalling/src/tva/programinformation.hpp"

RECORD_INSTANTIATE(signalling::tva::ProgramInformation);
RECORD_INSTANTIATE(signalling::tva::ProgramInformationTable);

namespace signalling::tva {

const ProgramInformation* ProgramInformationTable::find_program(std::string_view program_id) const {
    // Bound by reference, since `&p` must point into the table, not at a copy.
    for (const auto& p : program_information)
        if (p.program_id == program_id) return &p;
    return nullptr;
}

}  // namespace signalling::tva
