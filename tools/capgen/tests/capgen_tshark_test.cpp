// tshark as an independent oracle: the ALC fields it dissects from a generated pcap agree with
// the generator's manifest of what it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "common/src/json_reader.hpp"
#include "tools/capgen/capgen.hpp"

namespace {

using namespace skerrow::capgen;
using flute::FECEncodingID;

// Collects the standard output of a shell command. If the pipe can't be opened the result is
// empty, which the test later meets as a missing first row.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The order matters: tshark prints one column per entry in this sequence, and the test reads them
// back by position, so v[6] is the codepoint. Insert in the middle and the indices below must move
// too.
const std::vector<std::string> kFields = {
    "frame.number",        "udp.dstport",       "rmt-lct.tsi",   "rmt-lct.tsi64",
    "rmt-lct.toi",         "rmt-lct.toi64",     "rmt-lct.codepoint", "rmt-fec.sbn",
    "rmt-fec.esi",         "rmt-lct.flags.close_object", "rmt-lct.flags.close_session",
    "rmt-lct.fdt_instance_id",
};

// Base 0 accepts both decimal and 0x-prefixed text, so "0x10" and "16" compare equal. Empty text
// becomes UINT64_MAX, so a field absent on both sides matches, while one absent on a single side
// differs from ordinary values.
std::uint64_t num(const std::string& s) { return s.empty() ? UINT64_MAX : std::stoull(s, nullptr, 0); }
// Accepts either spelling of a set boolean; other text, including an empty column, counts as
// false.
bool flag(const std::string& s) { return s == "1" || s == "True"; }

TEST(CapgenTshark, AlcFieldsAgreeWithTheManifest) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    CaptureSpec spec;
    spec.duration = std::chrono::milliseconds(1500);
    SessionSpec ann = announcement_session();
    FileSpec mgc = gateway_configuration_file();
    ann.files.push_back(mgc);
    spec.sessions.push_back(ann);
    // The schemes tshark 4.0 knows the payload identifier of: 0, 1, 6, 129.
    const std::vector<FecSpec> fecs = {{FECEncodingID::NoCode, 1000, 16, 0, 1, 4},
                                       {FECEncodingID::Raptor, 1000, 16, 4, 1, 4},
                                       {FECEncodingID::RaptorQ, 1000, 16, 4, 1, 4},
                                       {FECEncodingID::ReedSolomonGF28UnderSpecified, 1000, 16, 4, 1, 4}};
    for (std::size_t i = 0; i < fecs.size(); ++i) {
        SessionSpec s;
        s.group = fmt::format("239.2.0.{}", i + 1);
        // Ports run from 5000 to 5003 and must match the decode rules built for the tshark command
        // below.
        s.port = static_cast<std::uint16_t>(5000 + i);
        s.tsi = 0x10000 + i;  // a TSI wider than 16 bits
        s.fec = fecs[i];
        s.bitrate = 5'000'000;
        FileSpec f;
        f.location = "http://x/data.bin";
        f.content.assign(40'000, static_cast<std::uint8_t>(i));
        f.content_type = "application/octet-stream";
        s.files.push_back(f);
        spec.sessions.push_back(s);
    }
    auto cap = generate(spec);
    ASSERT_TRUE(cap.ok());
    // The process id keeps concurrent runs from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("capgen_tshark_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pcap = dir / "c.pcap";
    ASSERT_TRUE(write_file(pcap, pcap_bytes(*cap)).ok());

    // The -d rules force ALC dissection on these UDP ports.
    std::string cmd = "tshark -r '" + pcap.string() + "' -d udp.port==3937,alc";
    for (std::size_t i = 0; i < fecs.size(); ++i) cmd += fmt::format(" -d udp.port=={},alc", 5000 + i);
    // occurrence=f keeps just the first value of a repeated field, so a column never holds a list.
    cmd += " -T fields -E separator=/t -E occurrence=f";
    for (const auto& f : kFields) cmd += " -e " + f;
    cmd += " 2>/dev/null";
    std::istringstream rows(run(cmd));
    std::istringstream manifest(manifest_jsonl(*cap));
    std::string row, m;
    std::size_t n = 0, closes = 0;
    // Manifest lines and tshark rows are read in lockstep, pairing the nth line with the nth
    // frame.
    while (std::getline(manifest, m)) {
        ASSERT_TRUE(std::getline(rows, row)) << "tshark gave fewer frames than written";
        std::vector<std::string> v;
        std::size_t start = 0;
        for (std::size_t k = 0; k < kFields.size(); ++k) {
            const auto tab = row.find('\t', start);
            v.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            // After the last tab, start rests at row.size(), where substr yields an empty string,
            // so a short row still fills v to its full length.
            start = tab == std::string::npos ? row.size() : tab + 1;
        }
        auto doc = common::json::parse(m);
        ASSERT_TRUE(doc.ok());
        const auto& j = doc->root();
        // A missing key yields empty text, which num turns into its UINT64_MAX marker.
        const auto get = [&](std::string_view k) { return j.find(k) ? j.find(k)->text : std::string(); };
        SCOPED_TRACE(m);
        EXPECT_EQ(num(v[0]), num(get("frame")));
        EXPECT_EQ(num(v[1]), num(get("port")));
        // The value is taken from the 64-bit column when the plain one is empty; the TOI is
        // handled likewise.
        EXPECT_EQ(num(v[2].empty() ? v[3] : v[2]), num(get("tsi")));
        EXPECT_EQ(num(v[4].empty() ? v[5] : v[4]), num(get("toi")));
        EXPECT_EQ(num(v[6]), num(get("cp")));
        EXPECT_EQ(flag(v[9]), j.find("close_object")->boolean);
        EXPECT_EQ(flag(v[10]), j.find("close_session")->boolean);
        if (!j.find("close_session")->boolean) {
            EXPECT_EQ(num(v[7]), num(get("sbn")));
            EXPECT_EQ(num(v[8]), num(get("esi")));
        }
        if (j.find("fdt_instance_id")) {
            EXPECT_EQ(num(v[11]), num(get("fdt_instance_id")));
        }
        closes += j.find("close_object")->boolean;
        ++n;
    }
    EXPECT_EQ(n, cap->datagrams.size());
    // Without at least one close, the flag comparison would only have matched false against false.
    EXPECT_GT(closes, 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
