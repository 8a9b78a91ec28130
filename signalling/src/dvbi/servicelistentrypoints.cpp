// The entry points document's engine instances (reader, writers) live in this one unit.
#include "signalling/src/dvbi/servicelistentrypoints.hpp"

#include "signalling/src/dvbi/dvbidocument.hpp"

RECORD_INSTANTIATE(signalling::dvbi::OrganisationName);
RECORD_INSTANTIATE(signalling::dvbi::Organization);
RECORD_INSTANTIATE(signalling::dvbi::ProviderOffering);
RECORD_INSTANTIATE(signalling::dvbi::ServiceListEntryPoints);

namespace signalling::dvbi {

common::Result<ServiceListEntryPoints> ServiceListEntryPoints::parse(std::string_view bytes, ParseFailure* failure) {
    return parse_document<ServiceListEntryPoints>(bytes, slep_target, failure);
}

common::Result<ServiceListEntryPoints> ServiceListEntryPoints::parse(std::span<const std::uint8_t> bytes, ParseFailure* failure) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), failure);
}

void ServiceListEntryPoints::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string ServiceListEntryPoints::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> ServiceListEntryPoints::to_xml(int indent) const {
    if (auto empty = empty_prefix_declaration({{"nip", &xmlns_nip}})) return write_failure(slep_target, *empty);
    auto x = write_document(*this, slep_target, indent);
    // Offerings' genres and related material are TV-Anytime elements: their prefix must be
    // declared for the document to read back.
    if (x.ok() && !xmlns_tva && x->find("<tva:") != std::string::npos) {
        auto declared = *this;
        declared.xmlns_tva = std::string(ns_tva);
        return write_document(declared, slep_target, indent);
    }
    return x;
}

}  // namespace signalling::dvbi
