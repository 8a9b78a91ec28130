#include "signalling/src/dvbnip/serviceclass.hpp"

#include "common/src/log.hpp"

namespace signalling::dvbnip {

common::Result<ServiceClass> service_class_from_str(std::string_view text) {
    for (std::size_t i = 0; i < service_class_urns.size(); ++i)
        if (service_class_urns[i] == text) return static_cast<ServiceClass>(i);
    common::log::error(serviceclass_target, "\"Unknown Service Class\"");
    return common::IoError::other("Unknown Service Class");
}

}  // namespace signalling::dvbnip
