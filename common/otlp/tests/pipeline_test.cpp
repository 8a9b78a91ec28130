// What the telemetry pipelines do without a collector: value debug forms, the
// environment's resource attributes and endpoint, the trace-context propagator, the batch
// processor, sampling and counter sums, all with in-memory exporters.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/otlp/src/batch.hpp"
#include "common/otlp/src/exporter.hpp"
#include "common/otlp/src/metrics.hpp"
#include "common/otlp/src/propagation.hpp"
#include "common/otlp/src/resource.hpp"
#include "common/otlp/src/trace.hpp"

namespace {

using namespace common::otlp;
using namespace std::chrono_literals;

// Generous: the machine is shared and may be slow; a passing test waits only as long as needed.
constexpr auto kPipelineDeadline = 60s;

// What an in-memory exporter received; `gate` closed makes exports wait until it opens.
template <class Item>
struct Sink {
    // Guards all fields below. The exporter runs on the pipeline's thread while the test reads
    // from its own.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<Item>> batches;
    bool gate_open = true;
    // Counts export calls as they begin, before the gate. With the gate closed it is the only sign
    // that the exporter has taken a batch, since `batches` grows after the gate.
    int exports_entered = 0;

    // `pred` is called with `mu` held, so it can use `items()` and the fields directly. Returns
    // false when kPipelineDeadline passes first.
    template <class Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kPipelineDeadline, [&] { return pred(); });
    }
    std::size_t items() {  // call with mu held
        std::size_t n = 0;
        for (const auto& b : batches) n += b.size();
        return n;
    }
    void open() {
        std::lock_guard lock(mu);
        gate_open = true;
        cv.notify_all();
    }
};

// The processor owns the exporter and destroys it, so results go to a sink shared with the test,
// which can still be read after the pipeline is gone.
template <class Item>
class MemoryExporter final : public Exporter<Item> {
public:
    explicit MemoryExporter(std::shared_ptr<Sink<Item>> sink) : sink_(std::move(sink)) {}
    void set_resource(const Resource&) override {}
    // Announces the call before it waits at the gate, so a test can tell that the exporter is
    // busy. The wait releases `mu`, which lets the test look at the sink and open the gate
    // meanwhile. The time point is ignored: a closed gate holds the call for as long as it stays
    // closed.
    bool export_batch(std::vector<Item>& batch, Clock::time_point) override {
        std::unique_lock lock(sink_->mu);
        ++sink_->exports_entered;
        sink_->cv.notify_all();
        sink_->cv.wait(lock, [&] { return sink_->gate_open; });
        sink_->batches.push_back(std::move(batch));
        // The first notification comes before the batch is stored, so tests that wait for items
        // need this second one.
        sink_->cv.notify_all();
        return true;
    }

private:
    std::shared_ptr<Sink<Item>> sink_;
};

TEST(OtlpValue, DebugFormNamesTheKindAndQuotesTexts) {
    // The first two cases also guard the conversion from text: a `const char*` converts to bool by
    // itself, so without a fitting constructor "plain" could become Boolean(true).
    struct Case {
        AnyValue value;
        const char* debug;
    } cases[] = {
        {"plain", R"(String("plain"))"},
        {"say \"hi\"\n", R"(String("say \"hi\"\n"))"},
        {std::int64_t{-5}, "Int(-5)"},
        {1.5, "Double(1.5)"},
        {true, "Boolean(true)"},
        {Bytes{{1, 255}}, "Bytes([1, 255])"},
        {AnyList{1, "a"}, R"(ListAny([Int(1), String("a")]))"},
        {AnyMap{{"k\"", AnyList{}}, {"n", false}}, R"(Map({"k\"": ListAny([]), "n": Boolean(false)}))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.debug(), c.debug);
}

TEST(OtlpResource, AttributesFromTheEnvironmentText) {
    using KV = std::vector<KeyValue>;
    // No value means that the whole text is refused: "a=1,b" does not yield the good pair a=1. An
    // empty list is a valid result, given for an empty text.
    struct Case {
        const char* text;
        std::optional<KV> attributes;
    } cases[] = {
        {"", KV{}},
        {"service.name=svc", KV{{"service.name", "svc"}}},
        {" a = 1 , ,b=x%2Cy%3D%25 ", KV{{"a", "1"}, {"b", "x,y=%"}}},
        {"a=", KV{{"a", ""}}},
        {"a=%C3%A9", KV{{"a", "\xC3\xA9"}}},
        {"a=1,b", std::nullopt},        // a pair without "="
        {"=1", std::nullopt},           // empty key
        {"a=%2", std::nullopt},         // cut escape
        {"a=%zz", std::nullopt},        // not hex
        {"a=%FF", std::nullopt},        // decodes to no UTF-8
    };
    // In the third case blanks around keys and values go and the empty pair is skipped. The text
    // is split before the escapes are decoded, so %2C and %3D stay inside the value: "x%2Cy%3D%25"
    // gives "x,y=%".
    for (const auto& c : cases) EXPECT_EQ(parse_resource_attributes(c.text), c.attributes) << c.text;
}

TEST(OtlpExporter, EndpointFromUrl) {
    // Port 4317 is the default just for an empty text; a URL without a port gets that of its
    // scheme, 80 or 443. Scheme and host are lowered, path, query and fragment dropped, and an
    // IPv6 address is shortened but keeps its brackets: "[0:0::1]" becomes "[::1]".
    struct Case {
        const char* text;
        const char* target;  // null: refused
        bool tls;
    } cases[] = {
        {"", "localhost:4317", false},
        {"http://127.0.0.1:4317", "127.0.0.1:4317", false},
        {"HTTP://Collector.Example:55680/v1/ignored?q#f", "collector.example:55680", false},
        {"https://collector.example", "collector.example:443", true},
        {"http://collector.example", "collector.example:80", false},
        {"http://[0:0::1]:4317", "[::1]:4317", false},
        {"collector:4317", nullptr, false},  // "collector" read as the scheme
        {"ftp://collector:4317", nullptr, false},
        {"not a url", nullptr, false},
        {"http://", nullptr, false},
        {"http://[::1", nullptr, false},
        {"http://host:0", nullptr, false},
    };
    for (const auto& c : cases) {
        auto e = parse_endpoint(c.text);
        if (!c.target) {
            // ASSERT, because `error()` on the next line needs a failed result. The `continue`
            // then skips the checks that need a parsed endpoint.
            ASSERT_FALSE(e.ok()) << c.text;
            EXPECT_NE(e.error().message.find("invalid OTLP endpoint"), std::string::npos) << c.text;
            continue;
        }
        ASSERT_TRUE(e.ok()) << c.text << ": " << e.error().message;
        EXPECT_EQ(e->target, c.target) << c.text;
        EXPECT_EQ(e->tls, c.tls) << c.text;
    }
}

TEST(OtlpPropagation, HeaderExtractorIsExactAndKeepsMapOrder) {
    HeaderMap headers{{"traceparent", "x"}, {"Accept", "a"}, {"b-key", " spaced "}};
    HeaderExtractor extractor(headers);
    EXPECT_EQ(extractor.get("traceparent"), "x");
    EXPECT_EQ(extractor.get("b-key"), " spaced ");  // no trimming
    // Keys are compared byte by byte, so whoever fills the map has to use the lower-case names
    // that the propagator asks for.
    EXPECT_EQ(extractor.get("Traceparent"), std::nullopt);
    EXPECT_EQ(extractor.get("accept"), std::nullopt);
    EXPECT_EQ(extractor.get(""), std::nullopt);
    // The map's order, not that of insertion: "traceparent" was given first but comes last, and
    // the capital A sorts before the small letters.
    EXPECT_EQ(extractor.keys(), (std::vector<std::string_view>{"Accept", "b-key", "traceparent"}));
}

TEST(OtlpPropagation, TraceContextReadAndWritten) {
    const std::string id = "4bf92f3577b34da6a3ce929d0e0e4736";
    const std::string parent = "00f067aa0ba902b7";
    // A version 00 header has 2 + 1 + 32 + 1 + 16 + 1 + 2 = 55 characters. Of the flags just the
    // lowest bit is kept, so 03 is read as 1. Ids that are all zeros or in capital letters and
    // version ff make the header invalid, while a broken `tracestate` costs only the state.
    struct Case {
        std::string traceparent;
        std::optional<std::string> tracestate;
        bool valid;
        std::uint8_t flags = 0;
        std::string state_kept = {};
    } cases[] = {
        {"00-" + id + "-" + parent + "-01", std::nullopt, true, 1},
        {"00-" + id + "-" + parent + "-00", std::nullopt, true, 0},
        {" 00-" + id + "-" + parent + "-03\t", std::nullopt, true, 1},          // blanks trimmed, unknown flag dropped
        {"01-" + id + "-" + parent + "-01-future", std::nullopt, true, 1},     // a later version may add fields
        {"01-" + id + "-" + parent + "-01x", std::nullopt, false},             // ... after a "-" only
        {"00-" + id + "-" + parent + "-01-", std::nullopt, false},             // version 00 has exactly 55
        {"ff-" + id + "-" + parent + "-01", std::nullopt, false},
        {"00-" + std::string(32, '0') + "-" + parent + "-01", std::nullopt, false},
        {"00-" + id + "-" + std::string(16, '0') + "-01", std::nullopt, false},
        {"00-4BF92F3577B34DA6A3CE929D0E0E4736-" + parent + "-01", std::nullopt, false},
        {"00-" + id + "_" + parent + "-01", std::nullopt, false},
        {"00-" + id + "-" + parent, std::nullopt, false},
        {"", std::nullopt, false},
        {"00-" + id + "-" + parent + "-01", "congo=t61rcWkgMzE, rojo=00f067aa0ba902b7", true, 1,
         "congo=t61rcWkgMzE,rojo=00f067aa0ba902b7"},
        {"00-" + id + "-" + parent + "-01", "tenant1@vendor=v,,a=b ", true, 1, "tenant1@vendor=v,a=b"},
        {"00-" + id + "-" + parent + "-01", "Upper=1", true, 1, ""},   // broken state dropped, parent kept
        {"00-" + id + "-" + parent + "-01", "a=1,a=2", true, 1, ""},   // duplicate key
        {"00-" + id + "-" + parent + "-01", "a=x=y", true, 1, ""},
    };
    TraceContextPropagator propagator;
    for (const auto& c : cases) {
        HeaderMap headers{{"traceparent", c.traceparent}};
        // Set only when the case has one, so that a missing header is tested and not an empty one.
        if (c.tracestate) headers["tracestate"] = *c.tracestate;
        auto cx = propagator.extract(HeaderExtractor(headers));
        // For the invalid cases there is no context to look into, so the loop goes on to the next
        // case after this check.
        ASSERT_EQ(cx.has_value(), c.valid) << c.traceparent;
        if (!cx) continue;
        EXPECT_EQ(to_hex(cx->trace_id.data(), 16), id);
        EXPECT_EQ(to_hex(cx->span_id.data(), 8), parent);
        EXPECT_EQ(cx->flags, c.flags) << c.traceparent;
        EXPECT_TRUE(cx->remote);
        EXPECT_EQ(cx->trace_state, c.state_kept) << c.tracestate.value_or("");
    }

    // Collects what is written in the same map type the extractor reads, so both directions can be
    // compared directly.
    struct MapInjector final : TextMapInjector {
        HeaderMap map;
        void set(std::string_view k, std::string v) override { map[std::string(k)] = std::move(v); }
    } injector;
    HeaderMap in{{"traceparent", "00-" + id + "-" + parent + "-01"}, {"tracestate", "a=b"}};
    propagator.inject(*propagator.extract(HeaderExtractor(in)), injector);
    // Equality also proves that no header beyond these two is written and that the flags come out
    // as two digits, 01.
    EXPECT_EQ(injector.map, in);
}

TEST(OtlpBatch, ExportsOnSizeOnIntervalAndAtStop) {
    {  // a full batch goes out without waiting for the delay
        auto sink = std::make_shared<Sink<int>>();
        // Queue of 100, batches of 4 and a delay of an hour: the fourth push is the only thing
        // that can start an export before the deadline of the test.
        BatchProcessor<int> p(std::make_unique<MemoryExporter<int>>(sink), {100, 4, 1h, 1s}, "items");
        for (int i = 0; i < 4; ++i) p.push(int{i});
        ASSERT_TRUE(sink->wait([&] { return sink->items() == 4; }));
        EXPECT_EQ(sink->batches.size(), 1u);
    }
    {  // a lone item goes out when the delay has passed
        auto sink = std::make_shared<Sink<int>>();
        // One item never fills a batch of 4, so the 20 ms delay has to send it.
        BatchProcessor<int> p(std::make_unique<MemoryExporter<int>>(sink), {100, 4, 20ms, 1s}, "items");
        p.push(7);
        ASSERT_TRUE(sink->wait([&] { return sink->items() == 1; }));
    }
    {  // stopping sends what is queued
        auto sink = std::make_shared<Sink<int>>();
        {
            // Ten items reach neither the batch size of 50 nor the delay of an hour. They can
            // leave only when the processor is destroyed at the end of this inner block.
            BatchProcessor<int> p(std::make_unique<MemoryExporter<int>>(sink), {100, 50, 1h, 1s}, "items");
            for (int i = 0; i < 10; ++i) p.push(int{i});
        }
        // No waiting here: the destructor has returned, so the items must have been exported
        // already, in one batch and in the order they were pushed.
        std::lock_guard lock(sink->mu);
        ASSERT_EQ(sink->items(), 10u);
        EXPECT_EQ(sink->batches[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(OtlpBatch, FullQueueDropsAndCountsWithoutWaiting) {
    auto sink = std::make_shared<Sink<int>>();
    sink->gate_open = false;  // the exporter hangs, as with a collector that does not answer
    BatchProcessor<int> p(std::make_unique<MemoryExporter<int>>(sink), {4, 1, 1h, 1s}, "items");
    p.push(0);
    // Item 0 must have left the queue before the next pushes. If it still took one of the 4
    // places, one more item would be dropped and the count below would be 4.
    ASSERT_TRUE(sink->wait([&] { return sink->exports_entered == 1; }));
    for (int i = 1; i <= 7; ++i) p.push(int{i});  // 4 fit in the queue, 3 do not
    // Items 1 to 4 fill the queue and 5 to 7 are dropped. That this line is reached at all shows
    // that `push` does not wait for the hanging exporter.
    EXPECT_EQ(p.dropped(), 3u);
    sink->open();
    // Item 0, held at the gate, and the four from the queue.
    ASSERT_TRUE(sink->wait([&] { return sink->items() == 5; }));
}

TEST(OtlpTrace, ParentDecidesTraceAndSampling) {
    auto sink = std::make_shared<Sink<SpanData>>();
    // Neither the batch size nor the delay is reached in this test, so both spans leave together
    // when the provider stops, and `batches.at(0)` holds them both.
    TracerProvider provider({}, std::make_unique<MemoryExporter<SpanData>>(sink), {100, 100, 1h, 1s});
    SpanContext parent;
    parent.trace_id.fill(0xAB);
    parent.span_id.fill(0xCD);
    parent.flags = 0x01;
    parent.remote = true;
    parent.trace_state = "a=b";
    // Copied after the other fields are set, so the two parents differ in the sampled flag alone.
    SpanContext unsampled = parent;
    unsampled.flags = 0;
    {
    // The tracer and its spans share ownership of the provider's state, so they live in a block of
    // their own. If one were still alive when `provider` is replaced below, the state would not be
    // released there and the queued spans might not have been sent.
    auto tracer = provider.tracer({"test", "1.0", {}});
    auto root = tracer.start("root");
    auto child = tracer.start("child", parent);
    auto skipped = tracer.start("skipped", unsampled);
    EXPECT_TRUE(root.context().valid() && root.context().sampled());
    EXPECT_EQ(child.context().trace_id, parent.trace_id);
    EXPECT_NE(child.context().span_id, parent.span_id);
    EXPECT_FALSE(skipped.is_recording());
    EXPECT_EQ(skipped.context().trace_id, parent.trace_id);  // still propagates
    // Runs from 0 to 128, which is 129 keys for 128 places: "k128" is dropped and counted.
    for (std::size_t i = 0; i <= kMaxSpanAttributes; ++i) child.set_attribute("k" + std::to_string(i), 1);
    // The span is full, but the key exists, so its value is replaced in place. It stays at index 0
    // and does not add to the dropped count.
    child.set_attribute("k0", "replaced");
    // Ended by hand to fix the order in the batch. Left to the destructors, the spans would end in
    // reverse order and `child` would come before `root`.
    root.end();
    child.end();
    skipped.end();
    TracerProvider inert;
    EXPECT_FALSE(inert.tracer({"x", {}, {}}).start("noop").is_recording());
    }

    provider = TracerProvider();  // stops and sends what is queued
    std::lock_guard lock(sink->mu);
    // Two and not three: the unsampled span was ended too but has nothing to hand over.
    ASSERT_EQ(sink->items(), 2u);
    const auto& spans = sink->batches.at(0);
    EXPECT_EQ(spans[0].name, "root");
    EXPECT_FALSE(spans[0].parent_span_id);
    EXPECT_EQ(spans[1].name, "child");
    EXPECT_EQ(spans[1].parent_span_id, parent.span_id);
    EXPECT_EQ(spans[1].context.trace_state, "a=b");
    EXPECT_EQ(spans[1].attributes.size(), kMaxSpanAttributes);
    EXPECT_EQ(spans[1].attributes[0].value, AnyValue("replaced"));
    EXPECT_EQ(spans[1].dropped_attributes_count, 1u);
    // The span data shares ownership of its scope, so it can be read after the tracer and the
    // provider are gone.
    EXPECT_EQ(spans[1].scope->version, "1.0");
    // Not strictly less, since two readings of the clock may be equal.
    EXPECT_LE(spans[1].start_time_unix_nano, spans[1].end_time_unix_nano);
}

TEST(OtlpMetrics, CounterSumsPerAttributeSetWithACap) {
    auto sink = std::make_shared<Sink<ScopeMetricsData>>();
    MeterProvider provider({}, std::make_unique<MemoryExporter<ScopeMetricsData>>(sink), 10ms, 1s);
    auto meter = provider.meter({"test", {}, {}});
    auto packets = meter.u64_counter("packets", "ALC packets", "{packet}");
    packets.add(3, {{"tsi", 1}, {"dst", "239.0.0.1"}});
    // Neither the missing description and unit nor the other order of the attributes makes a new
    // counter or a new set: 3 + 4 go to one point, 7.
    meter.u64_counter("packets").add(4, {{"dst", "239.0.0.1"}, {"tsi", 1}});  // same counter, same set
    // No attributes is a set of its own, with its own point.
    packets.add(1);
    auto wide = provider.meter({"test", {}, {}}).u64_counter("wide");
    // 2500 different sets, more than the cap allows, to force the overflow point that is checked
    // at the end.
    for (int i = 0; i < 2500; ++i) wide.add(1, {{"i", i}});

    // Looks from the newest batch backwards, because sums are cumulative and the latest one is
    // complete. The pointer leads into the sink, so call it and use the result with `mu` held.
    // Null when no batch has the metric.
    auto find = [&](std::string_view name) -> const MetricData* {
        for (auto b = sink->batches.rbegin(); b != sink->batches.rend(); ++b) {
            for (const auto& s : *b) {
                for (const auto& m : s.metrics) {
                    if (m.name == name) return &m;
                }
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(sink->wait([&] {
        const auto* w = find("wide");
        std::uint64_t total = 0;
        // Until the metric appears an empty list stands in for its points. Each export carries
        // full sums, so one export is enough to reach 2500, and adds beyond the cap have to be in
        // it.
        for (const auto& point : w ? w->points : std::vector<PointData>{}) total += point.value;
        return total == 2500;
    }));
    // Exports go on every 10 ms, so the lock stays held while `p` and `w` point into the batches.
    std::lock_guard lock(sink->mu);
    ASSERT_EQ(sink->batches.back().size(), 1u);  // one scope for both meters of the same name
    const auto* p = find("packets");
    ASSERT_NE(p, nullptr);
    // The unit given when the counter was first created; the second request for it named none.
    EXPECT_EQ(p->unit, "{packet}");
    ASSERT_EQ(p->points.size(), 2u);
    // Each point's attributes become one text key. They come out sorted by name: "dst" precedes
    // "tsi" although the first add gave them the other way round.
    std::map<std::string, std::uint64_t> sums;
    for (const auto& point : p->points) {
        std::string key;
        for (const auto& kv : point.attributes) key += kv.key + "=" + kv.value.debug() + ";";
        sums[key] = point.value;
    }
    EXPECT_EQ(sums, (std::map<std::string, std::uint64_t>{{"", 1}, {"dst=String(\"239.0.0.1\");tsi=Int(1);", 7}}));
    const auto* w = find("wide");
    ASSERT_EQ(w->points.size(), kMaxAttributeSets);
    // Stays 0, and so fails the check below, if no point carries the overflow attribute.
    std::uint64_t overflow = 0;
    for (const auto& point : w->points) {
        if (point.attributes == std::vector<KeyValue>{{"otel.metric.overflow", true}}) overflow = point.value;
    }
    // The overflow point takes one of the kMaxAttributeSets places. The other kMaxAttributeSets -
    // 1 points hold a single add each, and the rest of the 2500 is summed here.
    EXPECT_EQ(overflow, 2500 - (kMaxAttributeSets - 1));
}

}  // namespace
