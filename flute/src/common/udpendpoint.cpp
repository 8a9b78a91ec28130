/*
 * Writes an endpoint as JSON and as debug text. to_json() wraps write_json(), which can also place
 * the object inside a larger document; an absent source stays visible, as null in JSON and None in
 * the debug form.
 */
#include "flute/src/common/udpendpoint.hpp"

#include <fmt/format.h>

#include "common/src/json_writer.hpp"
#include "common/src/result.hpp"

namespace flute {

void UDPEndpoint::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("source_address");
    j.value(source_address);
    j.field("destination_group_address", destination_group_address);
    j.field("port", port);
    j.end_object();
}

std::string UDPEndpoint::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

std::string UDPEndpoint::debug() const {
    return fmt::format("UDPEndpoint {{ source_address: {}, destination_group_address: {}, port: {} }}",
                       source_address ? "Some(" + common::debug_quote(*source_address) + ")" : std::string("None"),
                       common::debug_quote(destination_group_address), port);
}

}  // namespace flute
