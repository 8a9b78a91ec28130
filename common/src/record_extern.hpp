// Compiling a record's reader and writers once: they are function templates, and a document root
// would otherwise instantiate its whole model in one translation unit. A header declares its
// records with RECORD_EXTERN and its .cpp instantiates them with RECORD_INSTANTIATE, so each
// group of records compiles in its own unit.
#pragma once

#include <string_view>

#include "common/src/json_writer.hpp"
#include "common/src/record.hpp"

#define RECORD_EXTERN(R)                                                                                                 \
    extern template void common::record::read_element<R>(common::record::ReadCtx&, const common::xml::Node&, R&, bool);  \
    extern template void common::record::write_element<R>(common::record::XmlOut&, std::string_view, const R&);          \
    extern template void common::record::write_json_record<R>(common::JsonWriter&, const R&)

#define RECORD_INSTANTIATE(R)                                                                                            \
    template void common::record::read_element<R>(common::record::ReadCtx&, const common::xml::Node&, R&, bool);         \
    template void common::record::write_element<R>(common::record::XmlOut&, std::string_view, const R&);                 \
    template void common::record::write_json_record<R>(common::JsonWriter&, const R&)
