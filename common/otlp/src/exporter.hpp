// The OTLP exporters over gRPC, one per signal, each with its own channel to the collector named
// by OTEL_EXPORTER_OTLP_ENDPOINT (http: plain, https: TLS with the system's trusted roots). gRPC
// and the generated messages stay inside exporter.cpp.
//
// A failed export (collector away, deadline passed, batch rejected) is counted and reported by a
// warning at most once a minute; the batch is dropped, as the batch processor never retries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/otlp/src/batch.hpp"
#include "common/otlp/src/logs.hpp"
#include "common/otlp/src/metrics.hpp"
#include "common/otlp/src/trace.hpp"
#include "common/src/result.hpp"

namespace common::otlp {

// The collector on the local machine, at the OTLP gRPC port.
inline constexpr std::string_view kDefaultEndpoint = "http://localhost:4317";

struct Endpoint {
    std::string target;  // what gRPC dials: host:port, an IPv6 address in brackets
    bool tls = false;
};

// An absolute http or https URL with a host, read by the WHATWG rules of common/src/url.hpp; an
// absent port is the scheme's; path, query and fragment are not used. An empty text stands for
// the default endpoint.
Result<Endpoint> parse_endpoint(std::string_view text);

// Exporters to the endpoint in the environment; they fail to build only on a malformed endpoint.
Result<std::unique_ptr<Exporter<SpanData>>> make_span_exporter();
Result<std::unique_ptr<Exporter<ScopeMetricsData>>> make_metric_exporter();
Result<std::unique_ptr<Exporter<LogData>>> make_log_exporter();

// Failed exports of this process so far, over every exporter.
std::uint64_t export_failures();

}  // namespace common::otlp
