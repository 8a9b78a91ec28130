// Definitions of DocumentRoot's operations; included only by the .cpp of each document, which
// instantiates them once (`template struct signalling::DocumentRoot<D>;`).
#pragma once

#include "common/src/log.hpp"
#include "signalling/src/document.hpp"

namespace signalling {

template <class D>
common::Result<D> DocumentRoot<D>::parse(std::string_view bytes, ParseFailure* failure) {
    if constexpr (requires { D::read_note; }) common::log::debug(D::log_target, "{}", D::read_note);
    auto r = parse_document<D>(bytes, D::document_name, D::log_target, failure);
    if constexpr (requires(D& d) { D::after_read(d); })
        if (r.ok()) D::after_read(*r);
    return r;
}

template <class D>
void DocumentRoot<D>::write_json(common::JsonWriter& j) const {
    common::record::write_json_record(j, static_cast<const D&>(*this));
}

template <class D>
std::string DocumentRoot<D>::to_json(bool pretty) const {
    return common::record::to_json(static_cast<const D&>(*this), pretty);
}

template <class D>
common::Result<std::string> DocumentRoot<D>::to_xml(int indent) const {
    return write_document(static_cast<const D&>(*this), D::root_element, indent, D::log_target);
}

}  // namespace signalling
