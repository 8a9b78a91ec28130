// DVB-I service list read throughput with the real records: a generated list of several MB
// (services with names, genres, descriptions, related material, DASH and DVB-S instances,
// content attributes, availability, an LCN table and a region list) read by
// `ServiceList::parse`, and read then written as JSON, under the program's own heap settings.
// Each reports its MB/s and, as "x_memcpy", its time over one memcpy of the same bytes measured
// in the same run; the read also its page faults per read.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/memcpy_baseline.hpp"
#include "bench/servicelist_doc.hpp"
#include "common/src/log.hpp"
#include "signalling/src/dvbi/servicelist.hpp"

namespace {

const std::string& doc() {
    static const std::string d = bench::generate_service_list(2500);  // about 6 MB
    return d;
}

void BM_ServiceListRead(benchmark::State& st) {
    common::log::set_filter("off");
    const auto& d = doc();
    const long faults = bench::minor_faults();
    const auto start = bench::Clock::now();
    for (auto _ : st) {
        auto r = signalling::dvbi::ServiceList::parse(d);
        if (!r.ok()) st.SkipWithError("the generated list does not read");
        benchmark::DoNotOptimize(r);
    }
    bench::count_faults(st, faults);
    bench::finish(st, d.size(), start);
}
BENCHMARK(BM_ServiceListRead)->Unit(benchmark::kMillisecond);

void BM_ServiceListReadAndJson(benchmark::State& st) {
    const auto& d = doc();
    const auto start = bench::Clock::now();
    for (auto _ : st) {
        auto r = signalling::dvbi::ServiceList::parse(d);
        auto j = r->to_json();
        benchmark::DoNotOptimize(j);
    }
    bench::finish(st, d.size(), start);
}
BENCHMARK(BM_ServiceListReadAndJson)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& st) {
    const auto& d = doc();
    std::string dst(d.size(), '\0');
    for (auto _ : st) {
        std::memcpy(dst.data(), d.data(), d.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) { return bench::run_with_program_heap(argc, argv); }
