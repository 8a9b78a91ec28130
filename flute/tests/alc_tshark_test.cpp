// tshark's ALC/LCT/FEC dissector as an independent oracle: builder packets are written to a
// small pcap, dissected, and the fields compared with our parser's reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "flute/src/common/alc.hpp"
#include "flute/src/common/alccodec.hpp"

namespace flute {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Destination port of each UDP datagram in the capture. The same constant goes into tshark's
// decode-as rule, so the two must stay equal or the packets are not dissected as ALC.
constexpr std::uint16_t kPort = 4000;

// Writes the low byte first whatever the host's byte order; each cast keeps only the low 8 bits of
// the shifted value.
void le32(std::ofstream& f, std::uint32_t v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}

// Classic pcap, Ethernet, IPv4, UDP to 239.1.1.1:kPort (no UDP checksum).
void write_pcap(const std::filesystem::path& path, const std::vector<Bytes>& payloads) {
    std::ofstream f(path, std::ios::binary);
    // Written little-endian, the magic tells readers that the remaining header words are
    // little-endian too. Then come version 2.4, zone offset 0, accuracy 0, snap length 65535 and
    // link type 1 (Ethernet).
    le32(f, 0xa1b2c3d4);
    f.write("\x02\x00\x04\x00", 4);
    le32(f, 0);
    le32(f, 0);
    le32(f, 65535);
    le32(f, 1);
    std::uint32_t t = 1'700'000'000;
    for (const auto& p : payloads) {
        Bytes frame = {0x01, 0x00, 0x5e, 0x01, 0x01, 0x01, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
        // The length covers the IP header, the UDP header and the payload: 60 payload bytes give
        // 20 + 8 + 60 = 88, stored big-endian as 0x00, 0x58. It has to fit in 16 bits.
        const std::size_t ip_len = 20 + 8 + p.size();
        Bytes ip = {0x45, 0, std::uint8_t(ip_len >> 8), std::uint8_t(ip_len), 0, 0, 0x40, 0, 16, 17, 0, 0,
                    10, 0, 0, 1, 239, 1, 1, 1};
        // Bytes 10 and 11 must still be zero while the 16-bit words are summed. With a total
        // length of 88 the sum is 0x18F6C, the carry folds in to give 0x8F6D, and the complement
        // 0x7092 is stored as 0x70, 0x92.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < ip.size(); i += 2) sum += (ip[i] << 8) | ip[i + 1];
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = std::uint8_t(~sum >> 8);
        ip[11] = std::uint8_t(~sum);
        frame.insert(frame.end(), ip.begin(), ip.end());
        const std::size_t udp_len = 8 + p.size();
        Bytes udp = {0x9c, 0x40, std::uint8_t(kPort >> 8), std::uint8_t(kPort), std::uint8_t(udp_len >> 8),
                     std::uint8_t(udp_len), 0, 0};
        frame.insert(frame.end(), udp.begin(), udp.end());
        frame.insert(frame.end(), p.begin(), p.end());
        // Record header: seconds, microseconds, captured length, original length. Packets are one
        // second apart, and both lengths are equal because nothing is truncated.
        le32(f, t++);
        le32(f, 0);
        le32(f, static_cast<std::uint32_t>(frame.size()));
        le32(f, static_cast<std::uint32_t>(frame.size()));
        f.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
}

// Inserts an extension the library does not know right after the TOI.
Bytes with_unknown_ext(Bytes b, std::uint8_t het) {
    // b must hold a well-formed ALC packet, because the parse result is used directly. The offset
    // it gives is where the first extension starts, so the new one goes ahead of those already
    // there.
    auto lct = parse_lct_header(b);
    // Types from 128 up are one fixed 32-bit word without a length byte; lower types carry their
    // length in words in the second byte. Type 200 thus adds 4 bytes, and type 5 adds 8 with a
    // length of 2.
    Bytes ext = het >= 128 ? Bytes{het, 1, 2, 3} : Bytes{het, 2, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    b.insert(b.begin() + lct->header_ext_offset, ext.begin(), ext.end());
    // Byte 2 is the LCT header length in 32-bit words. It must grow by 1 or 2 with the insertion,
    // or a parser would take the end of the extensions for the payload ID.
    b[2] = static_cast<std::uint8_t>(b[2] + ext.size() / 4);
    return b;
}

// Returns the command's standard output. A command that cannot be started gives an empty string,
// and the exit status is not looked at, so callers notice a failure only by missing output.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The order matters: dissect() requests the columns in this order and assigns the returned ones in
// the same order. A TSI or TOI can appear under either its plain or its "64" name, which is why
// num() takes a second name.
const std::vector<std::string> kFields = {
    "rmt-lct.tsi",          "rmt-lct.tsi64",        "rmt-lct.toi",
    "rmt-lct.toi64",        "rmt-lct.codepoint",    "rmt-fec.sbn",
    "rmt-fec.esi",          "rmt-lct.fdt_instance_id", "rmt-lct.flute_version",
    "rmt-lct.cenc",         "rmt-fec.fti.transfer_length", "rmt-fec.fti.encoding_symbol_length",
    "rmt-fec.fti.max_source_block_length", "rmt-fec.fti.max_number_encoding_symbols", "rmt-fec.fti.num_blocks",
    "rmt-fec.fti.num_subblocks", "rmt-fec.fti.alignment", "rmt-fec.instance_id", "rmt-fec.sbl",
    "rmt-lct.flags.close_session", "rmt-lct.flags.close_object",
};

// Returns one map per line that tshark prints, in capture order. Port kPort is forced to the ALC
// dissector, "/t" is tshark's notation for a tab, and "occurrence=f" keeps just the first value of
// a repeated field, so a column never holds a list.
std::vector<std::map<std::string, std::string>> dissect(const std::filesystem::path& pcap) {
    std::string cmd = "tshark -r '" + pcap.string() + "' -d udp.port==" + std::to_string(kPort) +
                      ",alc -T fields -E separator=/t -E occurrence=f";
    for (const auto& f : kFields) cmd += " -e " + f;
    cmd += " 2>/dev/null";
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(run(cmd));
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        std::size_t start = 0;
        for (const auto& f : kFields) {
            std::size_t tab = line.find('\t', start);
            row[f] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            // When the columns run out, start stays at the end of the line. substr() accepts that
            // position and returns an empty string, so the remaining fields read as absent.
            start = tab == std::string::npos ? line.size() : tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns the value of a, or that of b when a is missing or empty. An empty result means that
// neither has a value.
std::string field(const std::map<std::string, std::string>& row, const std::string& a, const std::string& b = {}) {
    auto it = row.find(a);
    if (it != row.end() && !it->second.empty()) return it->second;
    if (!b.empty()) {
        it = row.find(b);
        if (it != row.end()) return it->second;
    }
    return {};
}

// A number field as tshark shows it (decimal or 0x hex); max() when the field is absent.
std::uint64_t num(const std::map<std::string, std::string>& row, const std::string& a, const std::string& b = {}) {
    std::string s = field(row, a, b);
    // Zero is a legitimate TSI, TOI or block number, so absence needs a value of its own;
    // otherwise a missing field would match an expected 0.
    if (s.empty()) return UINT64_MAX;
    return std::stoull(s, nullptr, 0);
}

// Accepts both the numeric and the word form of a true boolean. An absent field counts as false.
bool flag(const std::map<std::string, std::string>& row, const std::string& name) {
    std::string s = field(row, name);
    return s == "1" || s == "True";
}

// Builds one packet per entry in specs plus a close-session packet, dissects them in a single
// tshark run, then compares row i with our own parse of packet i. Without tshark the test is
// skipped, not failed.
TEST(AlcTsharkTest, FieldsAgreeWithTshark) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    // The process ID keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("alc_tshark_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    std::vector<Bytes> pkts;
    Oti nocode = Oti::new_no_code(1400, 64);
    Oti rs28 = *Oti::new_reed_solomon_rs28(1000, 200, 55);
    Oti us = *Oti::new_reed_solomon_rs28_under_specified(1000, 1000, 200);
    us.fec_instance_id = 3;
    Oti rq = *Oti::new_raptorq(1024, 40, 5, 2, 4);
    // No block partitioning runs in this test, so the number of source blocks that EXT_FTI carries
    // is set by hand, here and for Raptor below.
    std::get<RaptorQSchemeSpecific>(*rq.scheme_specific).source_blocks_length = 3;
    Oti raptor = *Oti::new_raptor(512, 40, 5, 1, 4);
    std::get<RaptorSchemeSpecific>(*raptor.scheme_specific).source_blocks_length = 2;
    Oti rs2m;
    rs2m.fec_encoding_id = FECEncodingID::ReedSolomonGF2M;
    rs2m.encoding_symbol_length = 1000;
    rs2m.maximum_source_block_length = 300;
    rs2m.max_number_of_parity_symbols = 20;
    rs2m.scheme_specific = ReedSolomonGF2MSchemeSpecific{8, 1};
    // This packet has TOI 44, and an object packet carries EXT_FTI only with this flag. The check
    // on r->oti below depends on it.
    rs2m.inband_fti = true;

    struct Spec {
        Oti oti;
        std::uint64_t tsi;
        u128 toi;
        Cenc cenc;
        int unknown_het;  // -1: none
    };
    // The two entries with TOI 0 are FDT packets. TSIs and TOIs range from 16-bit to 48-bit
    // values, and unknown extensions of both length forms (5 and 200) sit in front of known ones,
    // which both parsers must skip over.
    std::vector<Spec> specs = {
        {nocode, 1, 0, Cenc::Null, -1},
        {nocode, 0x12345, 0, Cenc::Gzip, 5},
        {nocode, 0xABCDEF012345ull, 0x1234, Cenc::Zlib, 200},
        {rs28, 7, 0x12345678ull, Cenc::Null, -1},
        {us, 7, 0x123456789ABull, Cenc::Deflate, 5},
        {rq, 9, 42, Cenc::Null, -1},
        {raptor, 9, 43, Cenc::Null, -1},
        {rs2m, 9, 44, Cenc::Null, -1},
    };
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& s = specs[i];
        Pkt p;
        p.toi = s.toi;
        // Numbers that vary with i make a row matched to the wrong packet show up as a mismatch.
        p.fdt_id = 0x12345 + std::uint32_t(i);
        p.transfer_length = 100'000 + i;
        p.payload = Bytes(32, std::uint8_t(i));
        p.sbn = 2 + std::uint32_t(i);
        p.esi = 5 + std::uint32_t(i);
        p.source_block_length = 900;
        p.cenc = s.cenc;
        // Object packets carry EXT_CENC only when this is set.
        p.inband_cenc = s.cenc != Cenc::Null;
        Bytes b = new_alc_pkt(s.oti, 0, s.tsi, p, 1, SystemTime{});
        if (s.unknown_het >= 0) b = with_unknown_ext(b, static_cast<std::uint8_t>(s.unknown_het));
        pkts.push_back(std::move(b));
    }
    pkts.push_back(new_alc_pkt_close_session(0, 77));

    const auto pcap = dir / "alc.pcap";
    write_pcap(pcap, pkts);
    auto rows = dissect(pcap);
    // Runs before the first assertion on the rows, so a failing comparison leaves no files behind.
    // Setting ALC_TSHARK_KEEP keeps the capture for inspection.
    if (!std::getenv("ALC_TSHARK_KEEP")) std::filesystem::remove_all(dir);
    // The loop below indexes both lists with i. This also catches a tshark run that printed
    // nothing.
    ASSERT_EQ(rows.size(), pkts.size());

    for (std::size_t i = 0; i < pkts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        auto r = parse_alc_pkt(pkts[i]);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(num(row, "rmt-lct.tsi", "rmt-lct.tsi64"), r->lct.tsi);
        // The largest TOI in specs needs 41 bits, so narrowing to 64 bits loses nothing.
        EXPECT_EQ(num(row, "rmt-lct.toi", "rmt-lct.toi64"), static_cast<std::uint64_t>(r->lct.toi));
        EXPECT_EQ(num(row, "rmt-lct.codepoint"), r->lct.cp);
        EXPECT_EQ(flag(row, "rmt-lct.flags.close_session"), r->lct.close_session);
        EXPECT_EQ(flag(row, "rmt-lct.flags.close_object"), r->lct.close_object);
        if (r->fdt_info) {
            EXPECT_EQ(num(row, "rmt-lct.fdt_instance_id"), r->fdt_info->fdt_instance_id);
            EXPECT_EQ(num(row, "rmt-lct.flute_version"), r->fdt_info->version);
        } else {
            // Without EXT_FDT, as in the object packets and the close-session packet, tshark must
            // not report an instance ID either.
            EXPECT_EQ(field(row, "rmt-lct.fdt_instance_id"), "");
        }
        // tshark 4.0 finds EXT_CENC but reads the code from the extension's last byte, where RFC 6726
        // section 3.4.3 has it in the second (HET, CENC, 16 reserved bits): only presence is compared.
        EXPECT_EQ(!field(row, "rmt-lct.cenc").empty(), r->cenc.has_value());

        ASSERT_TRUE(r->oti);
        const FECEncodingID id = r->oti->fec_encoding_id;
        // tshark 4.0 knows the FTI and payload identifier layouts of encoding IDs 0, 1, 6 and 129;
        // it dissects 2 and 5 (RFC 5510) with another layout, so only the LCT fields are compared.
        if (id == FECEncodingID::ReedSolomonGF2M || id == FECEncodingID::ReedSolomonGF28) continue;
        // The payload ID's layout depends on the FEC scheme, here taken from the packet's own
        // EXT_FTI.
        auto pid = parse_payload_id(*r, *r->oti);
        ASSERT_TRUE(pid.ok());
        EXPECT_EQ(num(row, "rmt-fec.sbn"), pid->sbn);
        EXPECT_EQ(num(row, "rmt-fec.esi"), pid->esi);
        if (pid->source_block_length) {
            EXPECT_EQ(num(row, "rmt-fec.sbl"), *pid->source_block_length);
        }
        EXPECT_EQ(num(row, "rmt-fec.fti.transfer_length"), *r->transfer_length);
        EXPECT_EQ(num(row, "rmt-fec.fti.encoding_symbol_length"), r->oti->encoding_symbol_length);
        if (id == FECEncodingID::Raptor || id == FECEncodingID::RaptorQ) {
            // For the Raptor schemes EXT_FTI carries block count, sub-block count and alignment in
            // place of a maximum source block length, so those are compared here.
            std::uint64_t z = 0, n = 0, al = 0;
            if (auto* q = r->oti->raptorq()) {
                z = q->source_blocks_length, n = q->sub_blocks_length, al = q->symbol_alignment;
            } else if (auto* a = r->oti->raptor()) {
                z = a->source_blocks_length, n = a->sub_blocks_length, al = a->symbol_alignment;
            }
            EXPECT_EQ(num(row, "rmt-fec.fti.num_blocks"), z);
            EXPECT_EQ(num(row, "rmt-fec.fti.num_subblocks"), n);
            EXPECT_EQ(num(row, "rmt-fec.fti.alignment"), al);
        } else {
            EXPECT_EQ(num(row, "rmt-fec.fti.max_source_block_length"), r->oti->maximum_source_block_length);
        }
        if (id == FECEncodingID::ReedSolomonGF28UnderSpecified) {
            EXPECT_EQ(num(row, "rmt-fec.instance_id"), r->oti->fec_instance_id);
            // The wire field holds source plus parity symbols, while Oti stores the parity count
            // alone: 1000 + 200 = 1200 for this packet.
            EXPECT_EQ(num(row, "rmt-fec.fti.max_number_encoding_symbols"),
                      std::uint64_t(r->oti->maximum_source_block_length) + r->oti->max_number_of_parity_symbols);
        }
    }
}

}  // namespace
}  // namespace flute
