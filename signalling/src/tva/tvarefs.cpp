/*
 * Instantiates the shared reference, time and term records, so that units including the header
 * link to this one copy. The media time point keeps the generic reader and JSON writer, but its
 * XML writer is specialised to refuse a repeated attribute.
 */
#include "signalling/src/tva/tvarefs.hpp"

#include <fmt/format.h>

RECORD_INSTANTIATE(signalling::tva::FragmentIdentification);
RECORD_INSTANTIATE(signalling::tva::CRIDRef);
RECORD_INSTANTIATE(signalling::tva::TVAIDRefElement);
RECORD_INSTANTIATE(signalling::tva::TVATime);
RECORD_INSTANTIATE(signalling::tva::ValidPeriod);
RECORD_INSTANTIATE(signalling::tva::TextualExpression);
RECORD_INSTANTIATE(signalling::tva::TemporalScope);
RECORD_INSTANTIATE(signalling::tva::Flag);
RECORD_INSTANTIATE(signalling::tva::Keyword);
RECORD_INSTANTIATE(signalling::tva::TVAMediaTime);

template void common::record::read_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::record::ReadCtx&, const common::xml::Node&, signalling::tva::TVAMediaRelIncrTimePoint&, bool);
template void common::record::write_json_record<signalling::tva::TVAMediaRelIncrTimePoint>(
    common::JsonWriter&, const signalling::tva::TVAMediaRelIncrTimePoint&);

template <>
void common::record::write_element<signalling::tva::TVAMediaRelIncrTimePoint>(
    XmlOut& o, std::string_view name, const signalling::tva::TVAMediaRelIncrTimePoint& r) {
    // The flattened point puts its unit in the same start tag, so at most one of the two may be
    // set; neither is fine.
    if (r.point.media_time_unit && r.media_time_unit)
        fail_write(fmt::format("`{}` holds two time units: one element carries `mediaTimeUnit` once", name));
    const auto& fs = fields_of<signalling::tva::TVAMediaRelIncrTimePoint>();
    o.begin_element(name);
    // Attributes must go out before close_start ends the start tag; the second pass writes the
    // content.
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, true); });
    auto m = o.close_start();
    for_each_field(fs, [&](const auto& f) { detail::write_field(o, f, r, false); });
    o.end_element(name, m);
}
