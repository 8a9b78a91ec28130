#include "signalling/src/dvbnip/endpointaddress.hpp"

#include "common/src/record.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::EndpointAddress);
RECORD_INSTANTIATE(signalling::dvbnip::EndpointAddressNs);

namespace signalling::dvbnip {

namespace {

// 64-bit FNV-1a over a byte sequence; each part is framed (presence byte, length) so that
// adjacent texts cannot run into each other.
struct Fnv {
    std::uint64_t h = 14695981039346656037ull;
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void u64(std::uint64_t v) { bytes(&v, sizeof v); }
    void text(std::string_view s) {
        u64(s.size());
        bytes(s.data(), s.size());
    }
};

}  // namespace

template <class N>
std::string BasicEndpointAddress<N>::debug() const requires(!N::prefixed) {
    std::string out = "EndpointAddress { network_source_address: ";
    if (network_source_address) out += "Some(" + common::debug_quote(*network_source_address) + ")";
    else out += "None";
    out += ", network_destination_group_address: ";
    out += common::debug_quote(network_destination_group_address);
    out += fmt::format(", transport_destination_port: {}, media_transport_session_identifier: ", transport_destination_port);
    if (media_transport_session_identifier) out += fmt::format("Some({})", *media_transport_session_identifier);
    else out += "None";
    out += " }";
    return out;
}

template <class N>
void BasicEndpointAddress<N>::write_json(common::JsonWriter& j) const requires(!N::prefixed) { common::record::write_json_record(j, *this); }

template <class N>
std::string BasicEndpointAddress<N>::to_json() const requires(!N::prefixed) { return common::record::to_json(*this); }

template <class N>
common::Result<BasicEndpointAddress<N>> BasicEndpointAddress<N>::from_json(std::string_view text) requires(!N::prefixed) {
    return common::record::read_json<BasicEndpointAddress>(text);
}

std::size_t EndpointAddressHash::operator()(const EndpointAddress& e) const {
    Fnv f;
    f.u64(e.network_source_address ? 1 : 0);
    if (e.network_source_address) f.text(*e.network_source_address);
    f.text(e.network_destination_group_address);
    f.u64(e.transport_destination_port);
    f.u64(e.media_transport_session_identifier ? 1 : 0);
    if (e.media_transport_session_identifier) f.u64(*e.media_transport_session_identifier);
    return static_cast<std::size_t>(f.h);
}

// The plain record's own operations, compiled here once (their definitions are not in the header).
template std::string EndpointAddress::debug() const;
template std::string EndpointAddress::to_json() const;
template void EndpointAddress::write_json(common::JsonWriter&) const;
template common::Result<EndpointAddress> EndpointAddress::from_json(std::string_view);

}  // namespace signalling::dvbnip
