#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::MulticastTransportProtocol);
RECORD_INSTANTIATE(signalling::dvbnip::BitRate);
RECORD_INSTANTIATE(signalling::dvbnip::ForwardErrorCorrectionParameters);
RECORD_INSTANTIATE(signalling::dvbnip::WeightedURI);
RECORD_INSTANTIATE(signalling::dvbnip::UnicastRepairParameters);
RECORD_INSTANTIATE(signalling::dvbnip::CarouselMediaPresentationResource);
RECORD_INSTANTIATE(signalling::dvbnip::ReferencingCarouselMediaPresentationResource);
RECORD_INSTANTIATE(signalling::dvbnip::CarouselResourceLocator);
RECORD_INSTANTIATE(signalling::dvbnip::ObjectCarousel);
RECORD_INSTANTIATE(signalling::dvbnip::ReferencingObjectCarousel);
RECORD_INSTANTIATE(signalling::dvbnip::ReportingLocator);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastGatewaySessionReporting);
RECORD_INSTANTIATE(signalling::dvbnip::MacroDefinition);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastGatewayConfigurationTransportSession);
RECORD_INSTANTIATE(signalling::dvbnip::ServiceComponentIdentifier);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastTransportSession);
RECORD_INSTANTIATE(signalling::dvbnip::PresentationManifestLocator);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastSession);
RECORD_INSTANTIATE(signalling::dvbnip::MulticastGatewayConfiguration);

namespace signalling::dvbnip {

common::Result<MulticastGatewayConfiguration> MulticastGatewayConfiguration::parse(std::string_view bytes) {
    auto r = common::record::read_xml<MulticastGatewayConfiguration>(bytes);
    if (r.ok()) return r;
    std::string msg = "Fail to parse MulticastGatewayConfiguration ";
    common::utf8::append_lossy(msg, bytes);
    msg += " error :";
    msg += r.error().message;
    common::log::error(mgc_target, "{}", msg);
    return common::IoError::other(std::move(msg));
}

common::Result<MulticastGatewayConfiguration> MulticastGatewayConfiguration::parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void MulticastGatewayConfiguration::write_json(common::JsonWriter& j) const {
    common::record::write_json_record(j, *this);
}

std::string MulticastGatewayConfiguration::to_json(bool pretty) const { return common::record::to_json(*this, pretty); }

common::Result<std::string> MulticastGatewayConfiguration::to_xml(int indent) const {
    auto r = common::record::write_xml(*this, "MulticastGatewayConfiguration", indent);
    if (!r.ok()) {
        common::log::error(mgc_target, "{}", common::debug_quote(r.error().message));
        return common::IoError::other(r.error().message);
    }
    return r;
}

}  // namespace signalling::dvbnip
