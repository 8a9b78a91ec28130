#include "signalling/src/dvbnip/niptransportsession.hpp"

namespace signalling::dvbnip {

NIPTransportSession NIPTransportSession::new_transport_session(const MulticastGatewayConfigurationTransportSession& ts) {
    std::optional<ServiceClass> sc;
    if (ts.service_class) {
        auto r = service_class_from_str(*ts.service_class);
        if (r.ok()) sc = *r;  // a failure was logged by the conversion
    }
    return NIPTransportSession{ts, sc};
}

NIPTransportSession NIPTransportSession::new_multicast_session(const MulticastTransportSession& ts) {
    return NIPTransportSession{ts, std::nullopt};
}

}  // namespace signalling::dvbnip
