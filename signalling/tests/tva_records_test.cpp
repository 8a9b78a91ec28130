// The TV-Anytime records of DVB-I: reading (names, twins, bases, errors), JSON and XML forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/controlledterm.hpp"
#include "signalling/src/tva/relatedmaterial.hpp"
#include "signalling/src/tva/videoattributes.hpp"
#include "signalling/tests/snippet_testkit.hpp"

namespace {

using snippet_test::Case;
using snippet_test::expect_cases;
using snippet_test::json_of;

using namespace signalling::tva;

// Writes a record as the element `name` and returns what follows the XML declaration, so
// expectations hold just the element. A failed write comes back as text starting with "error: ",
// which makes a comparison fail with the reason on show instead of reading an absent result.
template <class R>
std::string xml_of(const R& r, std::string_view name) {
    auto x = common::record::write_xml(r, name, 0);
    // Cuts just behind the first "?>", so the writer's output has to open with a declaration.
    // Without one, find gives npos, npos + 2 wraps round to 1, and the text would lose its first
    // character.
    return x.ok() ? x->substr(x->find("?>") + 2) : "error: " + x.error().message;
}

// Each case pairs an XML input with either the JSON of the record read from it or "error: " and
// the message. Message texts are compared too, so rewording one in the reader breaks these tests.
TEST(TvaControlledTerm, ReadsTermsNamesAndDefinitions) {
    // JSON members follow the record's field order, not the input's: the name comes before `@href`
    // although the attribute is met first. Name and tva:Name are both accepted, and the output
    // always uses the record's own spelling. Unset optional fields are left out, and unknown
    // children and stray text are dropped. For `preferred`, "1" reads as true while "yes" is
    // refused.
    expect_cases<ControlledTermTva>({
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
    expect_cases<ControlledTerm>({
        {R"(<Coding href="u"><tva:Name>N</tva:Name></Coding>)", R"({"Name":{"$text":"N"},"@href":"u"})"},
        {R"(<Coding href="u"><Name>a</Name><Name>b</Name></Coding>)", "error: duplicate field `Name`"},
    });
}

// A genre takes in the controlled term as its base, so the term's name and `@href` stand beside
// the genre's own `@type` in one flat JSON object. The base's required `@href` stays required: a
// genre with a type and a name but no href fails.
TEST(TvaGenreAndSynopsis, BasesTypesAndLengths) {
    // Attributes are matched without their prefix, so `type` and `xsi:type` are the same field and
    // giving both is a duplicate. The same matching lets x:Name fill the name. Enum values are
    // case-sensitive: "main" reads, "Main" does not.
    expect_cases<GenreTva>({
        {R"(<ServiceGenre href="urn:g"/>)", R"({"@href":"urn:g"})"},
        {R"(<ServiceGenre type="secondary" metadataOriginIDRef="m" href="urn:g" other="x"><Name>News</Name></ServiceGenre>)",
         R"({"tva:Name":{"$text":"News"},"@href":"urn:g","@type":"secondary","@metadataOriginIDRef":"m"})"},
        {R"(<ServiceGenre type="Main" href="u"/>)", "error: Fail to parse the enum"},
        {R"(<ServiceGenre type="main" xsi:type="other" href="u"/>)", "error: duplicate field `@type`"},
        {R"(<ServiceGenre type="main"><Name>x</Name></ServiceGenre>)", "error: missing field `@href`"},
        {R"(<ServiceGenre href="u"><x:Name>a</x:Name><Unknown><Deep/></Unknown></ServiceGenre>)", R"({"tva:Name":{"$text":"a"},"@href":"u"})"},
    });
    // The length is just an enum label and is not checked against the text. Since this record
    // keeps its text, a child element in the middle matters: in a<b/>c the text arrives in two
    // pieces, and the second counts as a duplicate `$text`. `xml:lang` and `lang` likewise fill
    // one field and collide.
    expect_cases<SynopsisTva>({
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

// Writing follows the field order with the base's fields first, whatever order the input had. Here
// metadataOriginIDRef, type, href goes in and href, type, metadataOriginIDRef comes out.
TEST(TvaGenre, XmlFormPutsTheBaseFirst) {
    auto g = common::record::read_xml<GenreTva>(R"(<G metadataOriginIDRef="m" type="other" href="u"><Name>n</Name></G>)");
    // Stops the test on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_EQ(xml_of(*g, "tva:Genre"), R"(<tva:Genre href="u" type="other" metadataOriginIDRef="m"><tva:Name>n</tva:Name></tva:Genre>)");
    // The braces follow the nesting of the bases, so the order of members matters: the name's text
    // and language, then its preferred flag, no definition, the href, and last the genre's two own
    // attributes, both unset. The flag is set to false rather than left unset, which is why it is
    // written out below while the unset ones are not.
    Genre plain{ControlledTerm{TermName{{"n", "en"}, false}, std::nullopt, "u"}, std::nullopt, std::nullopt};
    EXPECT_EQ(xml_of(plain, "Genre"), R"(<Genre href="u"><Name xml:lang="en" preferred="false">n</Name></Genre>)");
}

TEST(TvaVideoAttributes, ReadsNumbersEnumsAndLists) {
    // Sizes are u16, so 0 reads and 65536, one above the maximum, is refused. The frame rate stays
    // a string, hence "25" in quotes. Blanks around an enum value are trimmed, but its case must
    // match. Aspect ratios form a list that may be interrupted by other elements and keeps input
    // order. A list must stick to one spelling, though: AspectRatio followed by tva:AspectRatio
    // counts as the field given twice.
    expect_cases<VideoAttributesTva>({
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
    // The value is a u32: 4294967295 is the largest accepted, and 4294967296 fails. The maximum
    // attribute goes up to 18446744073709551615, the top of u64. A missing `variable` reads as
    // false and still shows in the JSON, unlike the unset minimum and maximum. The message for a
    // bad flag also differs from the one for a term's `preferred`, so the two expectations can't
    // share a text.
    expect_cases<BitRateTva>({
        {R"(<BitRate>5000000</BitRate>)", R"({"@variable":false,"$value":5000000})"},
        {R"(<BitRate variable="1" minimum="1000">5</BitRate>)", R"({"@variable":true,"@minimum":1000,"$value":5})"},
        {R"(<BitRate maximum="18446744073709551615">4294967295</BitRate>)", R"({"@variable":false,"@maximum":18446744073709551615,"$value":4294967295})"},
        {R"(<BitRate>4294967296</BitRate>)", "error: invalid type: string \"4294967296\", expected u32"},
        {R"(<BitRate variable="yes">1</BitRate>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<BitRate variable="true"/>)", "error: missing field `$value`"},
        {R"(<BitRate><b>1</b></BitRate>)", "error: unexpected `Event::Start(\"b\")`"},
    });
    // Just the value is set, so this pins the defaults of a new record: the variable flag is
    // written as false, and the unset minimum and maximum are absent.
    BitRate b;
    b.value = 7;
    EXPECT_EQ(xml_of(b, "tva:BitRate"), R"(<tva:BitRate variable="false">7</tva:BitRate>)");
}

TEST(TvaAudio, AttributesAndLanguage) {
    // A leading plus sign is accepted, so "+2" reads as 2, while "-1", "two" and 65536 all fail
    // with the same u16 message. The language element has no field for xml:lang, so that attribute
    // is dropped. A coding or language given twice is an error here, not a list.
    expect_cases<AudioAttributesTva>({
        {R"(<AudioAttributes/>)", "{}"},
        {R"(<AudioAttributes><SampleFrequency>48000</SampleFrequency><NumOfChannels>+2</NumOfChannels></AudioAttributes>)",
         R"({"tva:NumOfChannels":2,"tva:SampleFrequency":48000})"},
        {R"(<A><AudioLanguage type="dubbed" purpose="urn:p" xml:lang="de">eng</AudioLanguage><Coding href="c"/><Unknown><x/></Unknown></A>)",
         R"({"tva:Coding":{"@href":"c"},"tva:AudioLanguage":{"$text":"eng","@type":"dubbed","@purpose":"urn:p"}})"},
        {R"(<A><NumOfChannels>65536</NumOfChannels></A>)", "error: invalid type: string \"65536\", expected u16"},
        {R"(<A><NumOfChannels>-1</NumOfChannels></A>)", "error: invalid type: string \"-1\", expected u16"},
        {R"(<A><NumOfChannels>two</NumOfChannels></A>)", "error: invalid type: string \"two\", expected u16"},
        {R"(<A><Coding href="a"/><Coding href="b"/></A>)", "error: duplicate field `tva:Coding`"},
        {R"(<A><AudioLanguage>a</AudioLanguage><AudioLanguage>b</AudioLanguage></A>)", "error: duplicate field `tva:AudioLanguage`"},
        {R"(<A><AudioLanguage type="dubbed"/></A>)", "error: missing field `$text`"},
        {R"(<A><AudioLanguage type="Dubbed">eng</AudioLanguage></A>)", "error: Fail to parse the enum"},
        {R"(<A><AudioLanguage supplemental="maybe">eng</AudioLanguage></A>)", "error: \"maybe\" is not a valid bool"},
    });
    // The inner braces fill the base, with its text, type and supplemental flag, and "p" is the
    // purpose added by the derived record. In the written form the base's attributes therefore
    // come before the purpose, and the text becomes the element's content.
    AudioLanguage l{{"eng", signalling::mpeg7::LangType::Original, true}, "p"};
    EXPECT_EQ(xml_of(l, "tva:AudioLanguage"), R"(<tva:AudioLanguage type="original" supplemental="true" purpose="p">eng</tva:AudioLanguage>)");
}

// Covers members that are lists of records, several of which share a base. A list may be split by
// other members: two SubtitleAttributes with a SigningAttributes between them still give one array
// of two, in input order.
TEST(TvaAccessibility, ListsMembersAndTheirBase) {
    // A shared attribute for the many required terms. It is a std::string so that + can join it to
    // the literals around it; neighbouring literals are merged before any + is applied.
    const std::string ct = R"(href="urn:c")";
    // Base fields lead the JSON even if they come later in the input: the screen reader's Purpose
    // stands before its languages, which were split around it. In AppInformation the
    // Personalisation elements "a" and "b" come out under `tva:RequiredOptionalFeature`, whereas
    // in the UI attributes Personalisation is a single boolean and a second one is a duplicate. An
    // empty Closed element is read as the string "" and refused, not taken as true. Which missing
    // field is reported depends on the checking order, so inputs with two gaps pin that order.
    expect_cases<AccessibilityAttributesTva>({
        {R"(<AccessibilityAttributes/>)", "{}"},
        {"<AA><SubtitleAttributes><Carriage " + ct + "/><Coding " + ct + "/><SubtitleLanguage>en</SubtitleLanguage></SubtitleAttributes>"
         "<SigningAttributes><Coding " + ct + "/><Coding href='d'/><SignLanguage>bfi</SignLanguage><Closed>1</Closed></SigningAttributes>"
         "<SubtitleAttributes><Carriage " + ct + "/><Coding " + ct + "/><SubtitleLanguage>de</SubtitleLanguage><SuitableForTTS>true</SuitableForTTS></SubtitleAttributes></AA>",
         R"({"tva:SubtitleAttributes":[{"tva:Carriage":{"@href":"urn:c"},"tva:Coding":[{"@href":"urn:c"}],"tva:SubtitleLanguage":"en"},)"
         R"({"tva:Carriage":{"@href":"urn:c"},"tva:Coding":[{"@href":"urn:c"}],"tva:SubtitleLanguage":"de","tva:SuitableForTTS":true}],)"
         R"("tva:SigningAttributes":[{"tva:Coding":[{"@href":"urn:c"},{"@href":"d"}],"tva:SignLanguage":"bfi","tva:Closed":true}]})"},
        // The base comes first; unknown names in a member are dropped.
        {"<AA><HighContrastUIAttributes x='1'><Purpose " + ct + "/><Personalisation>false</Personalisation><Unknown/></HighContrastUIAttributes>"
         "<ScreenReaderAttributes><ScreenReaderLanguage>en</ScreenReaderLanguage><Purpose " + ct + "/><ScreenReaderLanguage>fr</ScreenReaderLanguage></ScreenReaderAttributes></AA>",
         R"({"tva:HighContrastUIAttributes":[{"tva:Personalisation":false,"tva:Purpose":[{"@href":"urn:c"}]}],)"
         R"("tva:ScreenReaderAttributes":[{"tva:Purpose":[{"@href":"urn:c"}],"tva:ScreenReaderLanguage":["en","fr"]}]})"},
        {"<AA><AudioDescriptionAttributes><AppInformation><Personalisation>a</Personalisation><RequiredStandardVersion>v</RequiredStandardVersion>"
         "<Personalisation>b</Personalisation></AppInformation><AudioAttributes/></AudioDescriptionAttributes>"
         "<DialogueEnhancementAttributes><AudioAttributes><NumOfChannels>2</NumOfChannels></AudioAttributes></DialogueEnhancementAttributes></AA>",
         R"({"tva:AudioDescriptionAttributes":[{"tva:AppInformation":{"tva:RequiredStandardVersion":"v","tva:RequiredOptionalFeature":["a","b"]},"tva:AudioAttributes":{}}],)"
         R"("tva:DialogueEnhancementAttributes":[{"tva:AudioAttributes":{"tva:NumOfChannels":2}}]})"},
        {"<AA><SubtitleAttributes/></AA>", "error: missing field `tva:Carriage`"},
        {"<AA><SubtitleAttributes><Carriage " + ct + "/><SubtitleLanguage>en</SubtitleLanguage></SubtitleAttributes></AA>", "error: missing field `tva:Coding`"},
        {"<AA><SigningAttributes><Coding " + ct + "/><Closed>yes</Closed></SigningAttributes></AA>", "error: invalid type: string \"yes\", expected a boolean"},
        {"<AA><SigningAttributes><Coding " + ct + "/><Closed/></SigningAttributes></AA>", "error: invalid type: string \"\", expected a boolean"},
        {"<AA><MagnificationUIAttributes><Personalisation>1</Personalisation><Personalisation>1</Personalisation><Purpose " + ct + "/></MagnificationUIAttributes></AA>",
         "error: duplicate field `tva:Personalisation`"},
        {"<AA><ScreenReaderAttributes><ScreenReaderLanguage>en</ScreenReaderLanguage></ScreenReaderAttributes></AA>", "error: missing field `tva:Purpose`"},
        // The record's own fields are checked before its base.
        {"<AA><AudioDescriptionAttributes><AppInformation/></AudioDescriptionAttributes></AA>", "error: missing field `tva:AudioAttributes`"},
        {"<AA><SpokenSubtitlesAttributes><AudioAttributes/><AppInformation><Personalisation>x</Personalisation></AppInformation></SpokenSubtitlesAttributes></AA>",
         "error: missing field `tva:RequiredStandardVersion`"},
        {"<AA><ResponseToUserActionAttributes><Purpose " + ct + "/><Personalisation>maybe</Personalisation></ResponseToUserActionAttributes></AA>",
         "error: invalid type: string \"maybe\", expected a boolean"},
        {"<AA><SigningAttributes><Coding " + ct + "/></SigningAttributes><tva:SigningAttributes><Coding " + ct + "/></tva:SigningAttributes></AA>",
         "error: duplicate field `tva:SigningAttributes`"},
    });
    // Every field is optional here, so an empty element reads as {}. Coding is a single term, so a
    // second one is an error, whereas the signing attributes above collect several in a list.
    expect_cases<CaptioningAttributesTva>({
        {R"(<C><BitRate>1</BitRate></C>)", R"({"tva:BitRate":{"@variable":false,"$value":1}})"},
        {R"(<C/>)", "{}"},
        {R"(<C><Coding href="a"/><Coding href="b"/></C>)", "error: duplicate field `tva:Coding`"},
    });
}

TEST(TvaRelatedMaterial, LocatorsReferencesAndFormat) {
    // An empty element is valid, but the parts have rules of their own. A media URI may lack its
    // text, while a social media reference needs both its text and referenceType. A segment
    // reference without a segmentType gets "segment", yet `@ref` must always be given. In the
    // MediaLocator error case the two unprefixed locators form one list, and it is the prefixed
    // third that counts as a duplicate.
    expect_cases<RelatedMaterialTva>({
        {R"(<RelatedMaterial/>)", "{}"},
        {R"(<RM xml:lang="en">text<HowRelated href="urn:h"/><MediaLocator><MediaUri contentType="image/png">http://i</MediaUri></MediaLocator></RM>)",
         R"({"@xml:lang":"en","tva:HowRelated":{"@href":"urn:h"},"tva:MediaLocator":[{"tva:MediaUri":{"@contentType":"image/png","$text":"http://i"}}]})"},
        {R"(<RM><MediaLocator><StreamID>12</StreamID></MediaLocator><PromotionalText>p</PromotionalText><MediaLocator contentLanguage="de">)"
         R"(<MediaUri uriType="u"/><AuxiliaryURI>a</AuxiliaryURI><AuxiliaryURI>b</AuxiliaryURI><Unknown/></MediaLocator></RM>)",
         R"({"tva:MediaLocator":[{"tva:StreamID":12},{"@contentLanguage":"de","tva:MediaUri":{"@uriType":"u"},)"
         R"("tva:AuxiliaryURI":[{"$text":"a"},{"$text":"b"}]}],"tva:PromotionalText":[{"$text":"p"}]})"},
        {R"(<RM><SegmentReference ref="r"/><SocialMediaReference referenceType="t">@x</SocialMediaReference></RM>)",
         R"({"tva:SegmentReference":{"@segmentType":"segment","@ref":"r"},"tva:SocialMediaReference":[{"$value":"@x","@referenceType":"t"}]})"},
        {R"(<RM><HowRelated href="a"/><HowRelated href="b"/></RM>)", "error: duplicate field `tva:HowRelated`"},
        {R"(<RM xml:lang="en" lang="de"/>)", "error: duplicate field `@xml:lang`"},
        {R"(<RM><MediaLocator/><MediaLocator/><tva:MediaLocator/></RM>)", "error: duplicate field `tva:MediaLocator`"},
        {R"(<RM><MediaLocator><StreamID>4294967296</StreamID></MediaLocator></RM>)", "error: invalid type: string \"4294967296\", expected u32"},
        {R"(<RM><SegmentReference segmentType="segmentgroup"/></RM>)", "error: missing field `@ref`"},
        {R"(<RM><SocialMediaReference referenceType="t"/></RM>)", "error: missing field `$value`"},
        {R"(<RM><SocialMediaReference>x</SocialMediaReference></RM>)", "error: missing field `@referenceType`"},
        {R"(<RM><SocialMediaReference referenceType="t">x<b/></SocialMediaReference></RM>)", "error: duplicate field `$value`"},
    });
}

// Format holds one of two alternatives, picked by the name of its child without the prefix. The
// JSON key of the chosen alternative has no prefix, although the fields around and inside it may.
TEST(TvaRelatedMaterial, FormatChoice) {
    // Text inside Format is taken as the name of an alternative. So "jpeg" is an unknown variant,
    // "AVAttributes" is a known one that lacks its content and fails as a unit value, and an empty
    // Format is reported under the name `$text`. File sizes are u64: 4294967296, too large for a
    // u32, reads here. The picture sizes are u16 and stop at 65535.
    expect_cases<RelatedMaterialTva>({
        {R"(<RM><Format><AVAttributes><VideoAttributes><HorizontalSize>1280</HorizontalSize></VideoAttributes></AVAttributes></Format></RM>)",
         R"({"tva:Format":{"AVAttributes":{"tva:VideoAttributes":{"tva:HorizontalSize":1280}}}})"},
        {R"(<RM><tva:Format><tva:StillPictureFormat href="urn:jpeg" horizontalSize="1920" x:verticalSize="1080"><tva:Name>JPEG</tva:Name></tva:StillPictureFormat></tva:Format></RM>)",
         R"({"tva:Format":{"StillPictureFormat":{"tva:Name":{"$text":"JPEG"},"@href":"urn:jpeg","@horizontalSize":1920,"@verticalSize":1080}}})"},
        {R"(<RM><Format><AVAttributes><FileSize>4294967296</FileSize><AudioAttributes/><VideoAttributes/><AudioAttributes><NumOfChannels>1</NumOfChannels></AudioAttributes></AVAttributes></Format></RM>)",
         R"({"tva:Format":{"AVAttributes":{"tva:FileSize":4294967296,"tva:AudioAttributes":[{},{"tva:NumOfChannels":1}],"tva:VideoAttributes":{}}}})"},
        {R"(<RM><Format><x:Picture/></Format></RM>)", "error: unknown variant `Picture`, expected `AVAttributes` or `StillPictureFormat`"},
        {R"(<RM><Format/></RM>)", "error: unknown variant `$text`, expected `AVAttributes` or `StillPictureFormat`"},
        {R"(<RM><Format>jpeg</Format></RM>)", "error: unknown variant `jpeg`, expected `AVAttributes` or `StillPictureFormat`"},
        {R"(<RM><Format>AVAttributes</Format></RM>)", "error: invalid type: unit value, expected struct AVAttributesTva"},
        {R"(<RM><Format><AVAttributes><FileSize>1</FileSize><FileSize>2</FileSize></AVAttributes></Format></RM>)", "error: duplicate field `tva:FileSize`"},
        {R"(<RM><Format><AVAttributes><FileSize>-1</FileSize></AVAttributes></Format></RM>)", "error: invalid type: string \"-1\", expected u64"},
        {R"(<RM><Format><StillPictureFormat horizontalSize="65536" href="h"/></Format></RM>)", "error: invalid type: string \"65536\", expected u16"},
        {R"(<RM><Format><StillPictureFormat horizontalSize="1"/></Format></RM>)", "error: missing field `@href`"},
    });
    // The attributes are given in reverse to show that writing restores the field order, with the
    // base's href first and then the horizontal and vertical sizes.
    auto rm = common::record::read_xml<RelatedMaterialTva>(
        R"(<RM><Format><StillPictureFormat verticalSize="2" horizontalSize="1" href="h"><Name>n</Name></StillPictureFormat></Format></RM>)");
    ASSERT_TRUE(rm.ok());
    // Prefixes in the output come from the records, not from the input, which had none: Format and
    // Name gain tva:, while the chosen StillPictureFormat is written bare. The outermost name is
    // the one passed to the helper.
    EXPECT_EQ(xml_of(*rm, "RelatedMaterial"),
              R"(<RelatedMaterial><tva:Format><StillPictureFormat href="h" horizontalSize="1" verticalSize="2"><tva:Name>n</tva:Name>)"
              R"(</StillPictureFormat></tva:Format></RelatedMaterial>)");
}

// The service list's video attributes take the plain ones in as a base: their children arrive
// set aside and read exactly as they read directly.
struct ServiceListVideoAttributes {
    // The plain twin, so its fields appear in the JSON without the tva: prefix even when the input
    // elements carry it.
    VideoAttributes video;
    // Optional and single: a second Colorimetry is an error. Its type is the prefixed twin, so a
    // name inside it would be written as tva:Name, unlike one inside the base's Coding.
    std::optional<ControlledTermTva> colorimetry;
    static constexpr std::string_view record_name = "VideoAttributes";
    // The order of this tuple is the order of the output. With the base first, Colorimetry ends up
    // last in the JSON even when the input has it between the base's own elements.
    static constexpr auto fields() {
        return std::tuple{common::record::base(&ServiceListVideoAttributes::video),
                          common::record::field("Colorimetry", &ServiceListVideoAttributes::colorimetry)};
    }
};

// Guards against the base's children losing their types on the detour through the outer record.
// Numbers, enums, booleans, lists and nested terms must give the same values and the same error
// messages as in a direct read, so 70000 must still fail as a u16.
TEST(TvaVideoAttributes, ReadSetAsideAsDirectly) {
    // The second input mixes the outer record's Colorimetry in among the base's elements and
    // shuffles their order. It shows that each child reaches the right record and that the base's
    // fields still come out in their own order, starting with Coding.
    expect_cases<ServiceListVideoAttributes>({
        {R"(<VideoAttributes><tva:HorizontalSize>1920</tva:HorizontalSize><tva:VerticalSize>1080</tva:VerticalSize></VideoAttributes>)",
         R"({"HorizontalSize":1920,"VerticalSize":1080})"},
        {R"(<V><BitRate variable="true" maximum="9">8000000</BitRate><Colorimetry href="c"/><AspectRatio type="original">16:9</AspectRatio>)"
         R"(<Coding href="urn:h264"><Name>H.264</Name></Coding><Scan>interlaced</Scan><Color type="color"/><FrameRate>25</FrameRate></V>)",
         R"({"Coding":{"Name":{"$text":"H.264"},"@href":"urn:h264"},"Scan":"interlaced","AspectRatio":[{"@type":"original","$value":"16:9"}],)"
         R"("Color":{"@type":"color"},"FrameRate":"25","BitRate":{"@variable":true,"@maximum":9,"$value":8000000},"Colorimetry":{"@href":"c"}})"},
        {R"(<V><HorizontalSize>70000</HorizontalSize></V>)", "error: invalid type: string \"70000\", expected u16"},
        {R"(<V><Scan>Interlaced</Scan></V>)", "error: Fail to parse the enum"},
        {R"(<V><Colorimetry href="a"/><Colorimetry href="b"/></V>)", "error: duplicate field `Colorimetry`"},
        {R"(<V><BitRate variable="yes">1</BitRate></V>)", "error: invalid type: string \"yes\", expected a boolean"},
    });
}

}  // namespace
