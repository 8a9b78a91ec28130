// Default namespace declarations of the DVB-NIP documents: a root record keeps each declaration
// as an optional text exactly as received, and writes this default when it was absent. Declare
// the default namespace as
//     field("@xmlns", &R::xmlns).or_default(signalling::nip_xmlns_2024)
// (a present value, even an empty one, is written unchanged) and a prefix as
//     prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, signalling::nip_xsi)
// `serialize_nip_delimiter` (no default text: an empty element when absent) is
//     field("ext:NamespaceDelimiter", &R::delimiter).or_default("")
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/src/record.hpp"

namespace signalling {

// A declaration of a prefix the writers use: kept as read (the JSON view shows it so), but an
// empty one is written as `fallback`, since `xmlns:p=""` leaves the prefix undeclared and the
// output would not be namespace-well-formed.
struct PrefixDeclCodec : common::record::TextCodec {
    std::string_view fallback;
    void to_text(const std::string& v, std::string& out) const { out.append(v.empty() ? fallback : std::string_view(v)); }
};
// The field of such a declaration, written as `fallback` when absent too.
template <class R>
constexpr auto prefix_declaration(std::string_view key, std::optional<std::string> R::*member, std::string_view fallback) {
    return common::record::field(key, member, PrefixDeclCodec{{}, fallback}).or_default(fallback);
}

inline constexpr std::string_view nip_xmlns_2024 = "urn:dvb:metadata:nativeip:2024";            // serialize_nip_xmlns_2024
inline constexpr std::string_view nip_xsi = "http://www.w3.org/2001/XMLSchema-instance";        // serialize_nip_xsi
inline constexpr std::string_view nip_ext = "urn:dvb:metadata:Extensibility:2024";              // serialize_nip_ext
inline constexpr std::string_view nip_ecg25 = "urn:dvb:metadata:nativeip:extensions:contentguide:2025";  // serialize_nip_ecg25
inline constexpr std::string_view nip_mpeg7 = "urn:tva:metadata:2008";                          // serialize_nip_mpeg7

}  // namespace signalling
