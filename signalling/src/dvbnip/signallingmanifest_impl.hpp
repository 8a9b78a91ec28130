// The operations of the signalling manifest twins; included only by the .cpp that instantiates
// one of them, so each document's reader and writers are compiled once, in its own file.
#pragma once

#include "common/src/log.hpp"
#include "signalling/src/document.hpp"
#include "signalling/src/dvbnip/signallingmanifest.hpp"

namespace signalling::dvbnip {

template <class N>
common::Result<BasicSignallingManifest<N>> BasicSignallingManifest<N>::parse(std::string_view bytes) {
    return parse_document<BasicSignallingManifest>(bytes, N::root, N::target);
}
template <class N>
common::Result<BasicSignallingManifest<N>> BasicSignallingManifest<N>::parse(std::span<const std::uint8_t> bytes) {
    return parse(as_text(bytes));
}
template <class N>
void BasicSignallingManifest<N>::write_json(common::JsonWriter& j) const {
    common::record::write_json_record(j, *this);
}
template <class N>
std::string BasicSignallingManifest<N>::to_json(bool pretty) const {
    return common::record::to_json(*this, pretty);
}
template <class N>
common::Result<std::string> BasicSignallingManifest<N>::to_xml(int indent) const {
    return write_document(*this, N::root, indent, N::target);
}

}  // namespace signalling::dvbnip
