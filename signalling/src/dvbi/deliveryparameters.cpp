#include "signalling/src/dvbi/deliveryparameters.hpp"

RECORD_INSTANTIATE(signalling::dvbi::DVBTDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::Frequency);
RECORD_INSTANTIATE(signalling::dvbi::ChannelBonding);
RECORD_INSTANTIATE(signalling::dvbi::DVBSDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::DVBCDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::RTSPURL);
RECORD_INSTANTIATE(signalling::dvbi::RTSPDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::RTCPReporting);
RECORD_INSTANTIATE(signalling::dvbi::CommonCastRETType);
RECORD_INSTANTIATE(signalling::dvbi::UnicastRET);
RECORD_INSTANTIATE(signalling::dvbi::MulticastRET);
RECORD_INSTANTIATE(signalling::dvbi::RETInfo);
RECORD_INSTANTIATE(signalling::dvbi::FECLayerAddress);
RECORD_INSTANTIATE(signalling::dvbi::BasicMulticastAddressAttributes);
RECORD_INSTANTIATE(signalling::dvbi::MulticastAddressAttributes);
RECORD_INSTANTIATE(signalling::dvbi::FECAttributeGroup);
RECORD_INSTANTIATE(signalling::dvbi::MCast);
RECORD_INSTANTIATE(signalling::dvbi::MulticastTSDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::SATIPDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::CMCDReport);
RECORD_INSTANTIATE(signalling::dvbi::CMCDInitialisation);
RECORD_INSTANTIATE(signalling::dvbi::DASHDeliveryParameters);
RECORD_INSTANTIATE(signalling::dvbi::IdentifierBasedDeliveryParameters);

namespace signalling::dvbi {

void DeliveryParameterChoiceCodec::read(common::record::ReadCtx& c, const common::record::Value& v,
                                        DeliveryParameterChoice& out) const {
    using Base = decltype(delivery_detail::base_choice());
    if (!v.is_element() || common::xml::local_name(v.node->name) != "OtherDeliveryParameters") return Base::read(c, v, out);
    std::string_view name;
    for (auto* a = c.doc.attrs_begin(*v.node); a != c.doc.attrs_end(*v.node); ++a) {
        if (common::xml::local_name(a->name) == "extensionName") {
            name = a->value;
            break;
        }
    }
    std::size_t idx = 7;  // an extension of another kind: its header
    if (name == hls_extension_name) idx = 6;
    else if (name == offline_content_extension_name) idx = 8;
    read_alt(c, v, out, idx);
}

}  // namespace signalling::dvbi
