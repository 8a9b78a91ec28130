// Default namespace declarations of the DVB-NIP documents: a root record keeps each declaration
// as an optional text exactly as received, and writes this default when it was absent. Declare
// the default namespace as
//     field("@xmlns", &R::xmlns).or_default(signalling::nip_xmlns_2024)
// (a present value, even an empty one, is written unchanged) and a prefix as
//     prefix_declaration("@xmlns:xsi", &R::xmlns_xsi, signalling::nip_xsi)
// `serialize_nip_delimiter` (no default text: an empty element when absent) is
//     field("ext:NamespaceDelimiter", &R::delimiter).or_default("")
#pragma once

#include <string_view>

#include "signalling/src/customserde.hpp"

namespace signalling {

inline constexpr std::string_view nip_xmlns_2024 = "urn:dvb:metadata:nativeip:2024";            // serialize_nip_xmlns_2024
inline constexpr std::string_view nip_xsi = "http://www.w3.org/2001/XMLSchema-instance";        // serialize_nip_xsi
inline constexpr std::string_view nip_ext = "urn:dvb:metadata:Extensibility:2024";              // serialize_nip_ext
inline constexpr std::string_view nip_ecg25 = "urn:dvb:metadata:nativeip:extensions:contentguide:2025";  // serialize_nip_ecg25
inline constexpr std::string_view nip_mpeg7 = "urn:tva:metadata:2008";                          // serialize_nip_mpeg7

}  // namespace signalling
