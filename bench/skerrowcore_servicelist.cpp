// A large DVB-I service list read the way the program reads one it receives, under the program's
// own heap settings: through the document parser the object writer calls ("DVBISL"), and through
// the whole object writer (the object written in pieces as the FLUTE receiver delivers its
// blocks, then completed: kept as text and parsed). The previous reception's record lives until
// the next one replaces it, as in the program. Each reports MB/s, "x_memcpy" (its time over one
// memcpy of the same bytes in the same run) and page faults per read.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "bench/memcpy_baseline.hpp"
#include "bench/servicelist_doc.hpp"
#include "common/src/log.hpp"
#include "src/flute/nipobjectwriterbuilder.hpp"

namespace {

using skerrow::flute::FileContentKind;

const std::string& doc() {
    static const std::string d = bench::generate_service_list(2500);  // about 6 MB
    return d;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_ServiceListDocumentParser(benchmark::State& st) {
    common::log::set_filter("off");
    const auto& d = doc();
    const auto parsers = skerrow::flute::document_parsers();
    const auto& parse = parsers.at(FileContentKind::DVBISL);
    std::optional<skerrow::flute::FileContent> kept;
    const long faults = bench::minor_faults();
    const auto start = bench::Clock::now();
    for (auto _ : st) {
        auto r = parse(bytes(d));
        if (!r.ok()) {
            st.SkipWithError("the generated list does not read");
            break;
        }
        kept = std::move(*r);
    }
    bench::count_faults(st, faults);
    bench::finish(st, d.size(), start);
}
BENCHMARK(BM_ServiceListDocumentParser)->Unit(benchmark::kMillisecond);

// Keeps the last final event's document and text, as the program's file store does.
class KeepLast final : public skerrow::flute::FLUTEListener {
public:
    void on_file_event(const skerrow::flute::FileEvent& e) override {
        if (!e.is_final()) return;
        content = e.content;
        text = e.text;
    }
    void on_cache_control_changed(const skerrow::flute::CacheControlEvent&) override {}
    void on_fdt_event(const skerrow::flute::FileEvent&) override {}
    void on_endpoint_removed(const skerrow::flute::EndpointAddress&) override {}
    void on_endpoint_created(const skerrow::flute::EndpointAddress&) override {}

    std::optional<skerrow::flute::FileContent> content;
    std::optional<skerrow::flute::TextData> text;
};

void BM_ServiceListObjectWriter(benchmark::State& st) {
    common::log::set_filter("off");
    const auto& d = doc();
    auto builder = skerrow::flute::NIPObjectWriterBuilder::create();
    auto keep = std::make_shared<KeepLast>();
    builder->add_listener(keep, 1);
    const ::flute::UDPEndpoint ep{std::nullopt, "239.1.1.1", 5000};
    skerrow::flute::ObjectMetadata m;
    m.content_location = "http://example.org/dvbi/servicelist.xml";
    m.content_type = "application/vnd.dvb.dvbisl+xml";
    m.transfer_length = d.size();
    m.content_length = d.size();
    const auto now = skerrow::flute::SystemTime(std::chrono::seconds(1767225600));
    constexpr std::size_t block = 64 * 1024;  // what the receiver hands over at a time
    const long faults = bench::minor_faults();
    const auto start = bench::Clock::now();
    std::uint64_t toi = 1;
    for (auto _ : st) {
        auto r = builder->new_object_writer(ep, 1, toi++, m, now);
        auto& w = *r.writer;
        if (!w.open(now).ok()) st.SkipWithError("open failed");
        for (std::size_t at = 0; at < d.size(); at += block)
            (void)w.write(0, bytes(d).subspan(at, std::min(block, d.size() - at)), now);
        w.complete(now);
        if (!keep->content) st.SkipWithError("the generated list does not read");
    }
    bench::count_faults(st, faults);
    bench::finish(st, d.size(), start);
}
BENCHMARK(BM_ServiceListObjectWriter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
