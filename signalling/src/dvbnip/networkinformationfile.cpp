/*
 * Instantiates the network information records and their document operations, and answers lookups
 * in a file already read. A caller first picks a network by its id, then asks that network for a
 * stream by carrier and link id. Media stream and tuning request lookups share the same two linear
 * searches, so both give the same match for equal ids.
 */
#include "signalling/src/dvbnip/networkinformationfile.hpp"

#include "common/src/log.hpp"
#include "signalling/src/document_ops.hpp"
#include "signalling/src/dvbnip/serviceinformationfile.hpp"
#include "signalling/src/others/tuneparam.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::BootstrapStream);
RECORD_INSTANTIATE(signalling::dvbnip::SatellitePosition);
RECORD_INSTANTIATE(signalling::dvbnip::NIPStream);
RECORD_INSTANTIATE(signalling::dvbnip::BroadcastNetwork);
RECORD_INSTANTIATE(signalling::dvbnip::NetworkInformationFile);

template struct signalling::DocumentRoot<signalling::dvbnip::NetworkInformationFile>;

namespace signalling::dvbnip {


namespace {

// The result points into nif itself, so it must not outlive nif or a change to its network list.
// An other network that repeats the actual network's id is never reached.
const BroadcastNetwork* network_by_id(const NetworkInformationFile& nif, std::uint16_t id) {
    if (nif.actual_broadcast_network.nip_network_id == id) return &nif.actual_broadcast_network;
    for (const auto& n : nif.other_broadcast_network)
        if (n.nip_network_id == id) return &n;
    return nullptr;
}

// Both ids must match: carrier 1 with link 2 does not find a stream with carrier 1 and link 3.
const NIPStream* stream_by_ids(const BroadcastNetwork& net, std::uint16_t carrier, std::uint16_t link) {
    for (const auto& s : net.nip_stream)
        if (s.nip_carrier_id == carrier && s.nip_link_id == link) return &s;
    return nullptr;
}

}  // namespace

const BroadcastNetwork* NetworkInformationFile::find_network(const BroadcastMediaStream& stream) const {
    return network_by_id(*this, stream.nip_network_id);
}

const BroadcastNetwork* NetworkInformationFile::find_network_from_tune_param(const others::TuneParam& param) const {
    if (const auto* s = std::get_if<others::TuneParamNIPStream>(&param.value)) return network_by_id(*this, s->network_id);
    common::log::warn(nif_target, "DirectTune not supported");
    return nullptr;
}

const NIPStream* BroadcastNetwork::find_stream(const BroadcastMediaStream& stream) const {
    return stream_by_ids(*this, stream.nip_carrier_id, stream.nip_link_id);
}

const NIPStream* BroadcastNetwork::find_stream_from_tune_param(const others::TuneParam& param) const {
    if (const auto* s = std::get_if<others::TuneParamNIPStream>(&param.value))
        return stream_by_ids(*this, s->nip_carrier_id, s->nip_link_id);
    // Three streams give three warnings and an empty network gives none, so a silent nullptr can
    // also follow a direct request.
    for (std::size_t i = 0; i < nip_stream.size(); ++i)  // every stream turns the request down
        common::log::warn(nif_target, "TuneParam::NIPDeliveryParameters not supported");
    return nullptr;
}

}  // namespace signalling::dvbnip
