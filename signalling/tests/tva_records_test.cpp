// The TV-Anytime records of DVB-I: reading (names, twins, bases, errors), JSON and XML forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/videoattributes.hpp"

namespace {

using namespace signalling::tva;

// The record's JSON, or "error: " and the reader's reason.
template <class R>
std::string json_of(std::string_view xml) {
    auto r = common::record::read_xml<R>(xml);
    if (!r.ok()) return "error: " + r.error().message;
    return common::record::to_json(*r);
}

template <class R>
std::string xml_of(const R& r, std::string_view name) {
    auto x = common::record::write_xml(r, name, 0);
    return x.ok() ? x->substr(x->find("?>") + 2) : "error: " + x.error().message;
}

struct Case {
    std::string xml;
    std::string json;  // or "error: <reason>"
};
template <class R>
void expect_json(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(json_of<R>(c.xml), c.json) << c.xml;
}

TEST(TvaControlledTerm, ReadsTermsNamesAndDefinitions) {
    expect_json<ControlledTermTva>({
        {R"(<HowRelated href="urn:x"/>)", R"({"@href":"urn:x"})"},
        {R"(<HowRelated href="urn:x"><tva:Name xml:lang="en" preferred="true">Drama</tva:Name></HowRelated>)",
         R"({"tva:Name":{"$text":"Drama","@xml:lang":"en","@preferred":true},"@href":"urn:x"})"},
        {R"(<HowRelated href="u"><Name preferred="1">N</Name><Definition lang="de">D</Definition><Unknown/>text</HowRelated>)",
         R"({"tva:Name":{"$text":"N","@preferred":true},"tva:Definition":{"$text":"D","@xml:lang":"de"},"@href":"u"})"},
        {R"(<HowRelated><Name>n</Name></HowRelated>)", "error: missing field `@href`"},
        {R"(<HowRelated href="u"><Name/></HowRelated>)", "error: missing field `$text`"},
        {R"(<HowRelated href="u"><Name>a</Name><Name>b</Name></HowRelated>)", "error: duplicate field `tva:Name`"},
        {R"(<HowRelated href="u"><Name preferred="yes">a</Name></HowRelated>)", "error: \"yes\" is not a valid bool"},
    });
    // The plain twin writes and names its fields without the prefix.
    expect_json<ControlledTerm>({
        {R"(<Coding href="u"><tva:Name>N</tva:Name></Coding>)", R"({"Name":{"$text":"N"},"@href":"u"})"},
        {R"(<Coding href="u"><Name>a</Name><Name>b</Name></Coding>)", "error: duplicate field `Name`"},
    });
}

TEST(TvaGenreAndSynopsis, BasesTypesAndLengths) {
    expect_json<GenreTva>({
        {R"(<ServiceGenre href="urn:g"/>)", R"({"@href":"urn:g"})"},
        {R"(<ServiceGenre type="secondary" metadataOriginIDRef="m" href="urn:g" other="x"><Name>News</Name></ServiceGenre>)",
         R"({"tva:Name":{"$text":"News"},"@href":"urn:g","@type":"secondary","@metadataOriginIDRef":"m"})"},
        {R"(<ServiceGenre type="Main" href="u"/>)", "error: Fail to parse the enum"},
        {R"(<ServiceGenre type="main" xsi:type="other" href="u"/>)", "error: duplicate field `@type`"},
        {R"(<ServiceGenre type="main"><Name>x</Name></ServiceGenre>)", "error: missing field `@href`"},
        {R"(<ServiceGenre href="u"><x:Name>a</x:Name><Unknown><Deep/></Unknown></ServiceGenre>)", R"({"tva:Name":{"$text":"a"},"@href":"u"})"},
    });
    expect_json<SynopsisTva>({
        {R"(<ServiceDescription xml:lang="en" length="short">Text</ServiceDescription>)",
         R"({"$text":"Text","@xml:lang":"en","@length":"short"})"},
        {R"(<ServiceDescription length="extended">A long text for a brief class</ServiceDescription>)",
         R"({"$text":"A long text for a brief class","@length":"extended"})"},
        {R"(<ServiceDescription length="short"/>)", "error: missing field `$text`"},
        {R"(<ServiceDescription length="Short">t</ServiceDescription>)", "error: Fail to parse the enum"},
        {R"(<ServiceDescription>a<b/>c</ServiceDescription>)", "error: duplicate field `$text`"},
        {R"(<ServiceDescription xml:lang="en" lang="de">t</ServiceDescription>)", "error: duplicate field `@xml:lang`"},
    });
}

TEST(TvaGenre, XmlFormPutsTheBaseFirst) {
    auto g = common::record::read_xml<GenreTva>(R"(<G metadataOriginIDRef="m" type="other" href="u"><Name>n</Name></G>)");
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_EQ(xml_of(*g, "tva:Genre"), R"(<tva:Genre href="u" type="other" metadataOriginIDRef="m"><tva:Name>n</tva:Name></tva:Genre>)");
    Genre plain{ControlledTerm{TermName{{"n", "en"}, false}, std::nullopt, "u"}, std::nullopt, std::nullopt};
    EXPECT_EQ(xml_of(plain, "Genre"), R"(<Genre href="u"><Name xml:lang="en" preferred="false">n</Name></Genre>)");
}

TEST(TvaVideoAttributes, ReadsNumbersEnumsAndLists) {
    expect_json<VideoAttributesTva>({
        {R"(<VideoAttributes><HorizontalSize>1920</HorizontalSize><VerticalSize>1080</VerticalSize><Scan> progressive </Scan><FrameRate>25</FrameRate></VideoAttributes>)",
         R"({"tva:Scan":"progressive","tva:HorizontalSize":1920,"tva:VerticalSize":1080,"tva:FrameRate":"25"})"},
        {R"(<V><AspectRatio type="original">16:9</AspectRatio><Color type="colorized"/><AspectRatio>4:3</AspectRatio><AspectRatio type="publication">1:1</AspectRatio></V>)",
         R"({"tva:AspectRatio":[{"@type":"original","$value":"16:9"},{"$value":"4:3"},{"@type":"publication","$value":"1:1"}],"tva:Color":{"@type":"colorized"}})"},
        // The colour's and the aspect ratio's type in other spellings.
        {R"(<V><Color>blackAndWhiteAndColor</Color><AspectRatio><type>original</type>16:9</AspectRatio></V>)",
         R"({"tva:AspectRatio":[{"@type":"original","$value":"16:9"}],"tva:Color":{"@type":"blackAndWhiteAndColor"}})"},
        {R"(<V><HorizontalSize>0</HorizontalSize></V>)", R"({"tva:HorizontalSize":0})"},
        {R"(<V><HorizontalSize>65536</HorizontalSize></V>)", "error: invalid type: string \"65536\", expected u16"},
        {R"(<V><Scan>Progressive</Scan></V>)", "error: Fail to parse the enum"},
        {R"(<V><Color>Color</Color></V>)", "error: Fail to parse the enum"},
        {R"(<V><Color/></V>)", "error: missing field `@type`"},
        {R"(<V><Scan>interlaced</Scan><tva:Scan>interlaced</tva:Scan></V>)", "error: duplicate field `tva:Scan`"},
        {R"(<V><AspectRatio>16:9</AspectRatio><tva:AspectRatio>4:3</tva:AspectRatio></V>)", "error: duplicate field `tva:AspectRatio`"},
        {R"(<V><AspectRatio type="wide">16:9</AspectRatio></V>)", "error: Fail to parse the enum"},
        {R"(<V><AspectRatio type="original"/></V>)", "error: missing field `$value`"},
        {R"(<V><AspectRatio>16:9<b/></AspectRatio></V>)", "error: duplicate field `$value`"},
    });
}

TEST(TvaBitRate, TextRateVariableFlagAndStatistics) {
    expect_json<BitRateTva>({
        {R"(<BitRate>5000000</BitRate>)", R"({"@variable":false,"$value":5000000})"},
        {R"(<BitRate variable="1" minimum="1000">5</BitRate>)", R"({"@variable":true,"@minimum":1000,"$value":5})"},
        {R"(<BitRate maximum="18446744073709551615">4294967295</BitRate>)", R"({"@variable":false,"@maximum":18446744073709551615,"$value":4294967295})"},
        {R"(<BitRate>4294967296</BitRate>)", "error: invalid type: string \"4294967296\", expected u32"},
        {R"(<BitRate variable="yes">1</BitRate>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<BitRate variable="true"/>)", "error: missing field `$value`"},
        {R"(<BitRate><b>1</b></BitRate>)", "error: unexpected `Event::Start(\"b\")`"},
    });
    BitRate b;
    b.value = 7;
    EXPECT_EQ(xml_of(b, "tva:BitRate"), R"(<tva:BitRate variable="false">7</tva:BitRate>)");
}

}  // namespace
