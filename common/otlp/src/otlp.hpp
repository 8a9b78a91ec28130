// The telemetry module: `init` sets up export of traces, metrics and log records over OTLP/gRPC
// to a collector, and `emit` sends log records through the logger it made. Nothing in the
// program calls `init`; until something does, `emit` drops every record without a word.
//
// Process-wide state: the installed tracer and meter providers and the text-map propagator
// (`global::`), and the two statics `GLOBAL_LOGGER_PROVIDER` and `GLOBAL_LOGGER`. At process exit
// the providers are stopped, each sending what it still holds within a few seconds.
//
// This header and the ones it includes carry no gRPC or protobuf; only this module's own
// library and its tests link them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "common/otlp/src/logs.hpp"
#include "common/otlp/src/metrics.hpp"
#include "common/otlp/src/model.hpp"
#include "common/otlp/src/propagation.hpp"
#include "common/otlp/src/trace.hpp"
#include "common/src/result.hpp"

namespace common::otlp {

// An optional value behind a read-write lock.
template <class T>
struct GlobalSlot {
    std::shared_mutex lock;
    std::optional<T> value;
};

// Made empty on first use; `init` fills them. The provider slot keeps the log pipeline alive.
GlobalSlot<LoggerProvider>& GLOBAL_LOGGER_PROVIDER();
GlobalSlot<Logger>& GLOBAL_LOGGER();

namespace global {
// Inert providers and a propagator that reads nothing until `init` installs real ones.
void set_tracer_provider(TracerProvider provider);
TracerProvider tracer_provider();
void set_meter_provider(MeterProvider provider);
MeterProvider meter_provider();
void set_text_map_propagator(std::shared_ptr<const TextMapPropagator> propagator);
std::shared_ptr<const TextMapPropagator> text_map_propagator();
}  // namespace global

// Sets up the trace, metric and log pipelines in that order, after defaulting the environment
// variables OTEL_EXPORTER_OTLP_ENDPOINT and OTEL_RESOURCE_ATTRIBUTES where missing or not UTF-8.
// An exporter that cannot be built ends it with an error of kind other; what the earlier steps
// installed stays. Call it before other threads read the environment.
Result<void> init(std::string_view service_name, std::string_view deployment_environment_name);

// The default resource with "deployment.environment.name" and "deployment.environment" set.
Resource get_resource(std::string_view deployment_environment_name);

// Sends one log record through GLOBAL_LOGGER; does nothing when it is empty. Never waits for the
// collector.
void emit(std::uint8_t severity_number, std::string_view severity_text, AnyValue body);
void emit_info(AnyValue body);   // 9, "info"
void _emit_warn(AnyValue body);  // 13, "warn"
// Writes the body's debug form to the local log at error level first, then 17, "error".
void emit_error(AnyValue body);

}  // namespace common::otlp
