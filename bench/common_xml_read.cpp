// Signalling parse throughput: a generated DVB-I-like service list of several MB read by the
// tokenizer alone, by the record engine into records, and written back as JSON; each against
// memcpy of the same bytes as the machine's baseline (compare the bytes_per_second columns).
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/xml.hpp"

namespace bench_sl {

using namespace common::record;

// Each record lists its members in fields(), binding an XML name to a member. A leading "@" marks
// an attribute and "$text" the element's own character data, so `<Name xml:lang="en">Generated
// service list</Name>` fills text with the words and lang with "en".
struct Textual {
    std::string text;
    std::optional<std::string> lang;
    static constexpr std::string_view record_name = "Textual";
    static constexpr auto fields() {
        return std::tuple{field("$text", &Textual::text), field("@xml:lang", &Textual::lang).alias("@lang")};
    }
};
// Textual is embedded through base(), so its text and language bindings apply to the same element
// as type rather than to a child. The generated names carry no type attribute.
struct Name {
    Textual base_;
    std::optional<std::string> type;
    static constexpr std::string_view record_name = "Name";
    static constexpr auto fields() { return std::tuple{base(&Name::base_), field("@type", &Name::type)}; }
};
struct DASHDelivery {
    std::string uri;
    std::optional<std::string> content_type;
    static constexpr std::string_view record_name = "DASHDeliveryParameters";
    static constexpr auto fields() {
        return std::tuple{field("UriBasedLocation", &DASHDelivery::uri), field("@contentType", &DASHDelivery::content_type)};
    }
};
struct ServiceInstance {
    std::optional<std::uint32_t> priority;
    std::vector<std::string> content_protection;
    std::optional<DASHDelivery> dash;
    static constexpr std::string_view record_name = "ServiceInstance";
    static constexpr auto fields() {
        return std::tuple{field("@priority", &ServiceInstance::priority), field("ContentProtection", &ServiceInstance::content_protection),
                          field("DASHDeliveryParameters", &ServiceInstance::dash)};
    }
};
// Covers only part of what the generator writes for a service: the Unknown subtree and the href of
// tva:Genre have no field here, so the record engine also meets content it has nowhere to store.
struct Service {
    std::uint32_t version = 0;
    std::string unique_identifier;
    std::vector<Name> service_name;
    std::vector<Name> provider_name;
    std::vector<ServiceInstance> instance;
    std::optional<std::string> genre;
    static constexpr std::string_view record_name = "Service";
    static constexpr auto fields() {
        return std::tuple{field("@version", &Service::version), field("UniqueIdentifier", &Service::unique_identifier),
                          field("ServiceName", &Service::service_name), field("ProviderName", &Service::provider_name),
                          field("ServiceInstance", &Service::instance), field("tva:Genre", &Service::genre).alias("Genre")};
    }
};
struct LCN {
    std::uint32_t channel_number = 0;
    std::string service_ref;
    static constexpr std::string_view record_name = "LCN";
    static constexpr auto fields() {
        return std::tuple{field("@channelNumber", &LCN::channel_number), field("@serviceRef", &LCN::service_ref)};
    }
};
struct ServiceList {
    std::optional<std::string> xmlns;
    std::optional<std::string> version;
    std::vector<Name> name;
    std::vector<LCN> lcn;
    std::vector<Service> service;
    static constexpr std::string_view record_name = "ServiceList";
    static constexpr auto fields() {
        return std::tuple{field("@xmlns", &ServiceList::xmlns), field("@version", &ServiceList::version), field("Name", &ServiceList::name),
                          field("LCN", &ServiceList::lcn), field("Service", &ServiceList::service)};
    }
};

// Builds the document in two passes, all LCN entries first and then all services, matching the
// flat lists in ServiceList. With services = 0 the result is still a well-formed list holding just
// its Name.
std::string generate(int services) {
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<ServiceList xmlns="urn:dvb:metadata:servicediscovery:2024" xmlns:tva="urn:tva:metadata:2024" version="1">
  <Name xml:lang="en">Generated service list</Name>
)";
    // Channel numbers start at 1 but references at 0: i = 0 gives channelNumber 1 and svc0, the
    // identifier the second loop writes for its first service.
    for (int i = 0; i < services; ++i) s += "  <LCN channelNumber=\"" + std::to_string(i + 1) + "\" serviceRef=\"tag:example.org,2024:svc" + std::to_string(i) + "\"/>\n";
    for (int i = 0; i < services; ++i) {
        auto n = std::to_string(i);
        // The markup is varied on purpose of coverage: an &amp; entity, a CDATA section whose raw
        // "&" needs no escaping, a comment, repeated elements and nested unknown ones.
        s += "  <Service version=\"" + n + "\">\n    <UniqueIdentifier>tag:example.org,2024:svc" + n +
             "</UniqueIdentifier>\n    <ServiceName xml:lang=\"en\">Service &amp; channel " + n +
             "</ServiceName>\n    <ServiceName xml:lang=\"de\">Dienst " + n +
             "</ServiceName>\n    <ProviderName>Example Broadcaster</ProviderName>\n"
             "    <!-- instance -->\n    <ServiceInstance priority=\"1\">\n      <ContentProtection>cenc</ContentProtection>\n"
             "      <DASHDeliveryParameters contentType=\"application/dash+xml\">\n        <UriBasedLocation>"
             "<![CDATA[http://cdn.example.org/live/" + n + "/manifest.mpd?a=1&b=2]]></UriBasedLocation>\n"
             "      </DASHDeliveryParameters>\n    </ServiceInstance>\n    <tva:Genre href=\"urn:tva:metadata:cs:ContentCS:2011:3.1\">News</tva:Genre>\n"
             "    <Unknown><Deep a=\"1\"><Deeper>skipped</Deeper></Deep></Unknown>\n  </Service>\n";
    }
    s += "</ServiceList>\n";
    return s;
}

// The document is built on the first call and then shared, so all benchmarks work on identical
// bytes. Callers fetch it before their timed loop, which keeps generation out of the results.
const std::string& doc() {
    static const std::string d = generate(8000);  // about 6 MB
    return d;
}

void BM_memcpy_baseline(benchmark::State& st) {
    const auto& d = doc();
    // Allocated and zero-filled before the loop, so that only the copy is timed.
    std::vector<char> dst(d.size());
    for (auto _ : st) {
        std::memcpy(dst.data(), d.data(), d.size());
        // Exposing the pointer and then clobbering memory makes the compiler treat the copied
        // bytes as read; otherwise it could drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_memcpy_baseline);

void BM_xml_tokenize(benchmark::State& st) {
    const auto& d = doc();
    for (auto _ : st) {
        // The result lives inside the loop body, so freeing it is timed along with parsing.
        auto r = common::xml::parse(d);
        if (!r.ok()) st.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_xml_tokenize);

// Timing includes allocating the strings and vectors of the whole ServiceList and releasing them
// at the end of each iteration.
void BM_record_read(benchmark::State& st) {
    const auto& d = doc();
    for (auto _ : st) {
        auto r = read_xml<ServiceList>(d);
        if (!r.ok()) st.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_record_read);

// Times reading and JSON output together; comparing its time per iteration with BM_record_read
// gives the share of to_json.
void BM_record_read_and_json(benchmark::State& st) {
    const auto& d = doc();
    for (auto _ : st) {
        auto r = read_xml<ServiceList>(d);
        auto j = to_json(*r);
        benchmark::DoNotOptimize(j);
    }
    // The rate counts XML input bytes, not the length of the JSON, so it stays comparable with the
    // other rows.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_record_read_and_json);

void BM_record_write_xml(benchmark::State& st) {
    // Read once outside the loop, leaving only serialisation to be timed.
    auto r = read_xml<ServiceList>(doc());
    for (auto _ : st) {
        auto x = write_xml(*r, "ServiceList", 2);
        benchmark::DoNotOptimize(x);
    }
    // Based on the source document's size rather than that of x, which can differ because unbound
    // content is not in the records.
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(doc().size()));
}
BENCHMARK(BM_record_write_xml);

}  // namespace bench_sl

// Defines main(), so it has to stand outside the namespace; it runs the benchmarks registered
// above.
BENCHMARK_MAIN();
