#include "signalling/src/dvbi/deliveryparameters.hpp"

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
