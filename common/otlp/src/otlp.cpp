/*
 * Builds the three export pipelines from environment settings, holds them in process-wide slots
 * and passes log records to the installed logger. init completes the environment first, then
 * builds and installs traces, metrics and logs in turn, returning at the first exporter that
 * fails. Installing swaps the new value in under an exclusive lock; readers copy or use the
 * current one under a shared lock. At process exit a hook swaps the providers and the logger out,
 * after which emit finds no logger and returns.
 */
#include "common/otlp/src/otlp.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/otlp/src/exporter.hpp"
#include "common/otlp/src/resource.hpp"
#include "common/src/log.hpp"
#include "common/src/utf8.hpp"

namespace common::otlp {
namespace {

// One lock guards the three fields. The two log slots have locks of their own, and the functions
// here take them one at a time, so there is no lock order to keep.
struct Globals {
    std::shared_mutex lock;
    TracerProvider tracer_provider;
    MeterProvider meter_provider;
    std::shared_ptr<const TextMapPropagator> propagator = std::make_shared<NoopPropagator>();
};

// Never destroyed: a thread may still emit while the process ends. The exit hook empties them.
Globals& globals() {
    static auto* g = new Globals();
    return *g;
}

// Stops every pipeline at process exit, after one last export of what they hold. Registered by
// `init` after the exporters exist, so it runs before gRPC's own teardown.
void shutdown_at_exit() {
    // These start empty or inert, so each swap below leaves that state in the slot and brings the
    // live value here. Destruction then happens with the locks released, and a thread that calls
    // emit meanwhile does not wait for the final export.
    std::optional<Logger> logger;
    std::optional<LoggerProvider> logger_provider;
    TracerProvider tracer_provider;
    MeterProvider meter_provider;
    {
        std::unique_lock lock(GLOBAL_LOGGER().lock);
        logger.swap(GLOBAL_LOGGER().value);
    }
    {
        std::unique_lock lock(GLOBAL_LOGGER_PROVIDER().lock);
        logger_provider.swap(GLOBAL_LOGGER_PROVIDER().value);
    }
    {
        std::unique_lock lock(globals().lock);
        std::swap(tracer_provider, globals().tracer_provider);
        std::swap(meter_provider, globals().meter_provider);
    }
    // The released pipelines stop here, as the locals go.
}

bool valid_env(const char* name) {
    const char* v = std::getenv(name);
    return v && utf8::is_valid(v);
}

// A resource attribute value as OTEL_RESOURCE_ATTRIBUTES carries it: percent-encoded where the
// list's own separators, "%" or anything but printable ASCII would otherwise be misread.
std::string encode_attribute_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: where char is signed, a byte from 0x80 up would be negative, and
    // its shift would not give an index from 0 to 15. The value "a b,c" becomes "a%20b%2Cc".
    for (unsigned char c : value) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\' || c == '%' || c == '=') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

IoError exporter_failed(IoError error) {
    // The message is logged before it is moved into the returned error; the other way round the
    // log would show a moved-from string.
    log::error(kLogTarget, "{}", debug_quote(error.message));
    return IoError::other(std::move(error.message));
}

}  // namespace

GlobalSlot<LoggerProvider>& GLOBAL_LOGGER_PROVIDER() {
    static auto* slot = new GlobalSlot<LoggerProvider>();
    return *slot;
}

GlobalSlot<Logger>& GLOBAL_LOGGER() {
    static auto* slot = new GlobalSlot<Logger>();
    return *slot;
}

namespace global {

void set_tracer_provider(TracerProvider provider) {
    {
        std::unique_lock lock(globals().lock);
        std::swap(provider, globals().tracer_provider);
    }
    // The replaced provider is released here, outside the lock.
}

TracerProvider tracer_provider() {
    // The copy shares its state with the installed provider, so that state stays alive for the
    // caller even after a replacement.
    std::shared_lock lock(globals().lock);
    return globals().tracer_provider;
}

void set_meter_provider(MeterProvider provider) {
    {
        std::unique_lock lock(globals().lock);
        std::swap(provider, globals().meter_provider);
    }
}

MeterProvider meter_provider() {
    std::shared_lock lock(globals().lock);
    return globals().meter_provider;
}

void set_text_map_propagator(std::shared_ptr<const TextMapPropagator> propagator) {
    // Null becomes a no-op propagator here, so callers of text_map_propagator need no null check.
    if (!propagator) propagator = std::make_shared<NoopPropagator>();
    std::unique_lock lock(globals().lock);
    std::swap(propagator, globals().propagator);
}

std::shared_ptr<const TextMapPropagator> text_map_propagator() {
    std::shared_lock lock(globals().lock);
    return globals().propagator;
}

}  // namespace global

Resource get_resource(std::string_view deployment_environment_name) {
    // The two environment keys are set last, so they replace values for the same keys taken from
    // OTEL_RESOURCE_ATTRIBUTES.
    auto r = default_resource();
    r.set("deployment.environment.name", deployment_environment_name);
    r.set("deployment.environment", deployment_environment_name);
    return r;
}

Result<void> init(std::string_view service_name, std::string_view deployment_environment_name) {
    if (!valid_env("OTEL_EXPORTER_OTLP_ENDPOINT")) {
        log::info(kLogTarget, "Set OTEL_EXPORTER_OTLP_ENDPOINT to default");
        ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", std::string(kDefaultEndpoint).c_str(), 1);
    }
    // This must come before the first get_resource, which reads the variable back and decodes it.
    // service_name is used only here, so a variable that is already valid UTF-8 takes precedence
    // over the argument.
    if (!valid_env("OTEL_RESOURCE_ATTRIBUTES")) {
        log::info(kLogTarget, "Set OTEL_RESOURCE_ATTRIBUTES to default");
        ::setenv("OTEL_RESOURCE_ATTRIBUTES", ("service.name=" + encode_attribute_value(service_name)).c_str(), 1);
    }
    const auto timeout = env_millis("OTEL_EXPORTER_OTLP_TIMEOUT", std::chrono::milliseconds(10000));

    auto span_exporter = make_span_exporter();
    if (!span_exporter) return exporter_failed(std::move(span_exporter).error());
    global::set_tracer_provider(TracerProvider(get_resource(deployment_environment_name),
                                               std::move(*span_exporter),
                                               batch_config_from_env("OTEL_BSP", std::chrono::milliseconds(5000))));
    global::set_text_map_propagator(std::make_shared<TraceContextPropagator>());

    auto metric_exporter = make_metric_exporter();
    if (!metric_exporter) return exporter_failed(std::move(metric_exporter).error());
    global::set_meter_provider(MeterProvider(get_resource(deployment_environment_name), std::move(*metric_exporter),
                                             env_millis("OTEL_METRIC_EXPORT_INTERVAL", std::chrono::milliseconds(60000)),
                                             timeout));

    auto log_exporter = make_log_exporter();
    if (!log_exporter) return exporter_failed(std::move(log_exporter).error());
    std::optional<LoggerProvider> provider(std::in_place, get_resource(deployment_environment_name),
                                           std::move(*log_exporter),
                                           batch_config_from_env("OTEL_BLRP", std::chrono::milliseconds(1000)));
    std::optional<Logger> logger = provider->logger(Scope{"velmora", {}, {}});

    static std::once_flag exit_hook;
    // Repeated calls of init replace the pipelines but register the hook once; it looks at the
    // slots when it runs, so it stops whichever pipelines are installed then.
    std::call_once(exit_hook, [] { std::atexit(shutdown_at_exit); });

    {
        std::unique_lock lock(GLOBAL_LOGGER_PROVIDER().lock);
        provider.swap(GLOBAL_LOGGER_PROVIDER().value);
    }
    {
        std::unique_lock lock(GLOBAL_LOGGER().lock);
        logger.swap(GLOBAL_LOGGER().value);
    }
    // `provider` and `logger` now hold the replaced values, released as they go.
    return ok();
}

void emit(std::uint8_t severity_number, std::string_view severity_text, AnyValue body) {
    // The shared lock is held through the hand-over, so the logger cannot be swapped out in
    // mid-call, while several threads can still emit at once.
    std::shared_lock lock(GLOBAL_LOGGER().lock);
    const auto& logger = GLOBAL_LOGGER().value;
    if (!logger) return;
    auto record = logger->create_log_record();
    record.severity_number = severity_number;
    record.severity_text = std::string(severity_text);
    record.body = std::move(body);
    logger->emit(std::move(record));
}

void emit_info(AnyValue body) { emit(9, "info", std::move(body)); }

void _emit_warn(AnyValue body) { emit(13, "warn", std::move(body)); }

void emit_error(AnyValue body) {
    // The debug text must be taken before the body is moved away. This line is written even when
    // no logger is installed.
    log::error(kLogTarget, "{}", body.debug());
    emit(17, "error", std::move(body));
}

}  // namespace common::otlp
