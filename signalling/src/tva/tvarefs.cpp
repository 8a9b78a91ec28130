#include "signalling/src/tva/tvarefs.hpp"

#include <fmt/format.h>

TVA_INSTANTIATE_RECORD(signalling::tva::FragmentIdentification);
TVA_INSTANTIATE_RECORD(signalling::tva::CRIDRef);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAIDRefElement);
TVA_INSTANTIATE_RECORD(signalling::tva::TVATime);
TVA_INSTANTIATE_RECORD(signalling::tva::ValidPeriod);
TVA_INSTANTIATE_RECORD(signalling::tva::TextualExpression);
TVA_INSTANTIATE_RECORD(signalling::tva::TemporalScope);
TVA_INSTANTIATE_RECORD(signalling::tva::Flag);
TVA_INSTANTIATE_RECORD(signalling::tva::Keyword);
TVA_INSTANTIATE_RECORD(signalling::tva::TVAMediaTime);

template void common::record::read_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::record::ReadCtx&, const common::xml::Node&, signalling::tva::TVAMediaRelIncrTimePoint&, bool);
template void common::record::write_json_record<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::JsonWriter&, const signalling::tva::TVAMediaRelIncrTimePoint&);

template <>
void common::record::write_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    XmlOut& o, std::string_view name, const signalling::tva::TVAMediaRelIncrTimePoint& r) {
    if (r.point.media_time_unit && r.media_time_unit)
        fail_write(fmt::format("`{}` holds two time units: one element carries `mediaTimeUnit` once", name));
    const auto& fs = fields_of<signalling::tva::TVAMediaRelIncrTimePoint>();
    o.begin_element(name);
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, true); });
    auto m = o.close_start();
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, false); });
    o.end_element(name, m);
}
