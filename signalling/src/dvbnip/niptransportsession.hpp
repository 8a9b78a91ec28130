// One FLUTE session that a gateway configuration describes, of either kind, with its service
// class: a library record of the signalling model (no JSON or XML form).
#pragma once

#include <optional>
#include <variant>

#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"
#include "signalling/src/dvbnip/serviceclass.hpp"

namespace signalling::dvbnip {

struct NIPTransportSession {
    // Index 0: a gateway configuration transport session; 1: a multicast transport session.
    std::variant<MulticastGatewayConfigurationTransportSession, MulticastTransportSession> session;
    std::optional<ServiceClass> service_class;

    // Copies the session; the service class is converted from its "@serviceClass" text (absent
    // when there is none or it names no service class, after the conversion's error log).
    static NIPTransportSession new_transport_session(const MulticastGatewayConfigurationTransportSession& ts);
    // Copies the session; the service class stays absent (the text is copied, not converted).
    static NIPTransportSession new_multicast_session(const MulticastTransportSession& ts);

    bool operator==(const NIPTransportSession&) const = default;
};

}  // namespace signalling::dvbnip
