// The MPEG-7 textual type: language from xml:lang, required text, JSON and XML forms.
#include <gtest/gtest.h>

#include <string>

#include "common/src/record.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::json_of;

using signalling::mpeg7::Textual;
using signalling::mpeg7::TextualMpeg7;

TEST(Mpeg7Textual, ReadsTextAndLanguage) {
    struct Case {
        std::string xml;
        std::string json;
    };
    // Names are matched without their prefix, so "lang" fills "@xml:lang", and "a:lang" after
    // "xml:lang" is the same field met twice. Text is trimmed: " mot " gives "mot", and three
    // spaces count as no text at all. The child's "y" stays out of the parent's text.
    const Case cases[] = {
        {R"(<NetworkName xml:lang="eng">Example</NetworkName>)", R"({"$text":"Example","@xml:lang":"eng"})"},
        {R"(<NetworkName>Example</NetworkName>)", R"({"$text":"Example"})"},
        {R"(<NetworkName lang="fr"> mot </NetworkName>)", R"({"$text":"mot","@xml:lang":"fr"})"},
        {R"(<NetworkName other="x">Example<Child>y</Child></NetworkName>)", R"({"$text":"Example"})"},
        {R"(<NetworkName xml:lang="eng"/>)", "error: missing field `$text`"},
        {R"(<NetworkName>   </NetworkName>)", "error: missing field `$text`"},
        {R"(<NetworkName xml:lang="eng" a:lang="fr">x</NetworkName>)", "error: duplicate field `@xml:lang`"},
    };
    // Both types must give the same JSON and the same failure text, so one table serves the two.
    for (const auto& c : cases) {
        EXPECT_EQ(json_of<Textual>(c.xml), c.json) << c.xml;
        EXPECT_EQ(json_of<TextualMpeg7>(c.xml), c.json) << c.xml;
    }
}

TEST(Mpeg7Textual, WritesXmlLangAndReadsItBack) {
    TextualMpeg7 t{"Example", "eng"};
    auto xml = common::record::write_xml(t, "Name", 0);
    ASSERT_TRUE(xml.ok());
    // This is a search, not a comparison, because the written document starts with the XML
    // declaration.
    EXPECT_NE(xml->find(R"(<Name xml:lang="eng">Example</Name>)"), std::string::npos) << *xml;
    auto back = common::record::read_xml<TextualMpeg7>(*xml);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, t);
}

}  // namespace
