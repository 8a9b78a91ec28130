// The service list document's engine instances (reader, writers, schema) live in this one unit.
#include "signalling/src/dvbi/servicelist.hpp"

#include "common/src/errors_text.hpp"
#include "signalling/src/dvbi/dvbidocument.hpp"

RECORD_INSTANTIATE(signalling::dvbi::Interval);
RECORD_INSTANTIATE(signalling::dvbi::Period);
RECORD_INSTANTIATE(signalling::dvbi::ServiceAvailability);
RECORD_INSTANTIATE(signalling::dvbi::ServiceListVideoAttributes);
RECORD_INSTANTIATE(signalling::dvbi::ContentAttributes);
RECORD_INSTANTIATE(signalling::dvbi::CASystem);
RECORD_INSTANTIATE(signalling::dvbi::DRMSystem);
RECORD_INSTANTIATE(signalling::dvbi::ContentProtection);
RECORD_INSTANTIATE(signalling::dvbi::FTAContentManagement);
RECORD_INSTANTIATE(signalling::dvbi::ServiceInstance);
RECORD_INSTANTIATE(signalling::dvbi::LCNTableEntry);
RECORD_INSTANTIATE(signalling::dvbi::LCNRange);
RECORD_INSTANTIATE(signalling::dvbi::LCNTable);
RECORD_INSTANTIATE(signalling::dvbi::LCNTableList);
RECORD_INSTANTIATE(signalling::dvbi::PostcodeRange);
RECORD_INSTANTIATE(signalling::dvbi::Coordinates);
RECORD_INSTANTIATE(signalling::dvbi::TertiaryRegion);
RECORD_INSTANTIATE(signalling::dvbi::SecondaryRegion);
RECORD_INSTANTIATE(signalling::dvbi::PrimaryRegion);
RECORD_INSTANTIATE(signalling::dvbi::CountryRegion);
RECORD_INSTANTIATE(signalling::dvbi::RegionList);
RECORD_INSTANTIATE(signalling::dvbi::ContentGuideSource);
RECORD_INSTANTIATE(signalling::dvbi::ContentGuideSourceList);
RECORD_INSTANTIATE(signalling::dvbi::ServiceProminenceEntry);
RECORD_INSTANTIATE(signalling::dvbi::ServiceProminenceList);
RECORD_INSTANTIATE(signalling::dvbi::SubscriptionPackageList);
RECORD_INSTANTIATE(signalling::dvbi::MinimumAge);
RECORD_INSTANTIATE(signalling::dvbi::ParentalRating);
RECORD_INSTANTIATE(signalling::dvbi::NVOD);
RECORD_INSTANTIATE(signalling::dvbi::LanguageList);
RECORD_INSTANTIATE(signalling::dvbi::Service);
RECORD_INSTANTIATE(signalling::dvbi::ServiceList);

namespace signalling::dvbi {

// Split at spaces (runs count as one); an empty or blank text is an empty list, not the default.
void DayListCodec::read(common::record::ReadCtx& c, const common::record::Value& v, DayList& out) const {
    using namespace common;
    record::SpaceSplitter words{c.text_of(v, "u32")};
    out.days.clear();
    out.days.reserve(words.count());
    for (std::string_view piece; words.next(piece);) {
        auto p = record::parse_int<std::uint32_t>(piece);
        if (!p.ok()) record::fail(errtext::invalid_type(errtext::unexpected_string(piece), "u32"));
        out.days.push_back(p.value);
    }
}

void DayListCodec::to_text(const DayList& v, std::string& out) const {
    bool first = true;
    for (auto d : v.days) {
        if (!first) out.push_back(' ');
        first = false;
        common::record::append_int(out, d);
    }
}

void DayListCodec::write_json(common::JsonWriter& j, const DayList& v) const {
    j.begin_array();
    for (auto d : v.days) j.value(d);
    j.end_array();
}

void DayListCodec::read_json(const common::json::Reader& r, const common::json::Value& v, DayList& out) const {
    out.days.clear();
    for (const auto& item : r.as_array(v)) out.days.push_back(r.as_int<std::uint32_t>(item.value));
}

void DayListCodec::schema(common::JsonWriter& j) const {
    j.begin_object();
    j.field("type", "array");
    j.key("items");
    common::record::int_schema<std::uint32_t>(j);
    j.end_object();
}

common::Result<ServiceList> ServiceList::parse(std::string_view bytes, ParseFailure* failure) {
    return parse_document<ServiceList>(bytes, service_list_target, failure);
}

common::Result<ServiceList> ServiceList::parse(std::span<const std::uint8_t> bytes, ParseFailure* failure) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), failure);
}

void ServiceList::write_json(common::JsonWriter& j) const { common::record::write_json_record(j, *this); }

std::string ServiceList::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> ServiceList::to_xml(int indent) const {
    if (auto empty = empty_prefix_declaration({{"dvbisd", &xmlns_dvbisd}, {"hls", &xmlns_hls}, {"tarvo", &xmlns_tarvo}}))
        return write_failure(service_list_target, *empty);
    auto x = write_document(*this, service_list_target, indent);
    // An HLS playlist reference writes its location with the "hls" prefix: undeclared, the
    // document would not read back as namespace-well-formed XML.
    if (x.ok() && !xmlns_hls && x->find("<hls:") != std::string::npos)
        return write_failure(service_list_target, "namespace prefix `hls` is used but not declared");
    // The root start tag follows the declaration directly, whatever the indent.
    constexpr std::string_view decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (x.ok() && x->size() > decl.size() && (*x)[decl.size()] == '\n') x->erase(decl.size(), 1);
    return x;
}

std::vector<std::pair<std::string, std::string>> service_list_schemas() {
    common::record::SchemaSet set;
    common::record::schema_ref<ServiceList>(set);
    return {set.schemas().begin(), set.schemas().end()};
}

}  // namespace signalling::dvbi
