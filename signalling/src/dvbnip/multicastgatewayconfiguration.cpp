#include "signalling/src/dvbnip/multicastgatewayconfiguration.hpp"

#include "common/src/log.hpp"
#include "signalling/src/document.hpp"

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

common::Result<MulticastGatewayConfiguration> MulticastGatewayConfiguration::parse(std::string_view bytes, ParseFailure* failure) {
    return parse_document<MulticastGatewayConfiguration>(bytes, record_name, mgc_target, failure);
}

common::Result<MulticastGatewayConfiguration> MulticastGatewayConfiguration::parse(std::span<const std::uint8_t> bytes, ParseFailure* failure) {
    return parse(as_text(bytes), failure);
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
