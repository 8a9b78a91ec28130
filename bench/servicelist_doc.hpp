// A generated DVB-I service list for the read benchmarks: services with names, genres,
// descriptions, related material, DASH and DVB-S instances, content attributes, availability,
// an LCN table and a region list; about 2.4 KB per service. Also the page-fault counter.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "common/src/allocator.hpp"

namespace bench {

inline std::string generate_service_list(int services) {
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

inline long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Page faults per read: fresh pages cost more than the parsing on some machines.
inline void count_faults(benchmark::State& st, long before) {
    st.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - before) / static_cast<double>(st.iterations()));
}

// A benchmark program's main under the program's own heap settings, not ones of the benchmark's
// own: the figure is what the program gets.
inline int run_with_program_heap(int argc, char** argv) {
    common::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
