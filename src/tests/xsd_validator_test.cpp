#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <iostream>
#include "src/xsd/xmlvalidator.hpp"

namespace skerrow::xsd {
namespace {
std::string slurp(const std::string& p) { std::ifstream f(p, std::ios::binary); std::stringstream s; s << f.rdbuf(); return s.str(); }
void dump(const XsdOutcome& o) {
    if (o.valid()) { std::cout << "VALID\n"; return; }
    for (auto& e : *o.errors) std::cout << (e.line ? *e.line : -1) << ":" << (e.column ? *e.column : -1) << " [" << e.level.value_or("-") << "] " << e.message;
    std::cout << "---\n";
}
TEST(XsdExplore, Dump) {
    const std::string sh = SKERROW_SHARED_DIR;
    dump(validate_xml_xsd(slurp(sh + "/samples/dash/example_G1.mpd"), sh + "/xsd/DASH-MPD/DASH-MPD.xsd"));
    dump(validate_xml_xsd(slurp(sh + "/samples/dvbi/example_2024_f364bb1.xml"), sh + "/xsd/DVBI-A177r6/dvbi_v6.0.xsd"));
    dump(validate_xml_xsd("", sh + "/xsd/DASH-MPD/DASH-MPD.xsd"));
    dump(validate_xml_xsd("<a>", "./xsd/TM-NIP0175r4/dvbnip.xsd"));
    dump(validate_xml_xsd("  ", sh + "/xsd/DASH-MPD/DASH-MPD.xsd"));
    dump(validate_xml_xsd("<!DOCTYPE MPD [<!ENTITY e 'x'>]><MPD xmlns='urn:mpeg:dash:schema:mpd:2011'>&e;</MPD>", sh + "/xsd/DASH-MPD/DASH-MPD.xsd"));
    dump(validate_xml_xsd("<MPD xmlns='urn:mpeg:dash:schema:mpd:2011'", sh + "/xsd/DASH-MPD/DASH-MPD.xsd"));
}
}
}
