/*
 * Converts batches of logs, spans and metrics to OTLP messages and sends each batch as one
 * blocking gRPC call. The make functions read the endpoint from the environment, parse it and
 * build the exporter for one signal. GrpcExporter::export_batch then runs the shared sequence: the
 * derived class fills the request, the stub sends it, and the derived class reads how many items
 * the collector rejected. The resource has to be set before the first batch, because each request
 * starts with it. Failures go to a counter shared by the whole process and to the exporter's own
 * rate-limited report.
 */
#include "common/otlp/src/exporter.hpp"

#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include "common/src/url.hpp"
#include "opentelemetry/proto/collector/logs/v1/logs_service.grpc.pb.h"
#include "opentelemetry/proto/collector/metrics/v1/metrics_service.grpc.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace common::otlp {
namespace {

namespace pb_common = opentelemetry::proto::common::v1;
namespace pb_resource = opentelemetry::proto::resource::v1;
namespace pb_logs = opentelemetry::proto::logs::v1;
namespace pb_trace = opentelemetry::proto::trace::v1;
namespace pb_metrics = opentelemetry::proto::metrics::v1;
namespace pb_collector_logs = opentelemetry::proto::collector::logs::v1;
namespace pb_collector_trace = opentelemetry::proto::collector::trace::v1;
namespace pb_collector_metrics = opentelemetry::proto::collector::metrics::v1;

// Kept outside the GrpcExporter template, where a static member would give one counter per signal.
// Atomic because exporters of different signals can run on different threads.
std::atomic<std::uint64_t> g_failures{0};

// Declared ahead because the conversions call each other: a pair holds a value, and a value can
// hold a map of pairs.
void to_proto(const AnyValue& value, pb_common::AnyValue& out);

void to_proto(const KeyValue& kv, pb_common::KeyValue& out) {
    out.set_key(kv.key);
    to_proto(kv.value, *out.mutable_value());
}

// Sets the one protobuf field that matches the type held by the variant, recursing once for each
// level of nested lists and maps.
void to_proto(const AnyValue& value, pb_common::AnyValue& out) {
    struct Visitor {
        pb_common::AnyValue& out;
        void operator()(const std::string& s) { out.set_string_value(s); }
        void operator()(std::int64_t i) { out.set_int_value(i); }
        void operator()(double d) { out.set_double_value(d); }
        void operator()(bool b) { out.set_bool_value(b); }
        void operator()(const Bytes& b) { out.set_bytes_value(std::string(b.data.begin(), b.data.end())); }
        void operator()(const AnyList& l) {
            // Taken before the loop, so an empty list still goes out as a list and not as a value
            // with nothing set. The map case below does the same.
            auto* arr = out.mutable_array_value();
            for (const auto& v : l) to_proto(v, *arr->add_values());
        }
        void operator()(const AnyMap& m) {
            auto* kvs = out.mutable_kvlist_value();
            for (const auto& [k, v] : m) to_proto(KeyValue{k, v}, *kvs->add_values());
        }
    };
    std::visit(Visitor{out}, value.v);
}

void to_proto(const Resource& resource, pb_resource::Resource& out) {
    for (const auto& kv : resource.attributes) to_proto(kv, *out.add_attributes());
}

void to_proto(const Scope& scope, pb_common::InstrumentationScope& out) {
    out.set_name(scope.name);
    out.set_version(scope.version);
}

// Protobuf bytes fields take a std::string. The explicit size keeps zero bytes inside an id, which
// a null-terminated copy would cut off.
std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// gRPC takes a system_clock deadline here, while callers count in steady time, so the time left is
// carried over: 10 s left becomes the system time now plus 10 s. A deadline already passed gives a
// time in the past, and the call then fails at once.
std::chrono::system_clock::time_point wall(Clock::time_point deadline) {
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - Clock::now());
}

// Groups items by scope: one scope entry per distinct scope, in first-seen order.
template <class Item, class ScopeEntry, class AddEntry, class AddItem>
void by_scope(const std::vector<Item>& items, AddEntry add_entry, AddItem add_item) {
    // Keyed by the address of the Scope object, not by its contents, so two equal scopes held in
    // separate objects get an entry each. The items keep their scopes alive, which keeps the
    // addresses distinct during the loop.
    std::map<const Scope*, ScopeEntry*> entries;
    for (const auto& item : items) {
        auto& entry = entries[item.scope.get()];
        // A new map slot starts as null, which marks a scope not met before. Items with scopes A,
        // B, A make two entries, A with the first and third item; the order comes from these
        // add_entry calls, not from the map. Each item needs a non-null scope.
        if (!entry) {
            entry = add_entry();
            to_proto(*item.scope, *entry->mutable_scope());
        }
        add_item(item, *entry);
    }
}

// One signal's gRPC exporter: channel, stub, the resource and the failure report.
template <class Item, class Service, class Request, class Response>
class GrpcExporter : public Exporter<Item> {
public:
    // Creating a channel does not wait for a connection, so an unreachable collector shows up as a
    // failed export and not here. The signal name is used only in the failure text.
    GrpcExporter(const Endpoint& endpoint, std::string_view signal)
        : failures_(fmt::format("OTLP {} export to {} failed", signal, endpoint.target)) {
        auto creds = endpoint.tls ? grpc::SslCredentials(grpc::SslCredentialsOptions())
                                  : grpc::InsecureChannelCredentials();
        stub_ = Service::NewStub(grpc::CreateChannel(endpoint.target, creds));
    }

    void set_resource(const Resource& resource) override { resource_ = resource; }

    // Blocks the calling thread until the collector answers or the deadline passes. The batch is
    // only read, and an empty one succeeds without a call.
    bool export_batch(std::vector<Item>& batch, Clock::time_point deadline) override {
        if (batch.empty()) return true;
        Request request;
        fill(request, batch);
        Response response;
        grpc::ClientContext context;
        context.set_deadline(wall(deadline));
        auto status = stub_->Export(&context, request, &response);
        if (!status.ok()) {
            return fail(fmt::format("{} (gRPC status {})", status.error_message(),
                                    static_cast<int>(status.error_code())));
        }
        // An OK status can still carry a partial success, so a single rejected item makes the
        // export count as failed although the others were accepted. The "this->" is needed because
        // the new variable already hides the method within its own initializer.
        if (auto rejected = this->rejected(response); rejected > 0) {
            return fail(fmt::format("the collector rejected {}: {}", rejected,
                                    response.partial_success().error_message()));
        }
        return true;
    }

protected:
    // Builds the whole request from resource_ and the batch; called once per export, on a fresh
    // request.
    virtual void fill(Request& request, const std::vector<Item>& batch) const = 0;
    virtual std::int64_t rejected(const Response& response) const = 0;

    Resource resource_;

private:
    // Counts every failure, even when the report stays silent, and returns false so that callers
    // can return its result directly. A first failure might log "OTLP logs export to
    // localhost:4317 failed: … (gRPC status 14) (1 so far)".
    bool fail(const std::string& why) {
        ++g_failures;
        failures_.add(": " + why);
        return false;
    }

    std::unique_ptr<typename Service::Stub> stub_;
    ProblemReport failures_;
};

class LogExporter final
    : public GrpcExporter<LogData, pb_collector_logs::LogsService, pb_collector_logs::ExportLogsServiceRequest,
                          pb_collector_logs::ExportLogsServiceResponse> {
public:
    using GrpcExporter::GrpcExporter;

private:
    // Puts the whole batch under one resource entry, with the records grouped by scope below it.
    void fill(pb_collector_logs::ExportLogsServiceRequest& request, const std::vector<LogData>& batch) const override {
        auto* rl = request.add_resource_logs();
        to_proto(resource_, *rl->mutable_resource());
        by_scope<LogData, pb_logs::ScopeLogs>(
            batch, [&] { return rl->add_scope_logs(); },
            [](const LogData& item, pb_logs::ScopeLogs& scope) {
                const auto& r = item.record;
                auto* out = scope.add_log_records();
                out->set_time_unix_nano(r.time_unix_nano);
                out->set_observed_time_unix_nano(r.observed_time_unix_nano);
                out->set_severity_number(static_cast<pb_logs::SeverityNumber>(r.severity_number));
                out->set_severity_text(r.severity_text);
                // A record without a body leaves the field unset, which a reader can tell apart
                // from an empty string.
                if (r.body) to_proto(*r.body, *out->mutable_body());
            });
    }
    std::int64_t rejected(const pb_collector_logs::ExportLogsServiceResponse& r) const override {
        return r.partial_success().rejected_log_records();
    }
};

class SpanExporter final
    : public GrpcExporter<SpanData, pb_collector_trace::TraceService, pb_collector_trace::ExportTraceServiceRequest,
                          pb_collector_trace::ExportTraceServiceResponse> {
public:
    using GrpcExporter::GrpcExporter;

private:
    void fill(pb_collector_trace::ExportTraceServiceRequest& request, const std::vector<SpanData>& batch) const override {
        auto* rs = request.add_resource_spans();
        to_proto(resource_, *rs->mutable_resource());
        by_scope<SpanData, pb_trace::ScopeSpans>(
            batch, [&] { return rs->add_scope_spans(); },
            [](const SpanData& s, pb_trace::ScopeSpans& scope) {
                auto* out = scope.add_spans();
                out->set_trace_id(bytes(s.context.trace_id.data(), s.context.trace_id.size()));
                out->set_span_id(bytes(s.context.span_id.data(), s.context.span_id.size()));
                out->set_trace_state(s.context.trace_state);
                // A span without a parent leaves the field empty, which marks it as a root span in
                // OTLP.
                if (s.parent_span_id) out->set_parent_span_id(bytes(s.parent_span_id->data(), s.parent_span_id->size()));
                // Low byte: the W3C trace flags; bit 8 says whether the parent is known to be
                // remote, bit 9 that it is.
                std::uint32_t flags = s.context.flags | 0x100u;
                if (s.parent_span_id && s.parent_remote) flags |= 0x200u;
                // With trace flags 0x01, a span with a remote parent is sent as 0x301; one with a
                // local parent, or none, as 0x101.
                out->set_flags(flags);
                out->set_name(s.name);
                out->set_kind(pb_trace::Span::SPAN_KIND_INTERNAL);
                out->set_start_time_unix_nano(s.start_time_unix_nano);
                out->set_end_time_unix_nano(s.end_time_unix_nano);
                for (const auto& kv : s.attributes) to_proto(kv, *out->add_attributes());
                out->set_dropped_attributes_count(s.dropped_attributes_count);
            });
    }
    std::int64_t rejected(const pb_collector_trace::ExportTraceServiceResponse& r) const override {
        return r.partial_success().rejected_spans();
    }
};

class MetricExporter final
    : public GrpcExporter<ScopeMetricsData, pb_collector_metrics::MetricsService,
                          pb_collector_metrics::ExportMetricsServiceRequest,
                          pb_collector_metrics::ExportMetricsServiceResponse> {
public:
    using GrpcExporter::GrpcExporter;

private:
    // Needs no by_scope: each batch element already holds all the metrics of one scope, as
    // gathered by the metric reader, and becomes one scope entry.
    void fill(pb_collector_metrics::ExportMetricsServiceRequest& request,
              const std::vector<ScopeMetricsData>& batch) const override {
        auto* rm = request.add_resource_metrics();
        to_proto(resource_, *rm->mutable_resource());
        for (const auto& s : batch) {
            auto* sm = rm->add_scope_metrics();
            to_proto(*s.scope, *sm->mutable_scope());
            for (const auto& m : s.metrics) {
                auto* out = sm->add_metrics();
                out->set_name(m.name);
                out->set_description(m.description);
                out->set_unit(m.unit);
                auto* sum = out->mutable_sum();
                // Cumulative fits the counters, whose totals are not reset when they are
                // collected. Sending deltas would require a reset on collection and a start time
                // that moves with it.
                sum->set_aggregation_temporality(pb_metrics::AGGREGATION_TEMPORALITY_CUMULATIVE);
                sum->set_is_monotonic(true);
                for (const auto& p : m.points) {
                    auto* dp = sum->add_data_points();
                    for (const auto& kv : p.attributes) to_proto(kv, *dp->add_attributes());
                    // Both times belong to the metric, so all its points carry the same pair.
                    dp->set_start_time_unix_nano(m.start_time_unix_nano);
                    dp->set_time_unix_nano(m.time_unix_nano);
                    dp->set_as_int(static_cast<std::int64_t>(p.value));
                }
            }
        }
    }
    std::int64_t rejected(const pb_collector_metrics::ExportMetricsServiceResponse& r) const override {
        return r.partial_success().rejected_data_points();
    }
};

// An unset variable becomes an empty text, which parse_endpoint replaces with the default. The
// environment is read again for each exporter made.
Result<Endpoint> endpoint_from_env() {
    const char* raw = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    return parse_endpoint(raw ? std::string_view(raw) : std::string_view());
}

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view text) {
    if (text.empty()) text = kDefaultEndpoint;
    auto refused = [&](std::string_view why) {
        return IoError::other(fmt::format("invalid OTLP endpoint {}: {}", debug_quote(text), why));
    };
    auto url = Url::parse(text);
    if (!url) return refused(url.message());
    Endpoint e;
    if (url->scheme() == "https") {
        e.tls = true;
    } else if (url->scheme() != "http") {
        return refused("the scheme must be http or https");
    }
    if (!url->has_host()) return refused("no host");
    // WHATWG parsing drops a port equal to the scheme's default, so an absent port covers both
    // "none written" and "default written".
    auto port = url->port().value_or(e.tls ? 443 : 80);
    // Port 0 is valid in a URL but cannot be dialled, so it is refused here instead of failing on
    // each export.
    if (port == 0) return refused("port 0");
    e.target = fmt::format("{}:{}", url->host(), port);
    return e;
}

// Only the endpoint can make this return an error; the exporter is handed over without a resource,
// which its new owner must set.
Result<std::unique_ptr<Exporter<SpanData>>> make_span_exporter() {
    auto endpoint = endpoint_from_env();
    if (!endpoint) return std::move(endpoint).error();
    return std::unique_ptr<Exporter<SpanData>>(std::make_unique<SpanExporter>(*endpoint, "spans"));
}

Result<std::unique_ptr<Exporter<ScopeMetricsData>>> make_metric_exporter() {
    auto endpoint = endpoint_from_env();
    if (!endpoint) return std::move(endpoint).error();
    return std::unique_ptr<Exporter<ScopeMetricsData>>(std::make_unique<MetricExporter>(*endpoint, "metrics"));
}

Result<std::unique_ptr<Exporter<LogData>>> make_log_exporter() {
    auto endpoint = endpoint_from_env();
    if (!endpoint) return std::move(endpoint).error();
    return std::unique_ptr<Exporter<LogData>>(std::make_unique<LogExporter>(*endpoint, "logs"));
}

// Counts exports, not items: a failed batch of 512 spans adds one.
std::uint64_t export_failures() { return g_failures.load(); }

}  // namespace common::otlp
