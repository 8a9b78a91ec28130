// Compiling the TV-Anytime document records once: the engine's reader and writer of a record
// are function templates, and the document root would otherwise instantiate the whole model in
// one translation unit. A table header declares its records with TVA_EXTERN_RECORD and its .cpp
// instantiates them with TVA_INSTANTIATE_RECORD, so each table compiles in its own unit.
#pragma once

#include <string_view>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"

#define TVA_EXTERN_RECORD(R)                                                                                         \
    extern template void common::record::read_element<R>(common::record::ReadCtx&, const common::xml::Node&, R&, bool); \
    extern template void common::record::write_element<R>(common::record::XmlOut&, std::string_view, const R&);      \
    extern template void common::record::write_json_record<R>(common::JsonWriter&, const R&)

#define TVA_INSTANTIATE_RECORD(R)                                                                             \
    template void common::record::read_element<R>(common::record::ReadCtx&, const common::xml::Node&, R&, bool); \
    template void common::record::write_element<R>(common::record::XmlOut&, std::string_view, const R&);      \
    template void common::record::write_json_record<R>(common::JsonWriter&, const R&)
