// DVB-I service list read throughput with the real records: a generated list of several MB
// (services with names, genres, descriptions, related material, DASH and DVB-S instances,
// content attributes, availability, an LCN table and a region list) read by
// `ServiceList::parse`, and read then written as JSON. Each reports its MB/s and, as "x_memcpy",
// its time over one memcpy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/memcpy_baseline.hpp"
#include "common/src/log.hpp"
#include "signalling/src/dvbi/servicelist.hpp"

namespace {

std::string generate(int services) {
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<ServiceList xmlns="urn:dvb:metadata:servicediscovery:2025" xmlns:tva="urn:tva:metadata:2024" xmlns:dvbi-types="urn:dvb:metadata:servicediscovery-types:2025" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xml:lang="en" id="tag:example.org,2025:generated" version="1">
  <Name>Generated service list</Name>
  <ProviderName>Example Broadcaster</ProviderName>
  <RegionList version="1">
    <Region regionID="de" countryCodes="DEU"><RegionName xml:lang="en">Germany</RegionName><Postcode>10115</Postcode><PostcodeRange from="20000" to="29999"/>
      <Coordinates><Latitude>52.52</Latitude><Longitude>13.405</Longitude><Radius>50000</Radius></Coordinates></Region>
  </RegionList>
  <LCNTableList>
    <LCNTable>
)";
    for (int i = 0; i < services; ++i)
        s += "      <LCN channelNumber=\"" + std::to_string(i + 1) + "\" serviceRef=\"tag:example.org,2025:svc" + std::to_string(i) + "\"/>\n";
    s += "    </LCNTable>\n  </LCNTableList>\n";
    for (int i = 0; i < services; ++i) {
        auto n = std::to_string(i);
        s += "  <Service version=\"" + n + "\">\n    <UniqueIdentifier>tag:example.org,2025:svc" + n + "</UniqueIdentifier>\n"
             "    <ServiceInstance priority=\"1\">\n      <DisplayName>Channel " + n + " HD</DisplayName>\n"
             "      <ContentProtection><DRMSystemId cpsIndex=\"1\" encryptionScheme=\"cenc\">urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed</DRMSystemId></ContentProtection>\n"
             "      <ContentAttributes><AudioAttributes><tva:Coding href=\"urn:mpeg:mpeg7:cs:AudioCodingFormatCS:2001:3.2\"/><tva:NumOfChannels>2</tva:NumOfChannels></AudioAttributes>\n"
             "        <VideoAttributes><tva:Coding href=\"urn:dvb:metadata:cs:VideoCodecCS:2007:1.2.2\"/><tva:HorizontalSize>1920</tva:HorizontalSize><tva:VerticalSize>1080</tva:VerticalSize></VideoAttributes></ContentAttributes>\n"
             "      <Availability><Period validFrom=\"2025-01-01T00:00:00Z\"><Interval days=\"1 2 3 4 5\" startTime=\"06:00:00Z\" endTime=\"23:00:00Z\"/></Period></Availability>\n"
             "      <SourceType>urn:dvb:metadata:source:dvb-dash</SourceType>\n"
             "      <DASHDeliveryParameters><UriBasedLocation contentType=\"application/dash+xml\"><dvbi-types:URI>http://cdn.example.org/live/" + n +
             "/manifest.mpd?a=1&amp;b=2</dvbi-types:URI></UriBasedLocation><MinimumBitRate>1000000</MinimumBitRate></DASHDeliveryParameters>\n"
             "    </ServiceInstance>\n"
             "    <ServiceInstance priority=\"2\">\n      <SourceType>urn:dvb:metadata:source:dvb-s</SourceType>\n"
             "      <DVBSDeliveryParameters><DVBTriplet origNetId=\"1\" tsId=\"1019\" serviceId=\"" + std::to_string(i % 65536) + "\"/>"
             "<OrbitalPosition>19.2</OrbitalPosition><Frequency>11494000</Frequency><Polarization>horizontal</Polarization><SymbolRate>22000</SymbolRate>"
             "<RollOff>0.35</RollOff><ModulationSystem>DVB-S2</ModulationSystem><ModulationType>8PSK</ModulationType><FEC>2/3</FEC></DVBSDeliveryParameters>\n"
             "    </ServiceInstance>\n"
             "    <ServiceName xml:lang=\"en\">Service &amp; channel " + n + "</ServiceName>\n    <ServiceName xml:lang=\"de\">Dienst " + n + "</ServiceName>\n"
             "    <ProviderName>Example Broadcaster</ProviderName>\n"
             "    <RelatedMaterial><tva:HowRelated href=\"urn:dvb:metadata:cs:HowRelatedCS:2021:1001.2\"/><tva:MediaLocator><tva:MediaUri contentType=\"image/png\">"
             "http://img.example.org/logo/" + n + ".png</tva:MediaUri></tva:MediaLocator></RelatedMaterial>\n"
             "    <ServiceGenre href=\"urn:tva:metadata:cs:ContentCS:2011:3.1\" type=\"main\"/>\n"
             "    <ServiceType href=\"urn:dvb:metadata:cs:ServiceTypeCS:2019:linear\"/>\n"
             "    <ServiceDescription xml:lang=\"en\">The generated channel number " + n + ", with news, sport and films all day long.</ServiceDescription>\n"
             "    <ContentGuideSourceRef>cgs1</ContentGuideSourceRef>\n    <ParentalRating><MinimumAge>12</MinimumAge></ParentalRating>\n"
             "  </Service>\n";
    }
    s += "</ServiceList>\n";
    return s;
}

// Each iteration frees all it allocated. glibc trims the top of its heap when that exceeds an
// adaptive threshold (twice the largest block it has unmapped), and the next read then pays for
// fresh pages: tens of milliseconds on a busy machine. Whether it happens hinges on a few MB of
// heap layout, so a small change to the reader could swing the figure tenfold. Fixed thresholds
// keep the figure about the reader.
void steady_heap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts: the tree's arrays stay on the heap
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

const std::string& doc() {
    static const std::string d = (steady_heap(), generate(2500));  // about 6 MB
    return d;
}

void BM_ServiceListRead(benchmark::State& st) {
    common::log::set_filter("off");
    const auto& d = doc();
    const auto start = bench::Clock::now();
    for (auto _ : st) {
        auto r = signalling::dvbi::ServiceList::parse(d);
        if (!r.ok()) st.SkipWithError("the generated list does not read");
        benchmark::DoNotOptimize(r);
    }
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

BENCHMARK_MAIN();
