// The service list entry points: the document, its organisations and offerings, its failure
// report, and the real documents of a capture and of the public reference samples.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "common/src/record.hpp"
#include "signalling/src/dvbi/servicelistentrypoints.hpp"
#include "signalling/tests/document_testkit.hpp"
#include "signalling/tests/namespace_check.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

using namespace signalling::dvbi;
using SLEP = ServiceListEntryPoints;

// The smallest registry entity that reads: one Name and no attributes. Tests that pass it to
// slep_doc with a language get a valid document, so a failure in them comes from whatever else
// they added.
const std::string kRegistry = "<ServiceListRegistryEntity><Name>R</Name></ServiceListRegistryEntity>";
// An offering cut down to a name, one URI and an empty Delivery. Delivery has to be there even
// with nothing in it, since an offering without it fails with a missing field.
const std::string kSlepOffering =
    "<ServiceListOffering><ServiceListName>L</ServiceListName><ServiceListURI><URI>http://l</URI></ServiceListURI>"
    "<Delivery/></ServiceListOffering>";

// The attribute text is pasted straight after the element name, so it must begin with a space.
// Passing it replaces the default language as a whole: a test that adds a version has to repeat
// xml:lang, and an empty string gives a root without attributes.
std::string slep_doc(const std::string& body, const std::string& attrs = " xml:lang='en'") {
    return "<ServiceListEntryPoints" + attrs + ">" + body + "</ServiceListEntryPoints>";
}

// The reader's reason, taken out of the document error's frame; "OK" when it reads.
std::string reason(const std::string& d) {
    auto r = SLEP::parse(d);
    if (r.ok()) return "OK";
    // The frame quotes the whole document, so the prefix can be rebuilt from the input. This holds
    // for input that is quoted unchanged; a document with an invalid byte is quoted with U+FFFD in
    // its place and would not match.
    const std::string prefix = "Fail to parse ServiceListEntryPoints " + d + " error :";
    const auto& m = r.error().message;
    // A non-fatal check, because the fatal ASSERT macros need a function returning void and this
    // one returns a string.
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // starts-with test. A message in another frame comes back whole, so the caller's comparison
    // fails and shows it.
    if (m.rfind(prefix, 0) != 0) return "bad frame: " + m;
    return m.substr(prefix.size());
}

// Gives the JSON view, or the full framed message on failure. The frame is kept here, unlike in
// reason, so a failure shows up in the comparison together with the document that caused it.
std::string json(const std::string& d) {
    auto r = SLEP::parse(d);
    return r.ok() ? r->to_json() : "error: " + r.error().message;
}

// The four declarations the JSON view shows for a document that declares none. The tva namespace
// is not among them. The text ends in a comma so that the next member can follow directly.
const std::string kSlepDefaults =
    R"("@xmlns":"urn:dvb:metadata:servicelistdiscovery:2025","@xmlns:mpeg7":"urn:tva:mpeg7:2008",)"
    R"("@xmlns:xsi":"http://www.w3.org/2001/XMLSchema-instance","@xmlns:dvbi-types":"urn:dvb:metadata:servicediscovery-types:2025",)";

TEST(DvbiSlep, MinimalDocumentJsonAndXml) {
    // The input has no regulatorFlag, yet the view shows it as false. The language comes last
    // because members follow the record's order, not the document's.
    EXPECT_EQ(json(slep_doc(kRegistry)),
              "{" + kSlepDefaults + R"("ServiceListRegistryEntity":{"@regulatorFlag":false,"Name":[{"$text":"R"}]},"@xml:lang":"en"})");
    auto m = SLEP::parse(slep_doc(kRegistry));
    ASSERT_TRUE(m.ok());
    // Indent 0 puts everything on one line, so the result can be compared as a single string.
    // Writing can fail on its own, which is why it is checked before it is dereferenced.
    auto x = m->to_xml(0);
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(*x, R"(<?xml version="1.0" encoding="UTF-8"?><ServiceListEntryPoints xmlns="urn:dvb:metadata:servicelistdiscovery:2025" )"
                  R"(xmlns:mpeg7="urn:tva:mpeg7:2008" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
                  R"(xmlns:dvbi-types="urn:dvb:metadata:servicediscovery-types:2025" xml:lang="en">)"
                  R"(<ServiceListRegistryEntity regulatorFlag="false"><Name>R</Name></ServiceListRegistryEntity></ServiceListEntryPoints>)");
    // A root of another name reads the same.
    EXPECT_EQ(json("<Other xml:lang='en'>" + kRegistry + "</Other>"), json(slep_doc(kRegistry)));
}

TEST(DvbiSlep, RootNamespacesVersionAndSchemaLocation) {
    // The version has a plus sign and mpeg7 is bound to a foreign name, to show what is normalised
    // and what is kept. The number becomes 7 in both outputs, while the namespace text stays as
    // given. The xsi prefix is used here without being declared, and the attribute is still read.
    auto d = slep_doc(kRegistry, R"( xml:lang="de" version="+7" xmlns:mpeg7="urn:other" xmlns:nip="urn:n" xsi:schemaLocation="urn:a a.xsd")");
    auto m = SLEP::parse(d);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(m->version, 7u);
    EXPECT_EQ(m->xmlns_mpeg7, "urn:other");
    EXPECT_EQ(m->xmlns_nip, "urn:n");
    EXPECT_EQ(m->xsi_schema_location, "urn:a a.xsd");  // kept as the document had it
    auto j = m->to_json();
    // A declared value takes the place of the default that kSlepDefaults shows for the same
    // prefix.
    EXPECT_NE(j.find(R"("@xmlns:mpeg7":"urn:other",)"), std::string::npos) << j;
    // The search text runs from the nip declaration into the registry entity, so it also pins the
    // order of the members and that nothing stands between them.
    EXPECT_NE(j.find(R"("@xmlns:nip":"urn:n","@xsi:schemaLocation":"urn:a a.xsd","ServiceListRegistryEntity")"), std::string::npos) << j;
    EXPECT_NE(j.find(R"("@version":7,"@xml:lang":"de"})"), std::string::npos) << j;
    auto x = m->to_xml(0);
    ASSERT_TRUE(x.ok());
    EXPECT_NE(x->find(R"(xmlns:nip="urn:n" xsi:schemaLocation="urn:a a.xsd" version="7" xml:lang="de">)"), std::string::npos) << *x;
    // A declaration of MPEG-7 under another prefix is not the "mpeg7" one.
    EXPECT_FALSE(SLEP::parse(slep_doc(kRegistry, R"( xml:lang="en" xmlns:m7="urn:tva:mpeg7:2008")"))->xmlns_mpeg7);
}

// Prefixes declared empty: those with a namespace of their own are written with it (the JSON
// view keeps what was read); "nip" cannot be written.
TEST(DvbiSlep, EmptyPrefixDeclarations) {
    // The offering brings in elements that belong to the dvbi-types namespace, so that prefix is
    // in real use in the document and not merely declared.
    const std::string offering = "<ProviderOffering><Provider><Name>P</Name></Provider>" + kSlepOffering + "</ProviderOffering>";
    signalling::testing::expect_empty_prefixes_written_declared<SLEP>(
        slep_doc(kRegistry + offering, " xml:lang='en' xmlns:xsi='' xmlns:mpeg7='' xmlns:dvbi-types='' xmlns:tva=''"), "@xmlns:tva");
    auto m = SLEP::parse(slep_doc(kRegistry, " xml:lang='en' xmlns:nip=''"));
    ASSERT_TRUE(m.ok());
    auto x = m->to_xml(0);
    // Reading accepted the empty declaration; the failure comes from the writer. XML namespaces
    // 1.0 does not allow a prefix to be bound to an empty name, and nip has no default to fall
    // back on.
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(x.error().message, "cannot declare the prefix `nip` with an empty namespace name");
}

TEST(DvbiSlep, DocumentFailures) {
    // The table also fixes which fault wins. With both the language and the registry absent, the
    // registry is named. In the last row the first ProviderOffering is empty, and its missing
    // Provider is reported before the second spelling of the element counts as a duplicate. Plain
    // lang and xml:lang fill the same field, so having both is a duplicate.
    for (const auto& [d, want] : std::vector<std::pair<std::string, std::string>>{
             {slep_doc(kRegistry, ""), "missing field `@xml:lang`"},
             {slep_doc(""), "missing field `ServiceListRegistryEntity`"},
             {slep_doc("", ""), "missing field `ServiceListRegistryEntity`"},
             {slep_doc(kRegistry + kRegistry), "duplicate field `ServiceListRegistryEntity`"},
             {slep_doc(kRegistry, " xml:lang='en' version='-1'"), "invalid type: string \"-1\", expected u64"},
             {slep_doc(kRegistry, " xml:lang='en' version=''"), "invalid type: string \"\", expected u64"},
             {slep_doc(kRegistry, " xml:lang='en' lang='de'"), "duplicate field `@xml:lang`"},
             {slep_doc(kRegistry + "<ProviderOffering/><x:ProviderOffering/>"), "missing field `Provider`"},
         })
        EXPECT_EQ(reason(d), want) << d;
    // An unclosed root has to fail, but the wording of the reason is left open here.
    EXPECT_NE(reason("<ServiceListEntryPoints>"), "OK");
    EXPECT_EQ(reason(""), "Document is empty");
}

TEST(DvbiSlep, FailureIsLoggedOnceAndCut) {
    // The capture has to exist before the parse, so that the record written during it is caught.
    common::log::Capture cap;
    // The comment alone is 10000 bytes, so a log record quoting the document in full could not
    // stay within the 4096 checked below. The stray byte 0xFF can never occur in valid UTF-8.
    std::string big = slep_doc(kRegistry + "<!--" + std::string(10000, 'x') + "-->\xff", "");
    auto r = SLEP::parse(big);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("\xEF\xBF\xBD"), std::string::npos);  // the invalid byte as U+FFFD
    auto records = cap.records();
    // Fatal, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, common::log::Level::Error);
    EXPECT_EQ(records[0].target, "signalling::dvbi::servicelistentrypoints");
    EXPECT_NE(records[0].message.find(" bytes)"), std::string::npos);
    // The limit covers the whole message, including the closing note that ends in "bytes)".
    EXPECT_LE(records[0].message.size(), 4096u);
}

TEST(DvbiSlep, ProviderOfferingsAndOrganisations) {
    // An Extension stands between the two offerings, so the test shows that a list is gathered
    // across other elements and need not be contiguous.
    auto d = slep_doc(kRegistry + "<ProviderOffering xml:lang='fr'><Provider><Name>P</Name></Provider>" + kSlepOffering +
                 "</ProviderOffering><Extension extensionName='e'/><ProviderOffering><Provider><Name>Q</Name></Provider>" + kSlepOffering +
                 "</ProviderOffering>");
    auto m = SLEP::parse(d);
    ASSERT_TRUE(m.ok()) << m.error().message;
    ASSERT_EQ(m->provider_offering.size(), 2u);
    // This is the offering's own language; the document's is "en".
    EXPECT_EQ(m->provider_offering[0].lang, "fr");
    EXPECT_EQ(m->extension.size(), 1u);
    EXPECT_NE(m->to_json().find(R"("ProviderOffering":[{"@xml:lang":"fr","Provider":)"), std::string::npos);

    // The root is called O because its name plays no part in reading. A list collects elements
    // spelled the same way, so two mpeg7:Name make two entries, but mpeg7:Name followed by Name
    // opens the same field twice and is a duplicate. Unknown attributes are skipped, "1" reads as
    // true, and enum values are case-sensitive: "main" reads, "Main" does not. An empty Name
    // counts as having no text and fails.
    expect_cases<Organization>({
        {"<O><Name>A</Name></O>", R"({"@regulatorFlag":false,"Name":[{"$text":"A"}]})"},
        {"<O id='i' regulatorFlag='1' other='x'><mpeg7:Name type='main'>A</mpeg7:Name><mpeg7:Kind href='k'/><mpeg7:Name>B</mpeg7:Name></O>",
         R"({"@id":"i","@regulatorFlag":true,"Name":[{"$text":"A","@type":"main"},{"$text":"B"}],"Kind":{"@href":"k"}})"},
        {"<O><Icon><MediaUri>u</MediaUri></Icon><Name>A</Name><Icon><MediaUri>v</MediaUri></Icon></O>",
         R"({"mpeg7:Icon":[{"mpeg7:MediaUri":"u"},{"mpeg7:MediaUri":"v"}],"@regulatorFlag":false,"Name":[{"$text":"A"}]})"},
        {"<O/>", "error: missing field `Name`"},
        {"<O regulatorFlag='yes'><Name>A</Name></O>", "error: invalid type: string \"yes\", expected a boolean"},
        {"<O><mpeg7:Name>A</mpeg7:Name><Name>B</Name></O>", "error: duplicate field `Name`"},
        {"<O><mpeg7:Icon/><Icon/><Name>A</Name></O>", "error: duplicate field `mpeg7:Icon`"},
        {"<O><Name>A</Name><Address/><Address/></O>", "error: duplicate field `Address`"},
        {"<O><Name type='Main'>A</Name></O>", "error: Fail to parse the enum"},
        {"<O><Name type='main'/></O>", "error: missing field `$text`"},
        {"<O><Name type='main' x:type='former'>A</Name></O>", "error: duplicate field `@type`"},
    });
    // Provider is looked for before the offerings, and at least one offering is required.
    expect_cases<ProviderOffering>({
        {"<P/>", "error: missing field `Provider`"},
        {"<P><Provider><Name>P</Name></Provider></P>", "error: missing field `ServiceListOffering`"},
    });
}

TEST(DvbiSlep, ServiceListOffering) {
    // The long case mixes prefixes and order on purpose: x:Delivery fills Delivery, and the second
    // ServiceListName joins the first across the URI between them. "DEU AUT" stays one string and
    // is not split. Flags left out of SRSSupport come out false. Duplicates and bad attribute
    // values are reported before missing fields: two Delivery elements fail as a duplicate
    // although the name is absent too.
    expect_cases<ServiceListOfferingDvbiTypes>({
        {kSlepOffering, R"({"@regulatorListFlag":false,"dvbi-types:ServiceListName":[{"$text":"L"}],)"
                    R"("dvbi-types:ServiceListURI":[{"dvbi-types:URI":"http://l"}],"dvbi-types:Delivery":{}})"},
        {"<S lang='de' regulatorListFlag='1'><ServiceListName>A</ServiceListName><ServiceListURI><URI>u</URI></ServiceListURI>"
         "<ServiceListName xml:lang='fr'>B</ServiceListName><x:Delivery/><Language type='original'>deu</Language>"
         "<Genre href='urn:g' type='main'/><TargetCountry>DEU AUT</TargetCountry><SRSSupport postcode='true'/>"
         "<RelatedMaterial><HowRelated href='urn:logo'/></RelatedMaterial><ServiceListId>tag:x</ServiceListId></S>",
         R"({"@xml:lang":"de","@regulatorListFlag":true,"dvbi-types:ServiceListName":[{"$text":"A"},{"$text":"B","@xml:lang":"fr"}],)"
         R"("dvbi-types:ServiceListURI":[{"dvbi-types:URI":"u"}],"dvbi-types:Delivery":{},"dvbi-types:Language":[{"$text":"deu","@type":"original"}],)"
         R"("dvbi-types:Genre":[{"@href":"urn:g","@type":"main"}],"dvbi-types:TargetCountry":["DEU AUT"],)"
         R"("dvbi-types:RelatedMaterial":[{"tva:HowRelated":{"@href":"urn:logo"}}],)"
         R"("dvbi-types:SRSSupport":{"@postcode":true,"@regionID":false,"@receivedMultiplex":false},"dvbi-types:ServiceListId":"tag:x"})"},
        {"<S/>", "error: missing field `dvbi-types:ServiceListName`"},
        {"<S><ServiceListName>A</ServiceListName><ServiceListURI><URI>u</URI></ServiceListURI></S>", "error: missing field `dvbi-types:Delivery`"},
        {"<S><Delivery/><Delivery/></S>", "error: duplicate field `dvbi-types:Delivery`"},
        {"<S><ServiceListName>A</ServiceListName><dvbi-types:ServiceListName>B</dvbi-types:ServiceListName></S>",
         "error: duplicate field `dvbi-types:ServiceListName`"},
        {"<S xml:lang='en' lang='de'/>", "error: duplicate field `@xml:lang`"},
        {"<S regulatorListFlag='yes'/>", "error: invalid type: string \"yes\", expected a boolean"},
    });
}

// ---------------------------------------------------------------------------------------------
// Real documents.

std::string slurp(const std::string& rel) {
    // The shared directory is a string macro set by the build. Binary mode keeps line endings as
    // they are in the file.
    std::ifstream f(std::string(SKERROW_SHARED_DIR) + "/samples/" + rel, std::ios::binary);
    std::stringstream ss;
    // If the file cannot be opened nothing is inserted and the result is an empty string, which
    // load reports with the file's name.
    ss << f.rdbuf();
    return ss.str();
}

SLEP load(const std::string& rel) {
    auto text = slurp(rel);
    EXPECT_FALSE(text.empty()) << rel;
    auto r = SLEP::parse(text);
    // The message starts with the whole document, so the reason sits at its end and the last 300
    // characters are printed. For a message of 5000 characters the cut starts at 4700. The size
    // test keeps the unsigned subtraction from wrapping on shorter ones.
    EXPECT_TRUE(r.ok()) << rel << ": " << (r.ok() ? "" : r.error().message.substr(r.error().message.size() > 300 ? r.error().message.size() - 300 : 0));
    // A failed read hands back an empty record and the test goes on. Callers therefore use at() or
    // a fatal size check before they index into a list.
    return r.ok() ? *r : SLEP{};
}

// read -> to_xml -> read gives the same record, but for the namespace declarations the writer
// puts in place of absent ones.
void expect_round_trip(const SLEP& m) {
    // Compact and indented output both have to read back, so the line breaks and spaces added by
    // indenting must not end up in the record.
    for (int indent : {0, 2}) {
        auto xml = m.to_xml(indent);
        // A fatal check leaves this function alone; the test that called it carries on.
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        EXPECT_EQ(signalling::testing::namespace_errors(*xml), "");
        auto back = SLEP::parse(*xml);
        ASSERT_TRUE(back.ok()) << back.error().message;
        // The expectation is a copy with the absent declarations filled in. One that was read
        // stays as it is: a dvbi-types name from 2023 must come back as 2023, not as the current
        // default.
        auto want = m;
        want.xmlns = want.xmlns.value_or(std::string(ns_service_list_discovery));
        want.xmlns_mpeg7 = want.xmlns_mpeg7.value_or(std::string(ns_mpeg7));
        want.xmlns_xsi = want.xmlns_xsi.value_or(std::string(ns_xsi));
        want.xmlns_dvbi_types = want.xmlns_dvbi_types.value_or(std::string(ns_dvbi_types));
        // The tva namespace is expected only when the output has an element with that prefix.
        // Otherwise the field must still be empty after reading back.
        if (!want.xmlns_tva && xml->find("<tva:") != std::string::npos) want.xmlns_tva = std::string(ns_tva);
        EXPECT_TRUE(*back == want) << "indent " << indent;
    }
}

std::vector<std::string> list_uris(const SLEP& m) {
    std::vector<std::string> out;
    // The walk keeps document order through providers, offerings and URIs. An offering may have
    // several URIs, so the result can be longer than the number of offerings.
    for (const auto& p : m.provider_offering)
        for (const auto& o : p.service_list_offering)
            for (const auto& u : o.service_list_uri) out.push_back(u.uri);
    return out;
}

TEST(DvbiSlepSamples, CaptureEntryPoints) {
    auto m = load("nip/test-197/test-197.slep.xml");
    EXPECT_EQ(m.lang, "en");
    // Older than the default in kSlepDefaults and kept as declared.
    EXPECT_EQ(m.xmlns_dvbi_types, "urn:dvb:metadata:servicediscovery-types:2023");
    EXPECT_EQ(m.xsi_schema_location, "urn:dvb:metadata:servicelistdiscovery:2024 dvbi_service_list_discovery_v1.6.xsd");
    EXPECT_EQ(m.service_list_registry_entity.name.at(0).text.text, "SES DVB-NIP");
    ASSERT_EQ(m.service_list_registry_entity.icon.size(), 1u);
    ASSERT_EQ(m.provider_offering.size(), 1u);
    const auto& po = m.provider_offering[0];
    EXPECT_EQ(po.provider.name.at(0).text.text, "SES");
    ASSERT_EQ(po.service_list_offering.size(), 3u);
    EXPECT_EQ(list_uris(m), (std::vector<std::string>{"http://dvb.gw/ses.com/dvbi/service_list_full.xml",
                                                     "http://dvb.gw/ses.com/private/dvbi/service_list_ses_private.xml",
                                                     "http://dvb.gw/ses.com/dvbi/service_list_tp1045.xml"}));
    const auto& o = po.service_list_offering[1];
    EXPECT_EQ(o.service_list_name.at(0).text, "DVB-NIP Offline Content");
    // The DASH part is optional, so its presence is a fatal check before the arrow below.
    ASSERT_TRUE(o.delivery.dash_delivery);
    // In the record the flag sits two levels down, inside the IP part and its delivery base. The
    // JSON checked further on shows it flattened, directly on DASHDelivery.
    EXPECT_TRUE(o.delivery.dash_delivery->ip_delivery.delivery.required);
    EXPECT_EQ(o.language.at(0).language.text, "en");
    EXPECT_EQ(o.target_country, std::vector<std::string>{"LUX"});
    EXPECT_EQ(o.service_list_id, "tag:ses.com,2024:DVB-NIP_Offline_Content");
    auto j = m.to_json();
    EXPECT_NE(j.find(R"("dvbi-types:Delivery":{"dvbi-types:DASHDelivery":{"@required":true}})"), std::string::npos);
    // Email and Url are lists in the view even with a single entry.
    EXPECT_NE(j.find(R"("ElectronicAddress":{"mpeg7:Email":["dvbnip@ses.com"],"mpeg7:Url":["ses.com"]})"), std::string::npos) << j;
    expect_round_trip(m);
}

TEST(DvbiSlepSamples, ReferenceEntryPoints) {
    auto old = load("dvbi/slepr-master_2023_fa8f11a.xml");
    // The absent default namespace stays unset in the record, and the writer supplies it on
    // output. expect_round_trip allows for exactly this difference.
    EXPECT_FALSE(old.xmlns);  // prefixed declarations only
    EXPECT_EQ(old.service_list_registry_entity.name.at(0).type, OrganisationNameType::Main);
    EXPECT_EQ(old.service_list_registry_entity.contact_name.has_value(), true);
    ASSERT_GE(old.provider_offering.size(), 2u);
    EXPECT_EQ(old.provider_offering[0].provider.name.at(0).text.text, "SES");
    const auto& astra = old.provider_offering[0].service_list_offering.at(0);
    EXPECT_EQ(astra.service_list_uri.at(0).uri, "https://www.satip.info/sites/satip/files/files/ASTRA_19_2_E.xml");
    // Exact comparison of doubles works here because the text "19.2" and the literal both give the
    // same nearest value.
    EXPECT_EQ(astra.delivery.dvbs_delivery.at(0).orbital_position, std::vector<double>{19.2});
    expect_round_trip(old);

    auto cur = load("dvbi/slepr-master_2024_bd6fcae.xml");
    EXPECT_EQ(cur.provider_offering.size(), 4u);
    std::size_t offerings = 0;
    // Offerings are summed over the four providers, so the total does not depend on how they are
    // spread.
    for (const auto& p : cur.provider_offering) offerings += p.service_list_offering.size();
    EXPECT_EQ(offerings, 10u);
    EXPECT_EQ(cur.xmlns_tva, "urn:tva:metadata:2024");
    // The URI is kept as plain text: this one has no scheme and still reads.
    EXPECT_EQ(list_uris(cur).at(0), "INSTALL~~LOCATION/backend/servicelist.php?list=example.xml");
    expect_round_trip(cur);
}

}  // namespace
