// The default resource: "service.name" ("unknown_service" unless given), the attributes listed
// in OTEL_RESOURCE_ATTRIBUTES, and this SDK's own "telemetry.sdk.*" attributes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/otlp/src/model.hpp"

namespace common::otlp {

// OTEL_RESOURCE_ATTRIBUTES: comma-separated key=value pairs, white space around each trimmed, values
// percent-decoded. Nothing when any pair is malformed (no "=", empty key, a broken "%" escape,
// text that is not UTF-8): the whole variable is then ignored, as the standard asks.
std::optional<std::vector<KeyValue>> parse_resource_attributes(std::string_view text);

// Built from the process environment each time.
Resource default_resource();

}  // namespace common::otlp
