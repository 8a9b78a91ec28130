// The real network and service information files and content guide manifest of two satellite
// captures: facts their summaries list, and read -> to_xml -> read gives the same record.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "common/src/json_reader.hpp"
#include "signalling/src/dvbi/servicelistentrypoints.hpp"
#include "signalling/src/dvbnip/networkinformationfile.hpp"
#include "signalling/src/dvbnip/nipcontentguidemanifest.hpp"
#include "signalling/src/dvbnip/nipschemas.hpp"
#include "signalling/src/dvbnip/nipserviceguidemanifest.hpp"
#include "signalling/src/dvbnip/contentprotectionassetssignallingmanifest.hpp"
#include "signalling/src/dvbnip/privatedatasignallingmanifest.hpp"
#include "signalling/src/dvbnip/timeoffsetfile.hpp"
#include "signalling/src/dvbnip/serviceinformationfile.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::dvbnip;

// The check on the text is an EXPECT because gtest's ASSERT macros return without a value and
// cannot be used in a function that returns a string. A file that cannot be opened therefore fails
// the test with its relative name, and the empty string is still passed on to the caller.
std::string slurp(const std::string& rel) {
    std::ifstream f(std::string(SKERROW_SHARED_DIR) + "/samples/nip/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << rel;
    return ss.str();
}

// Parsed as the object writer hands it over (the object's bytes).
template <class D>
D load(const std::string& rel) {
    auto text = slurp(rel);
    // The span views the bytes of `text` without copying them, so `text` has to stay a named local
    // that outlives the parse call.
    auto r = D::parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(r.ok()) << rel << ": " << (r.ok() ? "" : r.error().message);
    // After a failed parse the caller gets a default-constructed record and carries on. That is
    // why the tests check sizes and optionals with ASSERT before they index or dereference.
    return r.ok() ? *r : D{};
}

// Written at both indents and read back: the same record, except that absent namespace
// declarations come back as the defaults that were written.
template <class D>
void expect_round_trip(const D& d, void (*fill_defaults)(D&)) {
    // The defaults go into the copy, while `d` is written as it was read, so the writer has to
    // supply the absent declarations itself. D is deduced from the function pointer as well as
    // from the record, so a lambda passed here needs a leading `+` to become a plain pointer
    // first.
    auto want = d;
    fill_defaults(want);
    for (int indent : {0, 2}) {
        auto xml = d.to_xml(indent);
        // A failed ASSERT leaves this helper alone and the calling test continues. It also stops
        // the later lines from dereferencing a result that holds an error.
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        EXPECT_EQ(signalling::testing::namespace_errors(*xml), "");
        auto back = D::parse(*xml);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_TRUE(*back == want) << "indent " << indent;
        // This compares with `d`, not with `want`: the JSON view must come out the same whether a
        // namespace declaration is absent or filled in with its default.
        EXPECT_EQ(back->to_json(), d.to_json());
    }
}
template <class D>
void nip_defaults(D& d) {
    // `value_or` keeps a declaration that the document made. The 2023 namespace of the second
    // capture survives, for example, and the 2024 one is used when there was none.
    d.xmlns = d.xmlns.value_or(std::string(signalling::nip_xmlns_2024));
    // The `requires` tests let one template serve records with different members. For a record
    // without `xmlns_mpeg7` or `xmlns_ecg2025` the branch is discarded at compile time, so the
    // missing member is not an error.
    if constexpr (requires { d.xmlns_mpeg7; }) d.xmlns_mpeg7 = d.xmlns_mpeg7.value_or(std::string(signalling::nip_mpeg7));
    if constexpr (requires { d.xmlns_ecg2025; }) d.xmlns_ecg2025 = d.xmlns_ecg2025.value_or(std::string(signalling::nip_ecg25));
    d.xmlns_xsi = d.xmlns_xsi.value_or(std::string(signalling::nip_xsi));
    d.xmlns_ext = d.xmlns_ext.value_or(std::string(signalling::nip_ext));
}

// Each capture is checked field by field, then through fragments of its JSON, and last by the
// round trip. The fixed facts come first because a round trip alone would not notice a value that
// is misread the same way both times.
TEST(NipSamples, NetworkInformationFiles) {
    auto ses = load<NetworkInformationFile>("test-197/test-197.nif.xml");
    EXPECT_EQ(ses.schema_version, 1u);
    EXPECT_EQ(ses.nif_type, NifType::PhysicalNetwork);
    const auto& net = ses.actual_broadcast_network;
    EXPECT_EQ(net.network_name, "SES");
    EXPECT_EQ(net.nip_network_id, 1u);  // summary: network 1
    ASSERT_TRUE(net.satellite_position);
    // The position is compared exactly, with no tolerance, so the reader must turn the text into
    // the same floating-point value as the literal.
    EXPECT_EQ(net.satellite_position->orbital_position, 19.2);
    EXPECT_EQ(net.satellite_position->west_east_flag, WestEastFlag::East);
    ASSERT_EQ(net.nip_stream.size(), 2u);  // summary: carriers 1045 and 1102, link 1, service 0
    EXPECT_EQ(net.nip_stream[0].nip_carrier_id, 1045u);
    EXPECT_EQ(net.nip_stream[1].nip_carrier_id, 1102u);
    EXPECT_EQ(net.nip_stream[1].nip_link_id, 1u);
    EXPECT_EQ(net.nip_stream[1].bootstrap_stream->bootstrap_type, NifType::CommercialOperator);
    // `std::get` throws when the variant holds another alternative, so this line also checks that
    // the reader chose the S2X parameters. The second capture below is expected to hold the S2
    // ones.
    const auto& s2x = std::get<DVBS2XNIPDeliveryParameters>(net.nip_stream[0].delivery_parameters);
    EXPECT_EQ(s2x.frequency, 1114100u);
    EXPECT_EQ(s2x.roll_off, RollOffDVBS2X::R020);
    // The fragment spans two keys, so it fixes their order and the short form of the number as
    // well as the values.
    EXPECT_NE(ses.to_json().find(R"("OrbitalPosition":19.2,"West_East_flag":"East")"), std::string::npos);
    expect_round_trip(ses, nip_defaults<NetworkInformationFile>);

    auto eutelsat = load<NetworkInformationFile>("test-198/test-198.nif.xml");
    EXPECT_EQ(eutelsat.xmlns, "urn:dvb:metadata:nativeip:2023");
    // The declaration is absent from the record, yet the JSON further down must show the 2024
    // extensibility namespace: the view fills in the default without changing the record.
    EXPECT_FALSE(eutelsat.xmlns_ext);
    EXPECT_EQ(eutelsat.schema_version, 0u);
    // The reader keeps the fraction of a second as nanoseconds, here 0.586 s, while the JSON
    // checked below stops at whole seconds, 16:25:34Z.
    EXPECT_EQ(eutelsat.version_update.nanos, 586000000u);
    const auto& enet = eutelsat.actual_broadcast_network;
    EXPECT_EQ(enet.nip_network_id, 318u);
    EXPECT_EQ(enet.satellite_position->orbital_position, 13.0);
    ASSERT_EQ(enet.nip_stream.size(), 2u);
    EXPECT_EQ(enet.nip_stream[0].nip_stream_provider_name.text, "EUTELSAT");
    EXPECT_EQ(enet.nip_stream[1].nip_service_id, 1501u);
    EXPECT_FALSE(enet.nip_stream[1].bootstrap_stream);
    EXPECT_EQ(std::get<DVBS2NIPDeliveryParameters>(enet.nip_stream[1].delivery_parameters).fec, Fec::F5_6);
    auto json = eutelsat.to_json();
    EXPECT_NE(json.find(R"("VersionUpdate":"2025-09-02T16:25:34Z")"), std::string::npos);
    // A whole number of degrees keeps its decimal, 13.0 and not 13.
    EXPECT_NE(json.find(R"("OrbitalPosition":13.0,)"), std::string::npos);
    EXPECT_NE(json.find(R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024")"), std::string::npos);
    // The fraction of a second is not written: compare what the written document holds.
    auto whole = eutelsat;
    // With 586000000 left in place, the record read back would hold 0 nanoseconds and the
    // comparison with the original would fail.
    whole.version_update.nanos = 0;
    expect_round_trip(whole, nip_defaults<NetworkInformationFile>);
}

TEST(NipSamples, ServiceInformationFiles) {
    auto ses = load<ServiceInformationFile>("test-197/test-197.sif.xml");
    EXPECT_EQ(ses.nip_network_provider_name.text, "SES");
    ASSERT_EQ(ses.broadcast_media_stream.size(), 2u);
    EXPECT_EQ(ses.broadcast_media_stream[1].nip_carrier_id, 1102u);
    EXPECT_EQ(ses.broadcast_media_stream[0].broadcast_media.uri.size(), 53u);
    EXPECT_EQ(ses.broadcast_media_stream[0].broadcast_media.uri.front(), "http://dvb.gw/ses.com/dvbi/cg/CoreSet");
    // Services of the summary found by their media URN.
    auto b1 = ses.find("http://dvb.gw/ses.com/livesim2/B1/Manifest.mpd");
    // The size check proves that the URI belongs to exactly one stream, and it guards the `b1[0]`
    // access that follows.
    ASSERT_EQ(b1.size(), 1u);
    EXPECT_EQ(b1[0]->nip_carrier_id, 1045u);
    auto inverto = ses.find("http://dvb.gw/inverto.tv/s1/5G-EMERGE/Live/hls/RaiStoria/RaiStoria.m3u8");
    ASSERT_EQ(inverto.size(), 1u);
    EXPECT_EQ(inverto[0]->nip_carrier_id, 1102u);
    expect_round_trip(ses, nip_defaults<ServiceInformationFile>);

    auto nif = load<NetworkInformationFile>("test-197/test-197.nif.xml");
    // Here the two files are joined. The stream found by its media URI in the service information
    // selects a network, and then a stream of that network, in the network information. Carrier
    // 1102 must lead to the second stream, with frequency 1244100, and not to the first, which has
    // 1114100.
    const auto* network = nif.find_network(*inverto[0]);
    ASSERT_NE(network, nullptr);
    ASSERT_NE(network->find_stream(*inverto[0]), nullptr);
    EXPECT_EQ(std::get<DVBS2XNIPDeliveryParameters>(network->find_stream(*inverto[0])->delivery_parameters).frequency, 1244100u);

    auto eutelsat = load<ServiceInformationFile>("test-198/test-198.sif.xml");
    ASSERT_EQ(eutelsat.broadcast_media_stream.size(), 2u);
    EXPECT_EQ(eutelsat.broadcast_media_stream[0].nip_service_id, 17702u);
    // `at(0)` throws if the URI is not found, which fails the test instead of reading past the end
    // of an empty result.
    EXPECT_EQ(eutelsat.find("http://dvb.gw/rai.it/cg/manifest.xml").at(0)->nip_carrier_id, 8400u);
    eutelsat.version_update.nanos = 0;
    expect_round_trip(eutelsat, nip_defaults<ServiceInformationFile>);
}

TEST(NipSamples, ContentGuideManifest) {
    auto m = load<NIPContentGuideManifest>("test-197/test-197.out.3.xml");
    EXPECT_EQ(m.schema_version, 1u);
    // Absent in the record, but expected with its default value in the JSON prefix below, like the
    // other namespaces.
    EXPECT_FALSE(m.xmlns_ecg2025);
    EXPECT_TRUE(m.group_info.empty());
    ASSERT_EQ(m.guide_schedule.size(), 1u);
    const auto& s = m.guide_schedule[0];
    // The duration is compared through its text form, so the check does not depend on how the
    // record stores it.
    EXPECT_EQ(signalling::duration_text(s.published_duration.text), "P5D");
    ASSERT_EQ(s.guide_session.size(), 1u);
    EXPECT_EQ(s.guide_session[0].carousel_max_data_size, 204857600u);
    ASSERT_EQ(s.guide_session[0].tag_ref.size(), 2u);
    // The tags the gateway configuration's content guide session carries (summary: CoreSet).
    EXPECT_EQ(s.guide_session[0].tag_ref[0].value, "http://dvb.gw/ses.com/dvbi/cg/CoreSet");
    // `starts_with` fixes the order of the leading keys: the namespace declarations come first,
    // then the record's own fields from `VersionUpdate` on.
    EXPECT_TRUE(m.to_json().starts_with(
              R"({"@xmlns":"urn:dvb:metadata:nativeip:2024","@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance",)"
              R"("@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@xmlns:ecg2025":"urn:dvb:metadata:nativeip:extensions:contentguide:2025",)"
              R"("VersionUpdate":"2025-02-11T11:37:03Z",)"));
    // The delimiter, absent in the document, is written (empty) and reads back as present.
    expect_round_trip(m, +[](NIPContentGuideManifest& d) {
        // The shared namespace defaults are not enough for this record. An absent delimiter also
        // comes back as an empty string, on the manifest and on each guide session, so both levels
        // are filled in.
        nip_defaults(d);
        d.namespace_delimiter = d.namespace_delimiter.value_or("");
        for (auto& sch : d.guide_schedule)
            for (auto& session : sch.guide_session) session.namespace_delimiter = session.namespace_delimiter.value_or("");
    });
}

// The OpenAPI schemas describe the JSON views: every key of the samples' JSON is a property of
// the schema of its record, and every reference names a schema of the set.
TEST(NipSamples, SchemasDescribeTheJsonViews) {
    // The parsed documents are kept in this map for the whole test because the walk below holds
    // references into them.
    std::map<std::string, common::json::Document> schemas;
    for (const auto& [name, text] : nip_document_schemas()) {
        auto d = common::json::parse(text);
        ASSERT_TRUE(d.ok()) << name;
        schemas.emplace(name, std::move(*d));
    }
    // Each document kind names a root schema, and that name must be found in the set.
    for (const auto& [kind, root] : nip_document_kinds) EXPECT_TRUE(schemas.count(std::string(root))) << kind;
    // Walks a JSON value beside the schema that describes it.
    std::function<void(const common::json::Value&, const common::json::Value&, const std::string&)> walk =
        [&](const common::json::Value& v, const common::json::Value& schema, const std::string& where) {
            // A reference is resolved before the value is looked at, and `where` stays the same
            // because no step was taken in the JSON. Cutting the 21-character prefix turns
            // "#/components/schemas/NetworkInformationFile" into "NetworkInformationFile", the key
            // in the map.
            if (const auto* ref = schema.find("$ref")) {
                const std::string name = ref->text.substr(std::string("#/components/schemas/").size());
                // ASSERT and FAIL in this lambda return from the current call only, so the callers
                // further up go on with the neighbouring values and one run can report several
                // mismatches.
                ASSERT_TRUE(schemas.count(name)) << where << ": " << ref->text;
                return walk(v, schemas.at(name).root(), where);
            }
            // Strings, numbers, booleans and nulls match neither branch. The walk compares key
            // names and nesting; it does not compare scalar types, nor does it report required
            // properties that are missing.
            if (v.is_array()) {
                for (const auto& item : v.children) walk(item.value, *schema.find("items"), where + "[]");
            } else if (v.is_object()) {
                // The first key of the object selects the alternative whose properties contain it.
                // The whole object is then walked against that alternative, so its remaining keys
                // are checked too.
                if (const auto* one_of = schema.find("oneOf")) {  // a choice: the alternative of the key
                    for (const auto& alt : one_of->children)
                        if (alt.value.find("properties")->find(v.children.at(0).key)) return walk(v, alt.value, where);
                    FAIL() << where << ": no alternative for " << v.children.at(0).key;
                }
                const auto* props = schema.find("properties");
                ASSERT_NE(props, nullptr) << where;
                for (const auto& m : v.children) {
                    const auto* p = props->find(m.key);
                    ASSERT_NE(p, nullptr) << where << "." << m.key;
                    walk(m.value, *p, where + "." + m.key);
                }
            }
        };
    auto check = [&](const std::string& root, const std::string& json) {
        auto v = common::json::parse(json);
        // The parsed value has to stay alive during the walk, which works on references into it.
        ASSERT_TRUE(v.ok());
        walk(v->root(), schemas.at(root).root(), root);
    };
    check("NetworkInformationFile", load<NetworkInformationFile>("test-197/test-197.nif.xml").to_json());
    check("NetworkInformationFile", load<NetworkInformationFile>("test-198/test-198.nif.xml").to_json());
    check("ServiceInformationFile", load<ServiceInformationFile>("test-197/test-197.sif.xml").to_json());
    check("NIPContentGuideManifest", load<NIPContentGuideManifest>("test-197/test-197.out.3.xml").to_json());
    using signalling::dvbi::ServiceListEntryPoints;
    check("ServiceListEntryPoints", load<ServiceListEntryPoints>("test-197/test-197.slep.xml").to_json());
    // `slurp` puts "samples/nip/" in front of the name, so "../dvbi/" climbs out to the
    // neighbouring "samples/dvbi/" directory.
    for (const char* f : {"slepr-master_2023_fa8f11a.xml", "slepr-master_2024_bd6fcae.xml"})
        check("ServiceListEntryPoints", load<ServiceListEntryPoints>("../dvbi/" + std::string(f)).to_json());
}

// The documents share one set of schema names: a record name that two documents reach must be
// one record, or one of them would be described by the other's schema.
TEST(NipSamples, SchemaNamesAreNotShadowed) {
    // `emplace` keeps the first text stored under a name. If two different records shared a name,
    // one of them would differ from the text held here.
    std::map<std::string, std::string> whole;
    for (const auto& [name, text] : nip_document_schemas()) whole.emplace(name, text);
    // The argument is passed for its type alone. A fresh set is filled from that one root, and
    // each schema it reaches must equal the text of the same name in the combined set. `at` throws
    // if the combined set lacks the name.
    auto alone = [&](auto root) {
        common::record::SchemaSet s;
        common::record::schema_ref<decltype(root)>(s);
        for (const auto& [name, text] : s.schemas()) EXPECT_EQ(whole.at(name), text) << name;
    };
    alone(NetworkInformationFile{});
    alone(ServiceInformationFile{});
    alone(PrivateDataSignallingManifest{});
    alone(NIPServiceGuideManifest{});
    alone(NIPContentGuideManifest{});
    alone(TimeOffsetFile{});
    alone(signalling::dvbi::ServiceListEntryPoints{});
}

// The documents of our own that the bundled sample carries read with their readers.
TEST(NipSamples, BundledSampleDocumentsRead) {
    const std::string dir = std::string(SKERROW_SOURCE_DIR) + "/tools/capgen/samples/documents/";
    // The readers return different result types, so each is wrapped in a lambda and `parse` is a
    // generic parameter. A failure is an EXPECT, so one unreadable document does not hide the
    // results of those after it.
    auto ok = [&](auto parse, const char* name) {
        std::ifstream f(dir + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        auto r = parse(ss.str());
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().message);
    };
    ok([](const std::string& t) { return NetworkInformationFile::parse(t); }, "network-information-file.xml");
    ok([](const std::string& t) { return ServiceInformationFile::parse(t); }, "service-information-file.xml");
    ok([](const std::string& t) { return NIPContentGuideManifest::parse(t); }, "content-guide-manifest.xml");
    ok([](const std::string& t) { return NIPServiceGuideManifest::parse(t); }, "service-guide-manifest.xml");
    ok([](const std::string& t) { return PrivateDataSignallingManifest::parse(t); }, "private-data-signalling-manifest.xml");
    ok([](const std::string& t) { return TimeOffsetFile::parse(t); }, "time-offset-file.xml");
    ok([](const std::string& t) { return ContentProtectionAssetsSignallingManifest::parse(t); },
       "content-protection-assets-signalling-manifest.xml");
    ok([](const std::string& t) { return signalling::dvbi::ServiceListEntryPoints::parse(t); }, "service-list-entry-points.xml");
}

}  // namespace
