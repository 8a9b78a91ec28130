// `init`, `emit` and the exporters end to end. Each case changes process-wide state (the
// environment, the installed providers, the two statics), so it runs in a fresh run of this test
// binary (a death-test child) and reports through its exit code; its expectations print as usual.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/otlp/src/exporter.hpp"
#include "common/otlp/src/otlp.hpp"
#include "common/src/log.hpp"
#include "opentelemetry/proto/collector/logs/v1/logs_service.grpc.pb.h"
#include "opentelemetry/proto/collector/metrics/v1/metrics_service.grpc.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.grpc.pb.h"

namespace {

using namespace common::otlp;
using namespace std::chrono_literals;
using common::log::Level;
namespace pb = opentelemetry::proto;

// Runs `body` in a new run of this binary (a "threadsafe" death-test child, not a fork of a
// process with threads); the child's failed expectations come back on its standard error.
void in_fresh_process(void (*body)()) {
    // Has to be set before EXPECT_EXIT, which looks at the style when it starts the child. The
    // child then runs this test again from the start of the program up to the statement below, so
    // nothing an earlier test installed is present in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs only in the child and must leave through std::exit, since a death-test
    // statement that returns counts as a failure. The parent checks just the exit code: the empty
    // pattern matches whatever the child printed. An ASSERT_* that fails in `body` returns from
    // `body` alone, so the report below is still written.
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            bool failed = false;
            for (int i = 0; i < results.size(); ++i) {
                // The reporter's scope has ended, so failures are no longer collected into the
                // list while it is read. Intercepted failures were not printed by the framework,
                // which is why each one is written out here. The file name is null when a failure
                // has no known place.
                const auto& r = results.GetTestPartResult(i);
                if (!r.failed()) continue;
                failed = true;
                std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
            }
            std::fflush(stdout);
            std::exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Generous: the machine is shared; a passing test waits only as long as it must.
constexpr auto kDeadline = 60s;

// Each body calls this first, before it sets variables of its own. Values inherited from the shell
// that runs the tests would otherwise decide the endpoint, the resource or the export intervals.
void clear_environment() {
    for (const char* name : {"OTEL_EXPORTER_OTLP_ENDPOINT", "OTEL_RESOURCE_ATTRIBUTES", "OTEL_EXPORTER_OTLP_TIMEOUT",
                             "OTEL_BLRP_SCHEDULE_DELAY", "OTEL_BSP_SCHEDULE_DELAY", "OTEL_METRIC_EXPORT_INTERVAL",
                             "OTEL_BLRP_MAX_QUEUE_SIZE", "OTEL_BSP_MAX_QUEUE_SIZE"}) {
        ::unsetenv(name);
    }
}

// Short intervals so that what is emitted leaves at once.
void export_quickly() {
    ::setenv("OTEL_BLRP_SCHEDULE_DELAY", "20", 1);
    ::setenv("OTEL_BSP_SCHEDULE_DELAY", "20", 1);
    ::setenv("OTEL_METRIC_EXPORT_INTERVAL", "20", 1);
}

std::string text(const AnyValue* v) {
    auto* s = v ? std::get_if<std::string>(&v->v) : nullptr;
    return s ? *s : "<none>";
}

// A map makes comparisons independent of the order on the wire. A value that is not a string
// appears as "", and of two equal keys the later one wins.
std::map<std::string, std::string> attributes(const pb::resource::v1::Resource& r) {
    std::map<std::string, std::string> out;
    for (const auto& kv : r.attributes()) out[kv.key()] = kv.value().string_value();
    return out;
}

// Ids travel as raw bytes in OTLP while the tests write them as hex: "00f0" becomes the two bytes
// 0x00 and 0xF0. An odd last digit is ignored, and std::stoi throws when a pair does not begin
// with a number.
std::string bytes_of_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// What our collector received, in arrival order.
struct Received {
    // Guards the three lists. Server threads append to them while the test thread reads, and an
    // append may move the elements, so a pointer into a list holds only as long as this stays
    // locked.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<pb::logs::v1::ResourceLogs> logs;
    std::vector<pb::trace::v1::ResourceSpans> spans;
    std::vector<pb::metrics::v1::ResourceMetrics> metrics;

    // `pred` runs with `mu` held, so it may read the lists but must not lock `mu` itself. Returns
    // false when `pred` is still false after kDeadline.
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kDeadline, [&] { return pred(); });
    }
    // Runs on a gRPC server thread. One request may carry several items; all are copied under one
    // lock, so a waiting test sees a request whole or not at all. The copies are needed because
    // the request does not outlive the call.
    template <class List, class Request>
    grpc::Status take(List& list, const Request& items) {
        std::lock_guard lock(mu);
        for (const auto& item : items) list.push_back(item);
        cv.notify_all();
        return grpc::Status::OK;
    }
};

// One export service of the collector: keeps what each request carries.
template <class Service, class Request, class Response, class Item>
struct ExportService final : Service {
    using Items = const google::protobuf::RepeatedPtrField<Item>& (Request::*)() const;
    // Both references point into the collector's `Received`, which has to outlive the service.
    Received& received;
    std::vector<Item>& list;
    // The accessor that returns the request's repeated field, such as `resource_logs`. It is the
    // only thing that differs between the three services besides their types, so one template
    // serves them all.
    Items items;
    ExportService(Received& r, std::vector<Item>& l, Items i) : received(r), list(l), items(i) {}
    // Server threads may be in here for several services at once; `take` does the locking, and the
    // other members are not changed after construction.
    grpc::Status Export(grpc::ServerContext*, const Request* request, Response*) override {
        return received.take(list, (request->*items)());
    }
};
namespace clogs = pb::collector::logs::v1;
namespace ctrace = pb::collector::trace::v1;
namespace cmetrics = pb::collector::metrics::v1;
using LogsService = ExportService<clogs::LogsService::Service, clogs::ExportLogsServiceRequest,
                                  clogs::ExportLogsServiceResponse, pb::logs::v1::ResourceLogs>;
using TraceService = ExportService<ctrace::TraceService::Service, ctrace::ExportTraceServiceRequest,
                                   ctrace::ExportTraceServiceResponse, pb::trace::v1::ResourceSpans>;
using MetricsService = ExportService<cmetrics::MetricsService::Service, cmetrics::ExportMetricsServiceRequest,
                                     cmetrics::ExportMetricsServiceResponse, pb::metrics::v1::ResourceMetrics>;

// A small OTLP collector of our own: the three export services on 127.0.0.1, any free port.
struct Collector {
    // The order of members matters. The services keep references to `received`, so it comes first,
    // and the server uses the services, so it comes last and is destroyed before them.
    Received received;
    LogsService logs{received, received.logs, &clogs::ExportLogsServiceRequest::resource_logs};
    TraceService traces{received, received.spans, &ctrace::ExportTraceServiceRequest::resource_spans};
    MetricsService metrics{received, received.metrics, &cmetrics::ExportMetricsServiceRequest::resource_metrics};
    int port = 0;
    std::unique_ptr<grpc::Server> server;

    Collector() {
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free one. The number is written to `port` when
        // BuildAndStart has bound it and stays 0 if binding failed, which is what the test checks
        // before it builds the endpoint.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&logs);
        builder.RegisterService(&traces);
        builder.RegisterService(&metrics);
        server = builder.BuildAndStart();
    }
    ~Collector() {
        // The server is null if it could not start. Calls still running after five seconds are
        // cancelled, so a stuck client cannot hold up the end of the test.
        if (server) server->Shutdown(std::chrono::system_clock::now() + 5s);
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void emit_before_init() {
    clear_environment();
    common::log::Capture capture;
    emit_info("quiet");
    // Info, warn and debug each go through a different entry point here: the short form, the
    // underscored form and the general one with number and name. None of them may leave a local
    // record.
    _emit_warn(1);
    emit(5, "debug", "quiet");
    EXPECT_TRUE(capture.records().empty());
    emit_error(AnyMap{{"code", 7}, {"why", "a \"quoted\"\nline"}});
    auto records = capture.records();
    // ASSERT rather than EXPECT, as the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Error);
    EXPECT_EQ(records[0].target, "common::otlp");
    // The raw string holds a backslash followed by a quote or an n, not the characters themselves:
    // the debug form escapes both, so a body with a line break still gives a record of one line.
    EXPECT_EQ(records[0].message, R"(Map({"code": Int(7), "why": String("a \"quoted\"\nline")}))");
    EXPECT_FALSE(GLOBAL_LOGGER().value);
    EXPECT_FALSE(GLOBAL_LOGGER_PROVIDER().value);
}

TEST(OtlpInit, EmitBeforeInitSendsNothingAndOnlyErrorsLogLocally) { in_fresh_process(emit_before_init); }

void init_writes_defaults() {
    clear_environment();
    ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", "\xFF\xFE", 1);  // not UTF-8: as if missing
    common::log::Capture capture;
    // The comma, the blank and the percent sign each have a meaning or need escaping in
    // OTEL_RESOURCE_ATTRIBUTES. Written unescaped, the comma would end the pair, and " 100%" would
    // be read as a pair without "=", which makes the whole text invalid.
    ASSERT_TRUE(init("skerrow, 100%", "prod").ok());
    EXPECT_TRUE(capture.contains(Level::Info, "Set OTEL_EXPORTER_OTLP_ENDPOINT to default", "common::otlp"));
    EXPECT_TRUE(capture.contains(Level::Info, "Set OTEL_RESOURCE_ATTRIBUTES to default", "common::otlp"));
    EXPECT_STREQ(std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT"), "http://localhost:4317");
    // The name is percent-encoded so that the variable reads back as the same name.
    EXPECT_STREQ(std::getenv("OTEL_RESOURCE_ATTRIBUTES"), "service.name=skerrow%2C%20100%25");
    // Reads the variable `init` has just written: "skerrow%2C%20100%25" decodes back to "skerrow,
    // 100%".
    auto resource = get_resource("prod");
    EXPECT_EQ(text(resource.get("service.name")), "skerrow, 100%");
    EXPECT_EQ(text(resource.get("telemetry.sdk.language")), "cpp");
    EXPECT_EQ(text(resource.get("telemetry.sdk.name")), "skerrow");
    EXPECT_NE(text(resource.get("telemetry.sdk.version")), "<none>");
    ASSERT_TRUE(GLOBAL_LOGGER_PROVIDER().value);
    ASSERT_TRUE(GLOBAL_LOGGER().value);
    EXPECT_EQ(GLOBAL_LOGGER().value->scope().name, "velmora");
    EXPECT_EQ(GLOBAL_LOGGER().value->scope().version, "");
    // Compares the complete attributes, so the installed provider has to use the same resource
    // that `get_resource` builds for this environment name.
    EXPECT_EQ(GLOBAL_LOGGER_PROVIDER().value->resource().attributes, resource.attributes);
}

TEST(OtlpInit, MissingOrBrokenVariablesGetDefaults) { in_fresh_process(init_writes_defaults); }

void init_keeps_variables() {
    clear_environment();
    ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9", 1);
    ::setenv("OTEL_RESOURCE_ATTRIBUTES", "service.name=from-env,team=broadcast%20ops", 1);
    common::log::Capture capture;
    // The first argument would be the service name if the variable were missing. It must not show
    // up in the resource here.
    ASSERT_TRUE(init("ignored", "staging").ok());
    // The common beginning of both "Set ... to default" messages, so one check covers the two
    // variables.
    EXPECT_FALSE(capture.contains(Level::Info, "Set OTEL_"));
    EXPECT_STREQ(std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT"), "http://127.0.0.1:9");
    EXPECT_STREQ(std::getenv("OTEL_RESOURCE_ATTRIBUTES"), "service.name=from-env,team=broadcast%20ops");
    auto resource = get_resource("staging");
    EXPECT_EQ(text(resource.get("service.name")), "from-env");
    EXPECT_EQ(text(resource.get("team")), "broadcast ops");
    EXPECT_EQ(text(resource.get("deployment.environment.name")), "staging");
    EXPECT_EQ(text(resource.get("deployment.environment")), "staging");
    // The environment is given under two keys, the current semantic-convention name and the one it
    // replaced, for backends that know only one of them. They come last, after the attributes
    // taken from the variable.
    EXPECT_EQ(resource.attributes.end()[-2].key, "deployment.environment.name");
    EXPECT_EQ(resource.attributes.end()[-1].key, "deployment.environment");
    // A second call replaces the pipelines and the statics.
    ASSERT_TRUE(init("ignored", "production").ok());
    EXPECT_EQ(text(GLOBAL_LOGGER_PROVIDER().value->resource().get("deployment.environment")), "production");
}

TEST(OtlpInit, VariablesAlreadySetAreKeptAndTheNameArgumentUnused) { in_fresh_process(init_keeps_variables); }

void init_fails_on_bad_endpoint() {
    clear_environment();
    ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", "ftp://collector:4317", 1);
    common::log::Capture capture;
    auto r = init("svc", "prod");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    // `rfind` with position 0 tests whether the message starts with this text. What follows it,
    // the detailed reason, is left open.
    EXPECT_EQ(r.error().message.rfind("invalid OTLP endpoint \"ftp://collector:4317\"", 0), 0u) << r.error().message;
    auto records = capture.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().level, Level::Error);
    // The local record is the message in quoted debug form. As the message itself contains quotes
    // around the URL, they appear escaped in the record.
    EXPECT_EQ(records.back().message, common::debug_quote(r.error().message));
    // Nothing installed: the first pipeline failed.
    EXPECT_FALSE(global::tracer_provider().tracer({"t", {}, {}}).start("s").is_recording());
    // A propagator without fields reads and writes no headers, so a failed `init` must not have
    // replaced the initial one.
    EXPECT_TRUE(global::text_map_propagator()->fields().empty());
    EXPECT_FALSE(GLOBAL_LOGGER().value);
    EXPECT_FALSE(GLOBAL_LOGGER_PROVIDER().value);
}

TEST(OtlpInit, BadEndpointIsAnErrorAndInstallsNothing) { in_fresh_process(init_fails_on_bad_endpoint); }

void collector_receives_everything() {
    clear_environment();
    // Has to be up before `init`, because the port that goes into the endpoint is known only once
    // the server is bound.
    Collector collector;
    ASSERT_NE(collector.port, 0);
    ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", collector.endpoint().c_str(), 1);
    ::setenv("OTEL_RESOURCE_ATTRIBUTES", "service.name=skerrow-test,team=broadcast%20ops", 1);
    export_quickly();
    ASSERT_TRUE(init("ignored", "staging").ok());

    // Starts after `init`, so the capture holds none of the messages logged during set-up.
    common::log::Capture capture;
    emit_info("hello");
    _emit_warn(AnyList{1, 2.5});
    emit_error(AnyMap{{"code", 7}, {"ok", false}, {"raw", Bytes{{0, 1}}}});
    // With the pipelines installed, an error is still logged locally as well as sent. Bytes are
    // printed as numbers.
    EXPECT_TRUE(capture.contains(Level::Error, R"(Map({"code": Int(7), "ok": Boolean(false), "raw": Bytes([0, 1])}))",
                                 "common::otlp"));

    const std::string trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
    const std::string parent_id = "00f067aa0ba902b7";
    // Version 00, trace id, parent span id and flags 01, meaning sampled. With flags 00 the span
    // below would not be recorded and would never reach the collector.
    HeaderMap headers{{"traceparent", "00-" + trace_id + "-" + parent_id + "-01"}};
    auto parent = global::text_map_propagator()->extract(HeaderExtractor(headers));
    ASSERT_TRUE(parent);
    {
        // The inner block ends the span: its destructor calls `end()`, which hands it to the
        // processor. Without the block the span would stay open until the function returns, and
        // the wait below would run into its deadline.
        auto span = global::tracer_provider().tracer({"skerrow-test", {}, {}}).start("decode", parent);
        span.set_attribute("tsi", 1);
    }
    // Two adds without attributes go to one data point, so the collector should end up with 3 + 4
    // = 7.
    auto packets = global::meter_provider().meter({"skerrow-test", {}, {}}).u64_counter("packets");
    packets.add(3);
    packets.add(4);

    auto& got = collector.received;
    // This and the two lambdas below read what the server threads fill, so they must be called
    // with `got.mu` held. Each record is paired with the ResourceLogs it came in, as records may
    // be spread over several requests and each is checked against its own resource.
    auto log_records = [&] {
        std::vector<std::pair<const pb::logs::v1::ResourceLogs*, const pb::logs::v1::LogRecord*>> out;
        for (const auto& rl : got.logs)
            for (const auto& sl : rl.scope_logs())
                for (const auto& lr : sl.log_records()) out.emplace_back(&rl, &lr);
        return out;
    };
    // Null until the span has arrived; the pointer leads into `got.spans`.
    auto span = [&]() -> const pb::trace::v1::Span* {
        for (const auto& rs : got.spans)
            for (const auto& ss : rs.scope_spans())
                for (const auto& s : ss.spans())
                    if (s.name() == "decode") return &s;
        return nullptr;
    };
    // Later exports overwrite earlier ones. The sums are cumulative, so an export between the two
    // adds shows 3 and a later one 7, and adding them up would give a wrong 10. The result is -1
    // as long as no export held the counter.
    auto counter_value = [&]() -> std::int64_t {
        std::int64_t v = -1;
        for (const auto& rm : got.metrics)
            for (const auto& sm : rm.scope_metrics())
                for (const auto& m : sm.metrics())
                    if (m.name() == "packets" && m.sum().data_points_size() == 1) v = m.sum().data_points(0).as_int();
        return v;
    };
    // Asks for three or more records rather than exactly three, so that a surplus record ends the
    // wait and is reported by the size check below instead of as a timeout.
    bool arrived = got.wait([&] { return log_records().size() >= 3 && span() && counter_value() == 7; });
    // `wait` released the mutex, and metrics keep arriving every 20 ms. It is held from here to
    // the end because `records`, `s` and `metric` point into the lists. Being declared after the
    // collector, the lock is released before the server shuts down.
    std::lock_guard lock(got.mu);
    ASSERT_TRUE(arrived) << "log records " << log_records().size() << ", span " << (span() != nullptr)
                         << ", counter " << counter_value();
    auto records = log_records();
    ASSERT_EQ(records.size(), 3u);
    // The severity numbers OTLP assigns to INFO, WARN and ERROR, in the order in which the three
    // records were emitted.
    struct Expected {
        int number;
        const char* text;
    } expected[] = {{9, "info"}, {13, "warn"}, {17, "error"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].second->severity_number(), expected[i].number);
        EXPECT_EQ(records[i].second->severity_text(), expected[i].text);
        EXPECT_GT(records[i].second->observed_time_unix_nano(), 0u);
        // Compares the whole map, so an unexpected extra attribute fails as well as a missing one.
        EXPECT_EQ(attributes(records[i].first->resource()),
                  (std::map<std::string, std::string>{{"service.name", "skerrow-test"},
                                                      {"team", "broadcast ops"},
                                                      {"deployment.environment.name", "staging"},
                                                      {"deployment.environment", "staging"},
                                                      {"telemetry.sdk.language", "cpp"},
                                                      {"telemetry.sdk.name", "skerrow"},
                                                      {"telemetry.sdk.version", SKERROW_VERSION_FOR_TEST}}));
        const auto& scope = records[i].first->scope_logs(0).scope();
        EXPECT_EQ(scope.name(), "velmora");
        EXPECT_EQ(scope.version(), "");
        EXPECT_EQ(scope.attributes_size(), 0);
    }
    EXPECT_EQ(records[0].second->body().string_value(), "hello");
    const auto& list = records[1].second->body().array_value();
    ASSERT_EQ(list.values_size(), 2);
    EXPECT_EQ(list.values(0).int_value(), 1);
    EXPECT_EQ(list.values(1).double_value(), 2.5);
    const auto& map = records[2].second->body().kvlist_value();
    ASSERT_EQ(map.values_size(), 3);
    EXPECT_EQ(map.values(0).key(), "code");
    EXPECT_EQ(map.values(0).value().int_value(), 7);
    EXPECT_FALSE(map.values(1).value().bool_value());
    // `bool_value()` also gives false when the field holds another kind or nothing, so the check
    // above proves little without this one.
    EXPECT_EQ(map.values(1).value().value_case(), pb::common::v1::AnyValue::kBoolValue);
    // The length is given because the first byte is zero and would end a C string at once.
    EXPECT_EQ(map.values(2).value().bytes_value(), std::string("\0\1", 2));

    // Not null: `arrived` was asserted, and spans are never removed from the list.
    const auto* s = span();
    EXPECT_EQ(s->trace_id(), bytes_of_hex(trace_id));
    EXPECT_EQ(s->parent_span_id(), bytes_of_hex(parent_id));
    EXPECT_EQ(s->span_id().size(), 8u);
    // The low byte carries the W3C trace flags, here 0x01. Bit 0x100 says that it is known whether
    // the parent is remote, and bit 0x200 that it is; together 0x301.
    EXPECT_EQ(s->flags() & 0x3FF, 0x301u);  // sampled, with a remote parent
    EXPECT_EQ(s->kind(), pb::trace::v1::Span::SPAN_KIND_INTERNAL);
    ASSERT_EQ(s->attributes_size(), 1);
    EXPECT_EQ(s->attributes(0).value().int_value(), 1);
    EXPECT_EQ(attributes(got.spans[0].resource()).at("service.name"), "skerrow-test");
    // The newest export, in which the one counter this process created is the only metric.
    const auto& metric = got.metrics.back().scope_metrics(0).metrics(0);
    EXPECT_TRUE(metric.sum().is_monotonic());
    EXPECT_EQ(metric.sum().aggregation_temporality(), pb::metrics::v1::AGGREGATION_TEMPORALITY_CUMULATIVE);
    EXPECT_EQ(attributes(got.metrics.back().resource()).at("deployment.environment"), "staging");
}

TEST(OtlpInit, OurCollectorReceivesLogsSpansAndCounters) { in_fresh_process(collector_receives_everything); }

void no_collector_never_blocks() {
    clear_environment();
    // A port bound but not listening: connections are refused, and no one else can take it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port is left at 0, so the system picks a free one; `getsockname` below tells which. The
    // socket has to stay open until the end of the test to keep that port taken.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The port is stored in network byte order. The same text is searched for in the log messages
    // below.
    const auto target = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    ::setenv("OTEL_EXPORTER_OTLP_ENDPOINT", ("http://" + target).c_str(), 1);
    export_quickly();
    ASSERT_TRUE(init("svc", "test").ok());

    common::log::Capture capture;
    for (int i = 0; i < 5000; ++i) emit_info(i);  // more than the queue holds: the rest is dropped
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Keeps emitting so that the exporter has something to send, and fail with, after the first
    // queue is used up. The time limit turns a pipeline that never reports a failure into a failed
    // assertion rather than a hang.
    while (export_failures() < 3 && std::chrono::steady_clock::now() < deadline) {
        emit_info("again");
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(export_failures(), 3u);
    std::size_t reports = 0;
    for (const auto& r : capture.records()) {
        // The kind of data and the target are part of the text, so failures of the other pipelines
        // are not counted as reports here.
        if (r.level == Level::Warn && r.message.find("OTLP logs export to " + target + " failed") != std::string::npos) {
            ++reports;
        }
    }
    // There were three or more failed exports by now, yet they have to share a single line.
    EXPECT_EQ(reports, 1u);  // at most one line a minute
    ::close(fd);
    // Returning exits the process: the exit hook stops every pipeline, and the exit code is 0.
}

TEST(OtlpInit, WithoutCollectorEmitReturnsAndTheProcessExitsCleanly) { in_fresh_process(no_collector_never_blocks); }

}  // namespace
