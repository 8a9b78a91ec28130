// The TV-Anytime main document: the root, its reading rules and failures, and the written form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signalling/src/tva/tvamain.hpp"

namespace {

using namespace signalling::tva;

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view kNs =
    R"(xmlns="urn:tva:metadata:2024" xmlns:mpeg7="urn:tva:mpeg7:2008" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";

// The reader's reason, out of the "Fail to parse TVAMain error :" frame, or "OK".
std::string reason(std::string_view doc) {
    auto r = TVAMain::parse(doc);
    if (r.ok()) return "OK";
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    constexpr std::string_view prefix = "Fail to parse TVAMain error :";
    const auto& m = r.error().message;
    if (m.rfind(prefix, 0) != 0) return "bad frame: " + m;
    return m.substr(prefix.size());
}

TVAMain read(std::string_view doc) {
    auto r = TVAMain::parse(doc);
    EXPECT_TRUE(r.ok()) << doc << "\n" << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : TVAMain{};
}

std::string xml(const TVAMain& m, unsigned indent = 0) {
    auto x = m.to_xml(indent);
    return x.ok() ? *x : "write error: " + x.error().message;
}

// Read, written at indent 0 and 2, and each written form read back to the same record.
void expect_round_trip(const TVAMain& m) {
    for (unsigned indent : {0u, 2u}) {
        auto x = m.to_xml(indent);
        ASSERT_TRUE(x.ok()) << x.error().message;
        auto back = TVAMain::parse(*x);
        ASSERT_TRUE(back.ok()) << *x << "\n" << back.error().message;
        // Namespace declarations are written from their defaults when absent.
        TVAMain want = m;
        if (!want.xmlns) want.xmlns = std::string(tva_namespace);
        if (!want.xmlns_mpeg7) want.xmlns_mpeg7 = std::string(tva_mpeg7_namespace);
        if (!want.xmlns_xsi) want.xmlns_xsi = std::string(xsi_namespace);
        EXPECT_EQ(*back, want) << *x;
    }
}

TEST(TvaMain, EmptyRootWritesTheThreeNamespaceDefaults) {
    TVAMain m;
    EXPECT_EQ(xml(m), std::string(kDecl) + "<TVAMain " + std::string(kNs) + "/>");
    // A root that declares nothing keeps nothing; writing it back supplies the defaults.
    auto r = read("<TVAMain/>");
    EXPECT_EQ(r, TVAMain{});
    EXPECT_EQ(xml(r), xml(m));
}

TEST(TvaMain, RootAttributes) {
    auto m = read(R"(<TVAMain xmlns="urn:x" xmlns:mpeg7="urn:m" xmlns:tva="urn:t" xml:lang="en" publisher="P"
        publicationTime="2024-05-01T12:00:00+02:00" rightsOwner="R" originID="o" version="+7" type="epg"
        xsi:schemaLocation="urn:tva:metadata:2024 tva.xsd"/>)");
    EXPECT_EQ(m.xmlns, "urn:x");
    EXPECT_EQ(m.xmlns_mpeg7, "urn:m");
    EXPECT_FALSE(m.xmlns_xsi);
    EXPECT_EQ(m.lang, "en");
    EXPECT_EQ(m.version, 7u);
    EXPECT_EQ(m.type, TVAMainType::Epg);
    EXPECT_EQ(xml(m), std::string(kDecl) +
                          R"(<TVAMain xmlns="urn:x" xmlns:mpeg7="urn:m" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
                          R"( xml:lang="en" publisher="P" publicationTime="2024-05-01T10:00:00Z" rightsOwner="R" originID="o")"
                          R"( version="7" type="epg"/>)");
    expect_round_trip(m);
}

TEST(TvaMain, RootFailures) {
    struct Case {
        std::string doc, want;
    };
    std::vector<Case> cases{
        {"", "unexpected `Event::Eof`"},
        {"  <!-- only a comment -->  ", "unexpected `Event::Eof`"},
        {"abc<TVAMain/>", "invalid type: string \"abc\", expected struct TVAMain"},
        {R"(<TVAMain type="EPG"/>)", "Fail to parse the enum"},
        {R"(<TVAMain type="presentFollowing"/>)", "OK"},
        {R"(<TVAMain xml:lang="en" lang="de"/>)", "duplicate field `@xml:lang`"},
        {R"(<TVAMain version="seven"/>)", "invalid digit found in string"},
        {R"(<TVAMain version="-1"/>)", "invalid digit found in string"},
        {R"(<TVAMain publicationTime="2024-05-01"/>)", "Fail to parse date time in zulu format"},
        {R"(<TVAMain><ProgramDescription/><tva:ProgramDescription/></TVAMain>)", "duplicate field `ProgramDescription`"},
        {R"(<TVAMain><CopyrightNotice/></TVAMain>)", "missing field `$text`"},
        {R"(<TVAMain><ProgramDescription>)", "ill-formed document: start tag not closed: `</ProgramDescription>` not found before end of input"},
        // The root's name is not looked at, and nothing after its end tag is read.
        {R"(<ServiceList version="3"><Name>x</Name></ServiceList>trailing<TVAMain type="bad"/>)", "OK"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason(c.doc), c.want) << c.doc;
}

TEST(TvaMain, ProgramDescriptionAndIndent) {
    TVAMain m;
    m.program_description.emplace();
    EXPECT_EQ(xml(m), std::string(kDecl) + "<TVAMain " + std::string(kNs) + "><ProgramDescription/></TVAMain>");
    m.program_description->program_location_table.emplace();
    EXPECT_EQ(xml(m, 2), std::string(kDecl) + "<TVAMain " + std::string(kNs) +
                             ">\n  <ProgramDescription>\n    <ProgramLocationTable/>\n  </ProgramDescription>\n</TVAMain>");
    expect_round_trip(m);
    auto r = read(R"(<TVAMain><tva:ProgramDescription><Unknown><ProgramLocationTable/></Unknown><ServiceInformationTable lang="en"/>)"
                  R"(</tva:ProgramDescription></TVAMain>)");
    ASSERT_TRUE(r.program_description);
    EXPECT_FALSE(r.program_description->program_location_table);
    ASSERT_TRUE(r.program_description->service_information_table);
    EXPECT_EQ(r.program_description->service_information_table->lang, "en");
}

TEST(TvaMain, CopyrightNoticesAndWriteFailures) {
    auto m = read(R"(<TVAMain><CopyrightNotice xml:lang="en">(c) A</CopyrightNotice><X/><CopyrightNotice>B &amp; C</CopyrightNotice></TVAMain>)");
    ASSERT_EQ(m.copyright_notice.size(), 2u);
    EXPECT_EQ(m.copyright_notice[1].text, "B & C");
    expect_round_trip(m);

    // What cannot stand in well-formed XML is a write error, never bad output.
    TVAMain bad;
    bad.publisher = std::string("a\x01z");
    EXPECT_EQ(xml(bad), "write error: cannot write the character U+0001, which XML does not allow");
    bad.publisher = std::string("a\xFFz");
    EXPECT_EQ(xml(bad), "write error: cannot write a text that is not UTF-8");
    bad.publisher.reset();
    bad.xmlns_mpeg7 = "";
    EXPECT_EQ(xml(bad), "write error: cannot declare the prefix `mpeg7` with an empty namespace name");
}

}  // namespace
