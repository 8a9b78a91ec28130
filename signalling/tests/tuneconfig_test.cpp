// Tuner front-end configuration file: YAML reading rules, writing, the password, path resolution.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "signalling/src/others/tuneconfig.hpp"

namespace {

using namespace signalling::others;
using namespace signalling::dvbnip;

// The configuration read and written back, or "ERR:" and the reader's message.
std::string round(const std::string& yaml) {
    // Reading and writing in one step lets a table row state either outcome as a plain string. The
    // two prefixes differ so that a document which was read but could not be written is not
    // mistaken for one the reader refused.
    auto r = TuneConfig::from_yaml(yaml);
    if (!r.ok()) return "ERR:" + r.error().message;
    auto y = r->to_yaml();
    return y.ok() ? *y : "WRITE ERR:" + y.error().message;
}

// `want` is the complete output or message, so a row also fixes key order, which absent fields are
// written, and the reported line and column.
struct TcCase {
    std::string yaml;
    std::string want;
};

// Positions count from 1. A wrong value is reported where the value starts: in `tun: [{index: 1,
// prefix_len: 256}]` the 256 is at column 30. A missing field is reported at the start of its
// record, and a duplicate at the second key. Integers are checked against their type's width only,
// so a `prefix_len` of 255 passes and 256 does not.
TEST(TuneConfigYaml, DocumentAndRecords) {
    // Empty and null are not the same here. `files:` with no value gives an empty list, but
    // `files: null` is an error; an empty `hostname` becomes "", and a null `interface` becomes
    // the text "null". For optional text such as `username`, `~` is absent, while the quoted
    // 'null' is text and is quoted again when written. Unknown keys are skipped. Absent sections
    // are left out, whereas absent `ipv4`, `entrypoint` and credentials are written as null.
    // Sections come out in a fixed order, so `inverto` precedes `empty` although it was read after
    // it.
    for (const TcCase& c : std::vector<TcCase>{
             {"---\n", "{}\n"},
             {"# only a comment\n{}\n", "{}\n"},
             {"null\n", "ERR:invalid type: unit value, expected struct TuneConfig at line 1 column 1"},
             {"", "ERR:no YAML document at line 1 column 1"},
             {"# nothing\n", "ERR:no YAML document at line 2 column 1"},
             {"{}\n---\n{}\n", "ERR:more than one YAML document at line 2 column 1"},
             {"tap: [{}]\n", "ERR:missing field `index` at line 1 column 7"},
             {"tap:\n-\n", "ERR:missing field `index` at line 2 column 2"},
             {"tap: [{index: 1}]\n", "tap:\n- index: 1\n  ipv4: null\n"},
             {"tun: [{index: 4294967295, ipv4: 10.0.0.1, prefix_len: 255, x: {y: [1]}}]\n",
              "tun:\n- index: 4294967295\n  ipv4: 10.0.0.1\n  prefix_len: 255\n"},
             {"tun: [{index: 1, prefix_len: 256}]\n", "ERR:invalid value: integer `256`, expected u8 at line 1 column 30"},
             {"tun: [{index: 1, ipv4: '::1'}]\n", "ERR:invalid IPv4 address syntax at line 1 column 24"},
             {"tun: [{index: '1'}]\n", "ERR:invalid type: string \"1\", expected u32 at line 1 column 15"},
             {"tun: [{index: -1}]\n", "ERR:invalid value: integer `-1`, expected u32 at line 1 column 15"},
             {"tun: [{index: 1.5}]\n", "ERR:invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
             {"tun: [{index: !!int 0x10}]\n", "tun:\n- index: 16\n  ipv4: null\n"},
             {"dvb: [{prefix_len: 8}]\n", "ERR:missing field `ip` at line 1 column 7"},
             {"dvb: [{ip: '2001:db8::1', adaptor: 0, link_layer_format: TS, mpe_pid: 65535}]\n",
              "dvb:\n- ip: 2001:db8::1\n  adaptor: 0\n  entrypoint: null\n  link_layer_format: TS\n  mpe_pid: 65535\n"},
             {"dvb: [{ip: 1.2.3.4, adaptor: 0, link_layer_format: TS, mpe_pid: 65536}]\n",
              "ERR:invalid value: integer `65536`, expected u16 at line 1 column 65"},
             {"dvb: [{ip: 1.2.3.4, adaptor: 0, link_layer_format: ts}]\n",
              "ERR:unknown variant `ts`, expected `GSE-Lite` or `TS` at line 1 column 52"},
             {"dvb: [{ip: 1.2.3, adaptor: 0, link_layer_format: TS}]\n", "ERR:invalid IP address syntax at line 1 column 12"},
             {"inverto:\n- hostname:\n  tun_index: 4294967295\n", "inverto:\n- hostname: \"\"\n  tun_index: 4294967295\n  entrypoint: null\n"},
             {"inverto: [{hostname: h, tun_index: 1, entrypoint: null}]\n", "inverto:\n- hostname: h\n  tun_index: 1\n  entrypoint: null\n"},
             {"pcap: {files: [], nb_tuners: 2, net: {interface: null}}\n",
              "pcap:\n  files: []\n  net:\n    interface: \"null\"\n  nb_tuners: 2\n"},
             {"pcap: {files: , nb_tuners: 2, net: ~}\n", "pcap:\n  files: []\n  nb_tuners: 2\n"},
             {"pcap: {files: null, nb_tuners: 2}\n", "ERR:invalid type: unit value, expected a sequence at line 1 column 15"},
             {"pcap: {nb_tuners: 2}\n", "ERR:missing field `files` at line 1 column 7"},
             {"pcap: ~\nempty: {nb_tuners: 3}\ninverto: []\n", "inverto: []\nempty:\n  nb_tuners: 3\n"},
             {"empty: {nb_tuners: 3}\nempty: {nb_tuners: 3}\n", "ERR:duplicate field `empty` at line 2 column 1"},
             {"ekt: [{hostname: h, username: ~, hostname: h}]\n", "ERR:duplicate field `hostname` at line 1 column 34"},
             {"ekt: [{hostname: h, username: ~}]\n", "ekt:\n- hostname: h\n  username: null\n  password: null\n  entrypoint: null\n"},
             {"ekt: [{hostname: h, username: 'null'}]\n", "ekt:\n- hostname: h\n  username: \"null\"\n  password: null\n  entrypoint: null\n"},
             // Anchors and aliases are followed.
             {"x: &e {nb_tuners: 7}\nempty: *e\n", "empty:\n  nb_tuners: 7\n"},
             {"empty: *nowhere\n", "ERR:unknown anchor at line 1 column 8"},
             {"tap: [\n", "ERR:while parsing a flow node, did not find expected node content at line 2 column 1"},
         })
        EXPECT_EQ(round(c.yaml), c.want) << c.yaml;
}

TEST(TuneConfigYaml, DeliveryParameters) {
    // The YAML tag selects the alternative of the delivery parameters. The centre frequency is the
    // largest unsigned 64-bit value, 2^64 - 1, which would be lost if it passed through a signed
    // or floating-point number. `False` with a capital must be read as a boolean.
    const std::string t2 = "!DVBT2_NIPDeliveryParameters {plp_id: 1, T2_system_id: 2, long_T2_system_delivery_descriptor: "
                           "{SISO_MISO: SISO, bandwidth: 8 MHz, guard_interval: 1/4, transmission_type: 8k, other_frequency_flag: true, "
                           "tfs_flag: False, cell_idType: {cell_id: 1, centre_frequency: 18446744073709551615}}}";
    auto r = TuneConfig::from_yaml("pcap:\n  nb_tuners: 1\n  files:\n  - path: a.pcap\n    entrypoint: " + t2 +
                                   "\n  - {path: /b.pcap, entrypoint: !OtherDeliveryParameters }\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& files = r->pcap->files;
    // The size is asserted before both entries are indexed, and `std::get` below throws if the tag
    // led to another alternative.
    ASSERT_EQ(files.size(), 2u);
    const auto& p = std::get<DVBT2NIPDeliveryParameters>(files[0].entrypoint);
    EXPECT_EQ(p.long_t2_system_delivery_descriptor->bandwidth, BandwidthDVBT2::M8);
    EXPECT_FALSE(p.long_t2_system_delivery_descriptor->tfs_flag);
    EXPECT_TRUE(std::holds_alternative<OtherDeliveryParameters>(files[1].entrypoint));
    // A relative path is joined to the given directory, while an absolute one is returned
    // unchanged and ignores it.
    EXPECT_EQ(files[0].get_path("/data"), std::filesystem::path("/data/a.pcap"));
    EXPECT_EQ(files[1].get_path("/data"), std::filesystem::path("/b.pcap"));

    auto y = r->to_yaml();
    ASSERT_TRUE(y.ok());
    // The writer puts `entrypoint` before `path`, although the input had them the other way round.
    // Parameters without fields are written as a tag followed by `{}`.
    EXPECT_NE(y->find("- entrypoint: !DVBT2_NIPDeliveryParameters\n      plp_id: 1\n"), std::string::npos) << *y;
    EXPECT_NE(y->find("- entrypoint: !OtherDeliveryParameters {}\n    path: /b.pcap\n"), std::string::npos) << *y;
    // The fragments above cover only part of the output, so the written text is read again and the
    // whole record compared.
    auto back = TuneConfig::from_yaml(*y);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, *r);

    // The text before the entry point is 50 characters long, so errors about the entry point as a
    // whole are expected at column 51. The bad `Roll_off` value starts 41 characters further on,
    // hence column 92. A name without `!` is an ordinary string and does not select an
    // alternative.
    auto entry = [](const std::string& e) { return round("inverto: [{hostname: h, tun_index: 1, entrypoint: " + e + "}]\n"); };
    for (const TcCase& c : std::vector<TcCase>{
             {"{plp_id: 1, T2_system_id: 2}",
              "ERR:invalid type: map, expected a YAML tag starting with `!` naming the delivery parameters at line 1 column 51"},
             {"DVBT2_NIPDeliveryParameters",
              "ERR:invalid type: string \"DVBT2_NIPDeliveryParameters\", expected a YAML tag starting with `!` naming the delivery "
              "parameters at line 1 column 51"},
             {"!DVBT3 {}", "ERR:unknown variant `DVBT3`, expected one of `DVBS2_NIPDeliveryParameters`, `DVBS2X_NIPDeliveryParameters`, "
                           "`DVBT2_NIPDeliveryParameters`, `OtherDeliveryParameters` at line 1 column 51"},
             {"!DVBT2_NIPDeliveryParameters {plp_id: 1}", "ERR:missing field `T2_system_id` at line 1 column 51"},
             {"!DVBS2X_NIPDeliveryParameters {Roll_off: '0.2'}", "ERR:Fail to parse the enum at line 1 column 92"},
         })
        EXPECT_EQ(entry(c.yaml), c.want) << c.yaml;
}

TEST(TuneConfigYaml, PasswordIsNeverWrittenLoggedOrQuoted) {
    const std::string secret = "s3cr3t-Pa55";
    auto r = TuneConfig::from_yaml("ekt: [{hostname: h, password: " + secret + "}]\n");
    ASSERT_TRUE(r.ok());
    // The reader does keep the password in memory. The writer replaces it with null, so a
    // configuration that is written and read again has lost it.
    EXPECT_EQ(r->ekt->at(0).password, secret);
    auto y = r->to_yaml();
    ASSERT_TRUE(y.ok());
    EXPECT_EQ(y->find(secret), std::string::npos);
    EXPECT_NE(y->find("password: null"), std::string::npos);

    // An alias that carries the password into other fields: the failures do not quote it.
    common::log::Capture cap;
    // Reader messages normally quote the offending text, as in `string "x", expected u32`. The
    // alias puts the password where a number or a tagged value is expected, so an ordinary message
    // would reveal it. The message must still be an error, only without that text.
    for (const char* field : {"tun_index", "entrypoint"}) {
        auto bad = TuneConfig::from_yaml("ekt: [{hostname: h, password: &p " + secret + "}]\ninverto: [{hostname: h, tun_index: 1, " +
                                         field + ": *p}]\n");
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().message.find(secret), std::string::npos) << bad.error().message;
    }
    // The enum field is tried separately because an unknown variant is reported through a
    // different message, which also quotes the text it was given.
    auto enum_bad = TuneConfig::from_yaml("ekt: [{hostname: h, password: &p " + secret +
                                          "}]\ndvb: [{ip: 1.2.3.4, adaptor: 0, link_layer_format: *p}]\n");
    ASSERT_FALSE(enum_bad.ok());
    EXPECT_EQ(enum_bad.error().message.find(secret), std::string::npos);
    // The capture was set up before the three failing reads, so whatever they logged is searched
    // as well as the errors they returned.
    for (const auto& rec : cap.records()) EXPECT_EQ(rec.message.find(secret), std::string::npos) << rec.message;
}

TEST(TuneConfigFile, OpenReportsIoAndDocumentErrors) {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("skerrow-tuneconfig-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    common::log::Capture cap;
    auto missing = TuneConfig::open(dir / "missing.yaml");
    ASSERT_FALSE(missing.ok());
    // A missing file has its own error kind and leaves the log empty, so the caller can tell it
    // from a broken document and decide whether it matters.
    EXPECT_EQ(missing.error().kind, common::IoErrorKind::NotFound);
    EXPECT_TRUE(cap.records().empty());

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before `open` reads it.
    std::ofstream(dir / "bad.yaml") << "tap: [{index: x}]\n";
    auto bad = TuneConfig::open(dir / "bad.yaml");
    ASSERT_FALSE(bad.ok());
    // A document error arrives as an I/O error of kind `Other`, with the YAML reader's message
    // unchanged.
    EXPECT_EQ(bad.error().kind, common::IoErrorKind::Other);
    EXPECT_EQ(bad.error().message, "invalid type: string \"x\", expected u32 at line 1 column 15");
    // The same capture has been running since before the missing file was tried, so a count of one
    // means that the bad document was logged exactly once.
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].level, common::log::Level::Error);

    std::ofstream(dir / "good.yaml") << "empty:\n  nb_tuners: 4\n";
    auto good = TuneConfig::open(dir / "good.yaml");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->empty->nb_tuners, 4u);

    TuneConfig unwritable;
    // The byte 0xff cannot occur in UTF-8, so this path has no valid YAML text and the writer must
    // return an error. The record is built directly because the case is about writing, not
    // reading.
    unwritable.pcap = PcapConfig{{PcapFile{OtherDeliveryParameters{}, "bad\xff.pcap"}}, std::nullopt, 1};
    EXPECT_FALSE(unwritable.to_yaml().ok());
    std::filesystem::remove_all(dir);
}

}  // namespace
