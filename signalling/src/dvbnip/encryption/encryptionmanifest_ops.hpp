// Definitions of EncryptionManifest's entry points; included only by the .cpp of each manifest,
// which instantiates them once (`template struct EncryptionManifest<D>;`).
#pragma once

#include <new>

#include "common/src/log.hpp"
#include "common/src/xml.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

namespace signalling::dvbnip::encryption {

namespace detail {
// The reader's reason and where it stood; the input never goes into either.
struct ReadFailure {
    std::string reason;
    const char* element = nullptr;
};

// Reads `bytes` into `out`; on failure fills `failure` and returns false.
template <class D>
bool read_manifest(std::string_view bytes, D& out, ReadFailure& failure) {
    namespace rec = common::record;
    namespace errtext = common::errtext;
    const rec::ReadOptions opt;
    auto doc = common::xml::parse(bytes, opt.limits);
    if (!doc.ok()) {
        failure.reason = doc.error().message;
        return false;
    }
    if (!doc->has_root()) {
        if (doc->leading_text()) {
            failure.reason = errtext::invalid_type(errtext::unexpected_string(common::xml::trim(*doc->leading_text())),
                                                   errtext::expected_struct(D::record_name));
        } else {
            failure.reason = errtext::unexpected_eof;
        }
        return false;
    }
    rec::ReadCtx c(*doc, opt);
    try {
        rec::read_element(c, doc->root(), out, false);
        return true;
    } catch (const rec::ReadError& e) {
        failure.reason = e.message;
        // Element names are views into the input: their start locates the failing element.
        failure.element = c.element ? c.element->name.data() : nullptr;
    } catch (const std::bad_alloc&) {
        failure.reason = "out of memory while reading the document";
    }
    return false;
}
}  // namespace detail

template <class D>
common::Result<D> EncryptionManifest<D>::parse(std::string_view bytes) {
    D out{};
    detail::ReadFailure failure;
    if (detail::read_manifest(bytes, out, failure)) return out;
    std::string text = manifest_failure_text(D::root_element, bytes, failure.element, failure.reason);
    common::log::error(D::log_target, "{}", common::debug_quote(text));
    return common::IoError::other(std::move(text));
}

template <class D>
common::Result<std::string> EncryptionManifest<D>::to_xml(int indent) const {
    auto x = common::record::write_xml(static_cast<const D&>(*this), D::root_element, indent);
    if (!x.ok()) {
        common::log::error(D::log_target, "{}", common::debug_quote(x.error().message));
        return x;
    }
    join_declaration_line(*x);
    return x;
}

}  // namespace signalling::dvbnip::encryption
