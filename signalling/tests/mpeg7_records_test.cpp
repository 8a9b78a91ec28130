// MPEG-7 core, media and time records: snippets read into each record, shown as JSON or as the
// exact failure text; the XML forms the writers must produce; the same records read from the
// entries a host set aside for a flattened base; and one generic check over every record type
// (a filled instance written as XML reads back equal, its JSON matches a golden).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/mpeg7/agent.hpp"
#include "signalling/src/mpeg7/electronicaddress.hpp"
#include "signalling/src/mpeg7/mediaformat.hpp"
#include "signalling/src/mpeg7/medialocator.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/rating.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/uniqueid.hpp"
#include "signalling/tests/mpeg7_testkit.hpp"

namespace {

using namespace signalling::mpeg7;
using namespace mpeg7_test;

// Hosts that flatten MPEG-7 records in, as the TV-Anytime and preference records do: their own
// fields stand beside the base, everything else reaches the base from the set-aside entries.
template <class B>
struct Host {
    // Flattened: its keys stand directly in the host's JSON object. With PlaceHost, "@id" and
    // "mpeg7:Region" appear on the same level as "@own", with no object around them.
    B base;
    // Optional, like own_child, so that cases can leave the host's fields out and test the base
    // alone; an absent one does not appear in the JSON.
    std::optional<std::string> own_attr;
    std::optional<std::string> own_child;
    static constexpr std::string_view record_name = "Host";
    static constexpr auto fields() {
        using namespace common::record;
        // The order of this tuple is the order of the JSON keys, which is why "@own" and "Own"
        // stand last in the expected texts. The call to base is qualified because inside this
        // class the plain name would find the data member.
        return std::tuple{common::record::base(&Host::base), field("@own", &Host::own_attr), field("Own", &Host::own_child)};
    }
};
using PlaceHost = Host<PlaceMpeg7>;
using TimeHost = Host<TimeMpeg7>;
using GuidanceHost = Host<ParentalGuidanceMpeg7>;
using TermHost = Host<ControlledTermUseMpeg7>;
// A host with two flattened bases and no fields of its own. Both draw on the same set of entries:
// "uri" and "domain" go to the scheme, "alias" and "href" to the alias, and an element such as
// Term that neither knows is dropped.
struct SchemeHost {
    ClassificationSchemeBaseMpeg7 scheme;
    ClassificationSchemeAliasMpeg7 alias_of;
    static constexpr std::string_view record_name = "SchemeHost";
    static constexpr auto fields() {
        using namespace common::record;
        // The scheme stands first, so its keys precede the alias's in the JSON. No member here is
        // called base, so the unqualified call finds the function.
        return std::tuple{base(&SchemeHost::scheme), base(&SchemeHost::alias_of)};
    }
};

// ---------------------------------------------------------------------------------------------
// Texts, titles, languages.

TEST(Mpeg7Records, TitlesAndExtendedLanguages) {
    // Each case pairs an XML snippet with its JSON or its failure text. An absent type reads as
    // "main", but an empty one stays empty, so the default applies only to absence. Attributes are
    // matched by local name, which makes type and x:type the same field given twice. An element
    // without text fails even when its attributes are complete.
    expect_cases<TitleMpeg7>({
        {"<Title>Hello</Title>", R"({"$text":"Hello","@type":"main"})"},
        {R"(<Title type="alternative" xml:lang="en">Hi</Title>)", R"({"$text":"Hi","@xml:lang":"en","@type":"alternative"})"},
        {R"(<Title type="">Hi</Title>)", R"({"$text":"Hi","@type":""})"},
        {R"(<Title type="a" x:type="b">Hi</Title>)", "error: duplicate field `@type`"},
        {R"(<Title type="main" xml:lang="en"/>)", "error: missing field `$text`"},
    });
    // The default is written out, so the attribute appears although the source had none. rewritten
    // reads the snippet into the record and writes it below a root named E, whatever the source
    // element was called.
    EXPECT_EQ(rewritten<TitleMpeg7>("<Title>Hello</Title>"), R"(<E type="main">Hello</E>)");

    // Unlike a title's type, this type is an enum matched with its case: "dubbed" is accepted,
    // "Dubbed" is not. It has no default and stays out of the JSON when absent. The flag takes "1"
    // as true but refuses "yes".
    expect_cases<ExtendedLanguageMpeg7>({
        {R"(<Language type="dubbed" supplemental="1">en</Language>)", R"({"$text":"en","@type":"dubbed","@supplemental":true})"},
        {R"(<Language>en</Language>)", R"({"$text":"en"})"},
        {R"(<Language type="Dubbed">en</Language>)", "error: Fail to parse the enum"},
        {R"(<Language supplemental="yes">en</Language>)", "error: \"yes\" is not a valid bool"},
        {R"(<Language type="original"/>)", "error: missing field `$text`"},
    });
    // Attributes are written in the record's order, not the source's, and the flag is written as
    // "true" even when it was read from "1".
    EXPECT_EQ(rewritten<ExtendedLanguageMpeg7>(R"(<L supplemental="1" type="dubbed">en</L>)"),
              R"(<E type="dubbed" supplemental="true">en</E>)");
}

// ---------------------------------------------------------------------------------------------
// Term uses, inline names, schemes, references.

TEST(Mpeg7Records, TermUses) {
    // The definition stands between the two names on purpose: it shows that one list may be
    // interrupted by another element and still be read as one.
    const std::string full = R"(<NameTerm href="urn:t:1"><mpeg7:Name xml:lang="en" preferred="true">One</mpeg7:Name>)"
                             R"(<mpeg7:Definition>Def</mpeg7:Definition><mpeg7:Name>Two</mpeg7:Name></NameTerm>)";
    // Both names land in a single array, in source order, ahead of the definition. The second name
    // has only its text, so its optional attributes leave no trace.
    const std::string full_json = R"({"mpeg7:Name":[{"$text":"One","@xml:lang":"en","@mpeg7:preferred":true},{"$text":"Two"}],)"
                                  R"("mpeg7:Definition":[{"$text":"Def"}],"@href":"urn:t:1"})";
    // The href is required here. Items of one list must share the same spelling of their name:
    // after mpeg7:Name, a plain Name counts as a second field and fails as a duplicate. A name's
    // unknown attributes and children are skipped, but its text is required, so the case with only
    // a Child inside reports "$text" as missing.
    expect_cases<ControlledTermUseMpeg7>({
        {full, full_json},
        {"<T><Name>One</Name></T>", "error: missing field `@href`"},
        {R"(<T href="h"><mpeg7:Name>a</mpeg7:Name><Name>b</Name></T>)", "error: duplicate field `mpeg7:Name`"},
        {R"(<T href="h" x:href="i"/>)", "error: duplicate field `@href`"},
        {R"(<T href="h"><Name preferred="yes">a</Name></T>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<T href="h"><Name preferred="1" x:preferred="0">a</Name></T>)", "error: duplicate field `@mpeg7:preferred`"},
        {R"(<T href="h"><Name preferred="1" other="z"><Child/></Name></T>)", "error: missing field `$text`"},
        {R"(<T href="h"><Definition/></T>)", "error: missing field `$text`"},
        // Text before a list is skipped; text standing among a list's items is read as an item.
        {R"(<T href="h">before<Name>a</Name></T>)", R"({"mpeg7:Name":[{"$text":"a"}],"@href":"h"})"},
        {R"(<T href="h"><Name>a</Name>after</T>)", "error: invalid type: string \"after\", expected struct InlineTermDefinitionName"},
    });
    // The same content as a controlled term use, but with an optional href: an empty Role is valid
    // and gives an empty object. An attribute with a foreign prefix, x:preferred, still reads into
    // the "@mpeg7:preferred" key.
    expect_cases<TermUseMpeg7>({
        {"<Role><Name>One</Name></Role>", R"({"mpeg7:Name":[{"$text":"One"}]})"},
        {"<Role/>", "{}"},
        {R"(<Role href="h"><Name x:preferred="0" other="o">a<Sub/></Name></Role>)",
         R"({"mpeg7:Name":[{"$text":"a","@mpeg7:preferred":false}],"@href":"h"})"},
    });
    // Writing groups by field, so both names now precede the definition that stood between them.
    // Child elements and the preferred attribute get the mpeg7 prefix, whereas href stays without
    // one.
    EXPECT_EQ(rewritten<ControlledTermUseMpeg7>(full),
              R"(<E href="urn:t:1"><mpeg7:Name xml:lang="en" mpeg7:preferred="true">One</mpeg7:Name>)"
              R"(<mpeg7:Name>Two</mpeg7:Name><mpeg7:Definition>Def</mpeg7:Definition></E>)");

    // The idref may be absent, and attributes the record does not know are ignored.
    expect_cases<ReferenceMpeg7>({
        {R"(<Import idref="i" href="h" other="x"/>)", R"({"@idref":"i","@href":"h"})"},
        {R"(<Import href="h"/>)", R"({"@href":"h"})"},
    });
    // The scheme base and the alias stand flattened in their host; the header takes "@id". Set
    // aside, list items are gathered by local name, whatever their prefix.
    expect_cases<SchemeHost>({
        {R"(<CS id="cs" uri="urn:cs" domain="/a" alias="A" href="urn:cs"><Import idref="x" href="y"/><mpeg7:Import href="z"/>)"
         R"(<Term/></CS>)",
         R"({"@id":"cs","mpeg7:Import":[{"@idref":"x","@href":"y"},{"@href":"z"}],"@uri":"urn:cs","@domain":"/a",)"
         R"("@alias":"A","@href":"urn:cs"})"},
        {R"(<CS id="cs" timeUnit="PT1S" uri="urn:cs" alias="A" href="urn:cs"><Import idref="x" href="y"/><Term/>)"
         R"(<Import href="z"/></CS>)",
         R"({"@id":"cs","@timeUnit":"PT1S","mpeg7:Import":[{"@idref":"x","@href":"y"},{"@href":"z"}],"@uri":"urn:cs",)"
         R"("@alias":"A","@href":"urn:cs"})"},
        {R"(<CS alias="A" href="h"/>)", "error: missing field `@uri`"},
        {R"(<CS uri="u" alias="A"/>)", "error: missing field `@href`"},
        {R"(<CS uri="u"/>)", "error: missing field `@alias`"},
    });
}

// ---------------------------------------------------------------------------------------------
// Header, agents, person names.

TEST(Mpeg7Records, HeadersAgentsAndPersonNames) {
    // The header attributes come out in a fixed order, id before timeBase before timeUnit,
    // although the source order differs. The time unit is kept as text, so PT1N25F appears
    // unchanged. A second id or timeBase under another prefix is a duplicate, because only the
    // local name counts.
    expect_cases<PlaceMpeg7>({
        {R"(<Address unknown="u" timeBase="/b" id="p" timeUnit="PT1N25F"/>)", R"({"@id":"p","@timeBase":"/b","@timeUnit":"PT1N25F"})"},
        {R"(<Address id="p" x:id="q"/>)", "error: duplicate field `@id`"},
        {R"(<Address timeBase="a" x:timeBase="b"/>)", "error: duplicate field `@timeBase`"},
    });
    // The unknown element between the icons does not split the list: both end up in one array. A
    // failure deep inside is passed up unchanged, so an icon's inline media without a type fails
    // the whole agent with that message.
    expect_cases<AgentMpeg7>({
        {R"(<Agent id="a"/>)", R"({"@id":"a"})"},
        {R"(<Agent id="a"><Icon><MediaUri>i1</MediaUri></Icon><Other/><Icon><StreamID>2</StreamID></Icon></Agent>)",
         R"({"@id":"a","mpeg7:Icon":[{"mpeg7:MediaUri":"i1"},{"mpeg7:StreamID":{"$text":2}}]})"},
        {R"(<Agent><Icon><InlineMedia/></Icon></Agent>)", "error: missing field `@type`"},
    });
    // The rule for lists is one spelling, not one particular prefix: two m:GivenName items are
    // accepted, while mpeg7:GivenName followed by GivenName is refused. Numeration holds plain
    // strings, so its lang attribute is lost, whereas a salutation keeps its xml:lang. The parts
    // of the name come out in the record's order, with LinkingName first although it stood last in
    // the source.
    expect_cases<PersonNameMpeg7>({
        {R"(<ContactName type="main"><Unknown>x</Unknown></ContactName>)", "{}"},
        {"<N><GivenName>A</GivenName><FamilyName>B</FamilyName><GivenName>C</GivenName></N>",
         R"({"mpeg7:GivenName":[{"$text":"A"},{"$text":"C"}],"mpeg7:FamilyName":[{"$text":"B"}]})"},
        {"<N><m:GivenName>A</m:GivenName><m:GivenName>C</m:GivenName></N>", R"({"mpeg7:GivenName":[{"$text":"A"},{"$text":"C"}]})"},
        {"<N><mpeg7:GivenName>A</mpeg7:GivenName><GivenName>C</GivenName></N>", "error: duplicate field `mpeg7:GivenName`"},
        {R"(<N><GivenName initial="A"/></N>)", "error: missing field `$text`"},
        {R"(<N><Title initial="J" abbrev="Jr">Junior</Title><Salutation xml:lang="en">Sir</Salutation>)"
         R"(<Numeration lang="x">III</Numeration><LinkingName>van</LinkingName></N>)",
         R"({"mpeg7:LinkingName":[{"$text":"van"}],"mpeg7:Title":[{"$text":"Junior","@initial":"J","@abbrev":"Jr"}],)"
         R"("mpeg7:Salutation":[{"$text":"Sir","@xml:lang":"en"}],"mpeg7:Numeration":["III"]})"},
        {R"(<N><Title initial="a" x:initial="b">T</Title></N>)", "error: duplicate field `@initial`"},
    });
}

// ---------------------------------------------------------------------------------------------
// Places, positions, postal addresses.

TEST(Mpeg7Records, Places) {
    // Names and regions are lists and may alternate, but Role and PostalAddress may stand only
    // once, under any prefix. Description is not part of the record, so its text is gone from the
    // JSON. An empty Address is valid, while an empty PostalAddress inside a place fails, because
    // that record needs at least one address line. Coordinates are floating-point numbers, so
    // latitude 50 shows as 50.0.
    expect_cases<PlaceMpeg7>({
        {"<Address><Region>FR</Region><PostalAddress><AddressLine>1 rue</AddressLine><AddressLine>Paris</AddressLine>"
         "<PostingIdentifier>75001</PostingIdentifier></PostalAddress></Address>",
         R"({"mpeg7:Region":["FR"],"mpeg7:PostalAddress":{"mpeg7:AddressLine":[{"$text":"1 rue"},{"$text":"Paris"}],)"
         R"("mpeg7:PostingIdentifier":{"$text":"75001"}}})"},
        {R"(<Jurisdiction xml:lang="fr" id="j"><Description>d</Description></Jurisdiction>)", R"({"@id":"j","@xml:lang":"fr"})"},
        {"<P><Name>A</Name><Region>FR</Region><Name>B</Name><Region>DE</Region></P>",
         R"({"mpeg7:Name":[{"$text":"A"},{"$text":"B"}],"mpeg7:Region":["FR","DE"]})"},
        {"<P><Region>FR</Region><m:Region>DE</m:Region></P>", "error: duplicate field `mpeg7:Region`"},
        {"<Address/>", "{}"},
        {R"(<P><NameTerm href="h"/><Role href="r"/><AdministrativeUnit type="city">Paris</AdministrativeUnit>)"
         R"(<InternalCoordinates>x</InternalCoordinates><GeographicPosition datum="WGS84"><Point longitude="7.25" latitude="50"/>)"
         R"(</GeographicPosition></P>)",
         R"({"mpeg7:NameTerm":[{"@href":"h"}],"mpeg7:Role":{"@href":"r"},"mpeg7:GeographicPosition":{"mpeg7:Point":)"
         R"({"@longitude":7.25,"@latitude":50.0},"@datum":"WGS84"},"mpeg7:AdministrativeUnit":[{"$value":"Paris","@type":"city"}],)"
         R"("mpeg7:InternalCoordinates":"x"})"},
        {"<P><Role/><mpeg7:Role/></P>", "error: duplicate field `mpeg7:Role`"},
        {"<P><PostalAddress/></P>", "error: missing field `mpeg7:AddressLine`"},
    });
    // The datum alone is not enough, since the point is required; two points are refused even when
    // their values agree.
    expect_cases<GeographicPositionMpeg7>({
        {R"(<G datum="d"/>)", "error: missing field `mpeg7:Point`"},
        {R"(<G><Point longitude="1" latitude="2"/><m:Point longitude="1" latitude="2"/></G>)", "error: duplicate field `mpeg7:Point`"},
    });
    // Exponents are accepted, so -1e2 becomes -100.0. NaN is accepted as well and shows as null,
    // because JSON has no such number. White space is not trimmed: " 1" fails. With both
    // coordinates missing, longitude is the one reported, as it comes first in the record.
    expect_cases<GeographicPointMpeg7>({
        {R"(<Point longitude="2.35" latitude="48.85"/>)", R"({"@longitude":2.35,"@latitude":48.85})"},
        {R"(<Point longitude="2.35" latitude="48.85" altitude="35"/>)", R"({"@longitude":2.35,"@latitude":48.85,"@altitude":35.0})"},
        {R"(<Point longitude="1" altitude="NaN" latitude="-1e2"/>)", R"({"@longitude":1.0,"@latitude":-100.0,"@altitude":null})"},
        {R"(<Point longitude="1" altitude="2"/>)", "error: missing field `@latitude`"},
        {R"(<Point/>)", "error: missing field `@longitude`"},
        {R"(<Point longitude="1" latitude="abc"/>)", "error: invalid type: string \"abc\", expected f64"},
        {R"(<Point longitude=" 1" latitude="2"/>)", "error: invalid type: string \" 1\", expected f64"},
    });
    // XML output uses the shortest form of a number, so 50 is written without the ".0" that the
    // JSON shows.
    EXPECT_EQ(rewritten<GeographicPointMpeg7>(R"(<P longitude="7.25" latitude="50"/>)"), R"(<E longitude="7.25" latitude="50"/>)");
    // The text is stored under "$value", and here a child element is not skipped as it is in a
    // term's name. After text, Sub counts as a second value and fails as a duplicate; on its own
    // it fails as an unexpected start tag. An unknown attribute does no harm, so the second case
    // fails only for its missing text.
    expect_cases<AdministrativeUnitMpeg7>({
        {"<U>Paris</U>", R"({"$value":"Paris"})"},
        {R"(<U type="region" other="x"/>)", "error: missing field `$value`"},
        {"<U>Paris<Sub/></U>", "error: duplicate field `$value`"},
        {"<U><Sub/></U>", "error: unexpected `Event::Start(\"Sub\")`"},
    });
    // At least one address line is required, whatever else is given. The unknown X between the
    // lines is skipped, and all three lines still form one list in source order.
    expect_cases<PostalAddressMpeg7>({
        {"<A><PostingIdentifier>1</PostingIdentifier></A>", "error: missing field `mpeg7:AddressLine`"},
        {R"(<A xml:lang="fr"><AddressLine>a</AddressLine><X/><AddressLine>b</AddressLine><AddressLine>c</AddressLine></A>)",
         R"({"@xml:lang":"fr","mpeg7:AddressLine":[{"$text":"a"},{"$text":"b"},{"$text":"c"}]})"},
    });
}

// ---------------------------------------------------------------------------------------------
// Electronic addresses and telephones.

TEST(Mpeg7Records, ElectronicAddresses) {
    // Emails and telephones are interleaved and still gathered into one list each, with telephones
    // first in the JSON. Phone is not a known name and is ignored. A fax number is a plain string,
    // so its type attribute is dropped, while a telephone is a record that keeps it and therefore
    // also needs text.
    expect_cases<ElectronicAddressMpeg7>({
        {R"(<EA><Email>a@x</Email><Telephone type="central">+33 1</Telephone><Phone>0</Phone><Email>b@x</Email>)"
         R"(<Telephone>+33 2</Telephone><Url>http://x/</Url></EA>)",
         R"({"mpeg7:Telephone":[{"$value":"+33 1","@type":"central"},{"$value":"+33 2"}],"mpeg7:Email":["a@x","b@x"],)"
         R"("mpeg7:Url":["http://x/"]})"},
        {"<EA/>", "{}"},
        {R"(<EA><Fax type="x">1</Fax></EA>)", R"({"mpeg7:Fax":["1"]})"},
        {"<EA><Email>a</Email><m:Email>b</m:Email></EA>", "error: duplicate field `mpeg7:Email`"},
        {"<EA><Telephone/></EA>", "error: missing field `$value`"},
    });
    // The type may come as an attribute or as a child element, before or after the number, with or
    // without a prefix. Giving both is a duplicate even when they say the same. The value must
    // match a known one in its exact case, so "Central", "mobile" and an empty text are refused in
    // either place.
    expect_cases<TelephoneMpeg7>({
        {R"(<T type="secondary">1</T>)", R"({"$value":"1","@type":"secondary"})"},
        {"<T><type>secondary</type>2</T>", R"({"$value":"2","@type":"secondary"})"},
        {"<T>2<mpeg7:type>central</mpeg7:type></T>", R"({"$value":"2","@type":"central"})"},
        {R"(<T type="central"><type>central</type>2</T>)", "error: duplicate field `@type`"},
        {R"(<T type="Central">1</T>)", "error: Fail to parse the enum"},
        {R"(<T type="">1</T>)", "error: Fail to parse the enum"},
        {"<T><type>mobile</type>1</T>", "error: Fail to parse the enum"},
        {R"(<T type="central"/>)", "error: missing field `$value`"},
    });
    // Whichever way the type was given, it is written as an attribute.
    EXPECT_EQ(rewritten<TelephoneMpeg7>("<T><type>secondary</type>2</T>"), R"(<E type="secondary">2</E>)");
}

// ---------------------------------------------------------------------------------------------
// Ratings and parental guidance.

TEST(Mpeg7Records, RatingsAndParentalGuidance) {
    // The value stands as plain text before the scheme, the short form of the RatingValue element
    // used in the second case.
    const std::string rating = R"(<Rating>4.5<RatingScheme best="5" worst="1" style="higherBetter"/></Rating>)";
    // The value is taken from the text or from a RatingValue element, but not from both: "1"
    // followed by an element with 2 is a duplicate, and this is reported before the missing
    // scheme. When the value and the scheme are both absent, the value is named. The scheme may
    // also carry the parts of a term use, such as a name and an href.
    expect_cases<RatingMpeg7>({
        {rating, R"({"mpeg7:RatingValue":4.5,"mpeg7:RatingScheme":{"@best":5.0,"@worst":1.0,"@style":"higherBetter"}})"},
        {R"(<Rating><RatingValue>2</RatingValue><mpeg7:RatingScheme href="h" style="lowerBetter"><Name>n</Name></mpeg7:RatingScheme></Rating>)",
         R"({"mpeg7:RatingValue":2.0,"mpeg7:RatingScheme":{"mpeg7:Name":[{"$text":"n"}],"@href":"h","@style":"lowerBetter"}})"},
        {"<Rating>4</Rating>", "error: missing field `mpeg7:RatingScheme`"},
        {R"(<Rating><RatingScheme style="lowerBetter"/></Rating>)", "error: missing field `mpeg7:RatingValue`"},
        {"<Rating/>", "error: missing field `mpeg7:RatingValue`"},
        {R"(<Rating>high<RatingScheme style="lowerBetter"/></Rating>)", "error: invalid type: string \"high\", expected f64"},
        {R"(<Rating>1<RatingValue>2</RatingValue></Rating>)", "error: duplicate field `mpeg7:RatingValue`"},
    });
    // The short form is not kept: the value comes back as a RatingValue element. The limits lose
    // the ".0" they have in the JSON.
    EXPECT_EQ(rewritten<RatingMpeg7>(rating),
              R"(<E><mpeg7:RatingValue>4.5</mpeg7:RatingValue><mpeg7:RatingScheme best="5" worst="1" style="higherBetter"/></E>)");
    // Only the style is required, and its case matters. A bad limit gives "invalid float literal",
    // unlike a bad coordinate, whose message quotes the text; both wordings are fixed by these
    // tests.
    expect_cases<RatingSchemeMpeg7>({
        {R"(<S best="5"/>)", "error: missing field `@style`"},
        {R"(<S style="HigherBetter"/>)", "error: Fail to parse the enum"},
        {R"(<S style="higherBetter" best="abc"/>)", "error: invalid float literal"},
        {R"(<S style="higherBetter"><Definition>d</Definition></S>)", R"({"mpeg7:Definition":[{"$text":"d"}],"@style":"higherBetter"})"},
    });
    // Read through a host, so each value reaches the base as a set-aside entry. The age is an
    // unsigned whole number that may carry a plus sign: "+12" reads as 12, and "-1" fails like a
    // word does. Regions form a list across an unknown element, while a second MinimumAge is a
    // duplicate. Own goes to the host's own field and does not disturb the base.
    expect_cases<GuidanceHost>({
        {"<PG><MinimumAge>12</MinimumAge></PG>", R"({"mpeg7:MinimumAge":{"$text":12}})"},
        {R"(<PG><ParentalRating href="urn:r"/><Own>e</Own><mpeg7:MinimumAge>+12</mpeg7:MinimumAge></PG>)",
         R"({"mpeg7:ParentalRating":{"@href":"urn:r"},"mpeg7:MinimumAge":{"$text":12},"Own":"e"})"},
        {"<PG><Region>FR</Region><Other/><Region>DE</Region></PG>", R"({"mpeg7:Region":["FR","DE"]})"},
        {"<PG><MinimumAge>-1</MinimumAge></PG>", "error: invalid digit found in string"},
        {"<PG><MinimumAge>twelve</MinimumAge></PG>", "error: invalid digit found in string"},
        {"<PG><MinimumAge>1</MinimumAge><MinimumAge>2</MinimumAge></PG>", "error: duplicate field `mpeg7:MinimumAge`"},
        {"<PG><ParentalRating/></PG>", "error: missing field `@href`"},
    });
}

// ---------------------------------------------------------------------------------------------
// Media locators and title media.

TEST(Mpeg7Records, MediaLocatorsAndTitleMedia) {
    // No child is required, so an empty locator is valid. An empty MediaUri reads as an empty
    // string, but an empty StreamID fails, since a number needs text. The id must fit 32 unsigned
    // bits: 4294967296 is one more than the largest value, 4294967295, and gets its own message,
    // while signs and fractions fail at the offending character.
    expect_cases<MediaLocatorMpeg7>({
        {"<L><mpeg7:MediaUri>logo.png</mpeg7:MediaUri></L>", R"({"mpeg7:MediaUri":"logo.png"})"},
        {R"(<L a="b">x<MediaUri>logo.png</MediaUri><Other/></L>)", R"({"mpeg7:MediaUri":"logo.png"})"},
        {"<L><MediaUri/></L>", R"({"mpeg7:MediaUri":""})"},
        {"<L><StreamID>7</StreamID></L>", R"({"mpeg7:StreamID":{"$text":7}})"},
        {"<L><StreamID>-1</StreamID></L>", "error: invalid digit found in string"},
        {"<L><StreamID>7.5</StreamID></L>", "error: invalid digit found in string"},
        {"<L><StreamID>4294967296</StreamID></L>", "error: number too large to fit in target type"},
        {"<L><StreamID/></L>", "error: missing field `$text`"},
        {"<L/>", "{}"},
        {"<L><MediaUri>a</MediaUri><mpeg7:MediaUri>b</mpeg7:MediaUri></L>", "error: duplicate field `mpeg7:MediaUri`"},
        {"<L><InlineMedia/></L>", "error: missing field `@type`"},
    });
    // Only the type is required. Both data forms may stand side by side, and they are kept as text
    // without decoding, so AAEC appears in the JSON exactly as given.
    expect_cases<InlineMediaMpeg7>({
        {R"(<I type="image/png" other="o"><mpeg7:MediaData64>AAEC</mpeg7:MediaData64></I>)",
         R"({"mpeg7:MediaData64":"AAEC","@type":"image/png"})"},
        {R"(<I type="t"><MediaData16>00ff</MediaData16><MediaData64>AA</MediaData64></I>)",
         R"({"mpeg7:MediaData16":"00ff","mpeg7:MediaData64":"AA","@type":"t"})"},
        {"<I><MediaData16>00</MediaData16></I>", "error: missing field `@type`"},
    });
    // An image is located by a byte position or a single time point, held under "$value" with the
    // name of the chosen element; giving both is a duplicate of "$value". MediaTime is not one of
    // the choices, so it is skipped with its content and the result is empty. The locator's own
    // fields, such as MediaUri and StreamID, stand beside the choice.
    expect_cases<ImageLocatorMpeg7>({
        {R"(<TitleImage><mpeg7:MediaUri>i.png</mpeg7:MediaUri><BytePosition offset="100" length="50"/></TitleImage>)",
         R"({"mpeg7:MediaUri":"i.png","$value":{"BytePosition":{"@offset":100,"@length":50}}})"},
        {"<TitleImage><m:MediaTimePoint>T00:00:05</m:MediaTimePoint></TitleImage>", R"({"$value":{"MediaTimePoint":"T00:00:05"}})"},
        {R"(<TitleImage><MediaTimePoint>T0</MediaTimePoint><BytePosition offset="1"/></TitleImage>)", "error: duplicate field `$value`"},
        {"<TitleImage>text<MediaTime><MediaTimePoint>T0</MediaTimePoint></MediaTime></TitleImage>", "{}"},
        {R"(<TitleImage><InlineMedia type="t"><MediaData16>00</MediaData16></InlineMedia><StreamID>3</StreamID></TitleImage>)",
         R"({"mpeg7:InlineMedia":{"mpeg7:MediaData16":"00","@type":"t"},"mpeg7:StreamID":{"$text":3}})"},
        {"<TitleImage><BytePosition/></TitleImage>", "error: missing field `@offset`"},
    });
    // The counterpart for audio and video takes MediaTime or BytePosition, and here it is the lone
    // MediaTimePoint that is skipped. The nested "$value" in the first case belongs to the media
    // time and holds its duration.
    expect_cases<TemporalSegmentLocatorMpeg7>({
        {"<TitleVideo><MediaTime><MediaTimePoint>T0</MediaTimePoint><MediaDuration>PT10S</MediaDuration></MediaTime></TitleVideo>",
         R"({"$value":{"MediaTime":{"MediaTimePoint":"T0","$value":{"MediaDuration":"PT10S"}}}})"},
        {"<TitleVideo><MediaTimePoint>T0</MediaTimePoint></TitleVideo>", "{}"},
        {R"(<TitleVideo><MediaUri>v</MediaUri><BytePosition offset="+7"/></TitleVideo>)",
         R"({"mpeg7:MediaUri":"v","$value":{"BytePosition":{"@offset":7}}})"},
    });
    // Each kind of title media may appear once. An empty TitleImage is present with nothing in it
    // and shows as an empty object, unlike an absent one, which leaves no key. The image precedes
    // the audio in the JSON, whatever their order in the source.
    expect_cases<TitleMediaMpeg7>({
        {R"(<PromotionalMedia a="b">t<Other/></PromotionalMedia>)", "{}"},
        {"<PM><TitleAudio><MediaUri>a</MediaUri></TitleAudio><mpeg7:TitleImage/></PM>",
         R"({"mpeg7:TitleImage":{},"mpeg7:TitleAudio":{"mpeg7:MediaUri":"a"}})"},
        {"<PM><mpeg7:TitleVideo/><TitleVideo/></PM>", "error: duplicate field `mpeg7:TitleVideo`"},
        {"<PM><TitleImage/><TitleImage/></PM>", "error: duplicate field `mpeg7:TitleImage`"},
    });
    // The source gives children and attributes in reverse. Writing restores the record's order:
    // MediaUri, StreamID, then the position, with offset before length. BytePosition is written
    // without a prefix, unlike the elements around it.
    EXPECT_EQ(rewritten<TitleMediaMpeg7>(R"(<PM><TitleImage><BytePosition length="5" offset="1"/><StreamID>3</StreamID>)"
                                         R"(<MediaUri>u</MediaUri></TitleImage></PM>)"),
              R"(<E><mpeg7:TitleImage><mpeg7:MediaUri>u</mpeg7:MediaUri><mpeg7:StreamID>3</mpeg7:StreamID>)"
              R"(<BytePosition offset="1" length="5"/></mpeg7:TitleImage></E>)");
}

// ---------------------------------------------------------------------------------------------
// Byte positions, media times, media durations.

TEST(Mpeg7Records, BytePositionsAndMediaTimes) {
    // The offset is required, the length is not. Both are 32-bit unsigned numbers that may start
    // with a plus sign; a minus sign, a fraction, an empty text and 4294967296 all give the same
    // message with the text quoted. Unknown attributes, children and text are ignored.
    expect_cases<BytePosition>({
        {R"(<B offset="100" length="50"/>)", R"({"@offset":100,"@length":50})"},
        {R"(<B offset="+7" other="x"><Child/>text</B>)", R"({"@offset":7})"},
        {R"(<B length="50"/>)", "error: missing field `@offset`"},
        {R"(<B offset="-1"/>)", "error: invalid type: string \"-1\", expected u32"},
        {R"(<B offset="1.5"/>)", "error: invalid type: string \"1.5\", expected u32"},
        {R"(<B offset="4294967296"/>)", "error: invalid type: string \"4294967296\", expected u32"},
        {R"(<B offset=""/>)", "error: invalid type: string \"\", expected u32"},
    });
    // This record is strict about its content. Whatever is not a MediaTimePoint is taken for the
    // duration choice, so an unknown element or stray text fails with the list of allowed names,
    // where the locators above would skip it. Only one duration may be given. The time unit is
    // kept as text, so "40" and "PT1N25F" are equally valid, while the count must be a 32-bit
    // unsigned number.
    expect_cases<MediaTime>({
        {"<MT><MediaTimePoint>T00:00:05</MediaTimePoint><MediaDuration>PT10S</MediaDuration></MT>",
         R"({"MediaTimePoint":"T00:00:05","$value":{"MediaDuration":"PT10S"}})"},
        {R"(<MT a="b"><mpeg7:MediaTimePoint>T1</mpeg7:MediaTimePoint><MediaIncrDuration mediaTimeUnit="40">25</MediaIncrDuration></MT>)",
         R"({"MediaTimePoint":"T1","$value":{"MediaIncrDuration":{"$value":25,"@mediaTimeUnit":"40"}}})"},
        {R"(<MT><MediaTimePoint>T1</MediaTimePoint><MediaIncrDuration mediaTimeUnit="PT1N25F">25</MediaIncrDuration></MT>)",
         R"({"MediaTimePoint":"T1","$value":{"MediaIncrDuration":{"$value":25,"@mediaTimeUnit":"PT1N25F"}}})"},
        {"<MT/>", "error: missing field `MediaTimePoint`"},
        {"<MT><MediaTimePoint>T</MediaTimePoint><MediaDuration>PT1S</MediaDuration><MediaIncrDuration>1</MediaIncrDuration></MT>",
         "error: duplicate field `$value`"},
        {"<MT><Period/><MediaDuration>PT1S</MediaDuration></MT>",
         "error: unknown variant `Period`, expected `MediaDuration` or `MediaIncrDuration`"},
        {"<MT>text<MediaTimePoint>T</MediaTimePoint></MT>", "error: unknown variant `$text`, expected `MediaDuration` or `MediaIncrDuration`"},
        {"<MT><MediaTimePoint>T</MediaTimePoint><MediaIncrDuration/></MT>", "error: missing field `$value`"},
        {"<MT><MediaTimePoint>T</MediaTimePoint><MediaIncrDuration>-1</MediaIncrDuration></MT>",
         "error: invalid type: string \"-1\", expected u32"},
        {"<MT><MediaTimePoint>T</MediaTimePoint><MediaIncrDuration><X>1</X></MediaIncrDuration></MT>",
         "error: unexpected `Event::Start(\"X\")`"},
    });
    // The same text goes through both media time records to show where they differ.
    const std::string mt = R"(<MT><mpeg7:MediaTimePoint>T1</mpeg7:MediaTimePoint><MediaIncrDuration>25</MediaIncrDuration></MT>)";
    // The unprefixed record drops the prefix that the source had on the time point.
    EXPECT_EQ(rewritten<MediaTime>(mt), "<E><MediaTimePoint>T1</MediaTimePoint><MediaIncrDuration>25</MediaIncrDuration></E>");
    // Here only the time point gets the prefix; the duration inside the choice stays without one,
    // as it does in the record above.
    EXPECT_EQ(rewritten<MediaTimeMpeg7>(mt),
              "<E><mpeg7:MediaTimePoint>T1</mpeg7:MediaTimePoint><MediaIncrDuration>25</MediaIncrDuration></E>");
    // The record on its own, outside a media time, follows the same rules: the unit is optional,
    // the count is not.
    expect_cases<MediaIncrDurationMpeg7>({
        {R"(<D mediaTimeUnit="PT1N25F">25</D>)", R"({"$value":25,"@mediaTimeUnit":"PT1N25F"})"},
        {"<D/>", "error: missing field `$value`"},
    });
}

// ---------------------------------------------------------------------------------------------
// Times, time points, durations.

TEST(Mpeg7Records, Times) {
    // One child has a prefix and the other has none, so reading has to accept both in the same
    // element.
    const std::string time = "<GeneralTime><TimePoint>2024-05-01T10:00:00+01:00</TimePoint><mpeg7:Duration>PT1H30M</mpeg7:Duration>"
                             "</GeneralTime>";
    // Exactly one of the three time points is needed, and a duration alone is not enough. Other
    // child elements and stray text are refused as unknown choices. A TimePoint is kept as text
    // without a check, so "T" passes, but durations, relative times and the time unit are parsed,
    // and "10" or "1s" fail. Counts are signed 64-bit numbers: -3 and +12 are valid, while
    // 9223372036854775808 is one above the largest value.
    expect_cases<TimeMpeg7>({
        {time, R"({"$value":{"TimePoint":"2024-05-01T10:00:00+01:00"},"mpeg7:Duration":"PT1H30M"})"},
        {R"(<T a="1"><m:TimePoint>T1</m:TimePoint></T>)", R"({"$value":{"TimePoint":"T1"}})"},
        {R"(<T><RelTimePoint timeBase="/b">PT10S</RelTimePoint><IncrDuration timeUnit="PT1S">25</IncrDuration></T>)",
         R"({"$value":{"RelTimePoint":{"$text":"PT10S","@timeBase":"/b"}},"mpeg7:IncrDuration":{"$text":25,"@timeUnit":"PT1S"}})"},
        {"<T><Duration>PT1S</Duration></T>", "error: missing field `$value`"},
        {"<T><TimePoint>T</TimePoint><RelTimePoint>PT1S</RelTimePoint></T>", "error: duplicate field `$value`"},
        {"<T><Period/><TimePoint>T</TimePoint></T>", "error: unknown variant `Period`, expected one of `TimePoint`, `RelTimePoint`, `RelIncrTimePoint`"},
        {"<T>now</T>", "error: unknown variant `$text`, expected one of `TimePoint`, `RelTimePoint`, `RelIncrTimePoint`"},
        {"<T><TimePoint>T</TimePoint><Duration>PT1S</Duration><mpeg7:Duration>PT1S</mpeg7:Duration></T>",
         "error: duplicate field `mpeg7:Duration`"},
        {"<T><TimePoint>T</TimePoint><Duration>10</Duration></T>", "error: Fail to parse duration"},
        {"<T><RelTimePoint>10</RelTimePoint></T>", "error: Fail to parse duration"},
        {R"(<T><RelTimePoint timeBase="b"/></T>)", "error: missing field `$text`"},
        {R"(<T><RelIncrTimePoint timeUnit="PT1S" timeBase="b">-3</RelIncrTimePoint></T>)",
         R"({"$value":{"RelIncrTimePoint":{"$text":-3,"@timeUnit":"PT1S","@timeBase":"b"}}})"},
        {"<T><RelIncrTimePoint>+12</RelIncrTimePoint></T>", R"({"$value":{"RelIncrTimePoint":{"$text":12}}})"},
        {"<T><RelIncrTimePoint>3.5</RelIncrTimePoint></T>", "error: invalid type: string \"3.5\", expected i64"},
        {"<T><RelIncrTimePoint/></T>", "error: missing field `$text`"},
        {R"(<T><RelIncrTimePoint timeUnit="1s">1</RelIncrTimePoint></T>)", "error: Fail to parse duration"},
        {"<T><TimePoint>T</TimePoint><IncrDuration>9223372036854775808</IncrDuration></T>",
         "error: invalid type: string \"9223372036854775808\", expected i64"},
    });
    // The prefixes are set by the record, not copied: the time point is written without one, the
    // duration with one.
    EXPECT_EQ(rewritten<TimeMpeg7>(time),
              "<E><TimePoint>2024-05-01T10:00:00+01:00</TimePoint><mpeg7:Duration>PT1H30M</mpeg7:Duration></E>");
    // The time point is written first even though the source put the duration ahead of it.
    EXPECT_EQ(rewritten<TimeMpeg7>(R"(<T><IncrDuration>25</IncrDuration><RelTimePoint timeBase="b">PT10S</RelTimePoint></T>)"),
              R"(<E><RelTimePoint timeBase="b">PT10S</RelTimePoint><mpeg7:IncrDuration>25</mpeg7:IncrDuration></E>)");
    // The count may be negative here, unlike the one in a media duration.
    expect_cases<MediaRelIncrTimePointMpeg7>({
        {R"(<P mediaTimeUnit="PT1N25F">-4</P>)", R"({"$text":-4,"@mediaTimeUnit":"PT1N25F"})"},
        {"<P>x</P>", "error: invalid type: string \"x\", expected i64"},
    });
}

// ---------------------------------------------------------------------------------------------
// Unique identifiers and action times.

TEST(Mpeg7Records, UniqueIdentifiersAndActionTimes) {
    // Two fields have defaults, "URI" for the type and "text" for the encoding, and both show in
    // the JSON when absent from the source. The type is free text and may be empty; the encoding
    // is an enum, so an empty or upper-case value fails and does not fall back to the default.
    expect_cases<UniqueIDMpeg7>({
        {"<Id>ABC123<Child/></Id>", R"({"$text":"ABC123","@type":"URI","@encoding":"text"})"},
        {R"(<Id type="CRID" organization="o" authority="a" encoding="base64">QQ==</Id>)",
         R"({"$text":"QQ==","@type":"CRID","@organization":"o","@authority":"a","@encoding":"base64"})"},
        {R"(<Id type="">x</Id>)", R"({"$text":"x","@type":"","@encoding":"text"})"},
        {R"(<Id encoding="BASE64">x</Id>)", "error: Fail to parse the enum"},
        {R"(<Id encoding="">x</Id>)", "error: Fail to parse the enum"},
        {R"(<Id type="CRID"/>)", "error: missing field `$text`"},
    });
    // Both defaults are written out, as with a title's type.
    EXPECT_EQ(rewritten<UniqueIDMpeg7>("<Id>ABC123</Id>"), R"(<E type="URI" encoding="text">ABC123</E>)");
    // Both kinds of time are optional. A second MediaTime is reported as a duplicate although it
    // is empty, so the repeated name is noticed before its content matters. A general time still
    // needs its time point when nested, and the message is the one seen when it is read directly.
    expect_cases<ActionTimeMpeg7>({
        {"<AT/>", "{}"},
        {"<AT><MediaTime><MediaTimePoint>T</MediaTimePoint></MediaTime><mpeg7:MediaTime/></AT>", "error: duplicate field `mpeg7:MediaTime`"},
        {"<AT><GeneralTime><Duration>PT1S</Duration></GeneralTime></AT>", "error: missing field `$value`"},
        {"<AT><GeneralTime><TimePoint>T</TimePoint></GeneralTime></AT>", R"({"mpeg7:GeneralTime":{"$value":{"TimePoint":"T"}}})"},
    });
    // MediaTime is written first, reversing the source. Its time point carries a prefix here,
    // while the TimePoint inside GeneralTime does not.
    EXPECT_EQ(rewritten<ActionTimeMpeg7>("<AT><GeneralTime><TimePoint>T</TimePoint></GeneralTime>"
                                         "<MediaTime><MediaTimePoint>M</MediaTimePoint></MediaTime></AT>"),
              "<E><mpeg7:MediaTime><mpeg7:MediaTimePoint>M</mpeg7:MediaTimePoint></mpeg7:MediaTime>"
              "<mpeg7:GeneralTime><TimePoint>T</TimePoint></mpeg7:GeneralTime></E>");
    // A record with nothing set is written as a single empty element.
    EXPECT_EQ(rewritten<ActionTimeMpeg7>("<AT/>"), "<E/>");
}

// ---------------------------------------------------------------------------------------------
// Audio and visual coding formats, bit rates.

TEST(Mpeg7Records, CodingFormats) {
    // Unknown attributes, text and elements are skipped, and no part is required. Number rules
    // differ by field: the channel count must be whole, so "2.0" fails, whereas the sample rate
    // takes an exponent, and 44.1e3 becomes 44100.0. An empty Emphasis is not read as absent; it
    // fails like any other unknown value. The messages differ too: a bad channel count is quoted,
    // a bad lfe is not, and an empty rate has a wording of its own.
    expect_cases<MediaFormatAudioCodingMpeg7>({
        {R"(<AC a="b">t<Format href="urn:f"/><AudioChannels front="3" rear="2" lfe="1">6</AudioChannels>)"
         R"(<Sample rate="44.1e3" bitsPer="24"/><Emphasis>ccittJ17</Emphasis><Presentation href="p"/><X/></AC>)",
         R"({"mpeg7:Format":{"@href":"urn:f"},"mpeg7:AudioChannels":{"$text":6,"@front":3,"@rear":2,"@lfe":1},)"
         R"("mpeg7:Sample":{"@rate":44100.0,"@bitsPer":24},"mpeg7:Emphasis":"ccittJ17","mpeg7:Presentation":{"@href":"p"}})"},
        {"<AC/>", "{}"},
        {"<AC><Sample/><mpeg7:Sample/></AC>", "error: duplicate field `mpeg7:Sample`"},
        {"<AC><Emphasis>CCITTJ17</Emphasis></AC>", "error: Fail to parse the enum"},
        {"<AC><Emphasis/></AC>", "error: Fail to parse the enum"},
        {R"(<AC><AudioChannels front="1"/></AC>)", "error: missing field `$text`"},
        {"<AC><AudioChannels>+2</AudioChannels></AC>", R"({"mpeg7:AudioChannels":{"$text":2}})"},
        {"<AC><AudioChannels>-2</AudioChannels></AC>", "error: invalid type: string \"-2\", expected u64"},
        {"<AC><AudioChannels>2.0</AudioChannels></AC>", "error: invalid type: string \"2.0\", expected u64"},
        {R"(<AC><AudioChannels lfe="x">2</AudioChannels></AC>)", "error: invalid digit found in string"},
        {R"(<AC><Sample rate=""/></AC>)", "error: cannot parse float from empty string"},
    });
    // Both the elements and their attributes are reversed in the source. The channels are written
    // before the sample, and front, rear and lfe follow in that order.
    EXPECT_EQ(rewritten<MediaFormatAudioCodingMpeg7>(
                  R"(<AC><Sample bitsPer="24" rate="48000"/><AudioChannels lfe="1" rear="2" front="3">6</AudioChannels></AC>)"),
              R"(<E><mpeg7:AudioChannels front="3" rear="2" lfe="1">6</mpeg7:AudioChannels>)"
              R"(<mpeg7:Sample rate="48000" bitsPer="24"/></E>)");

    // The format is a term use with a colour domain added, so its href is required, its names and
    // definitions are gathered as lists, and mixing prefixed and plain names fails. The structure
    // and the colour domain are matched exactly: "greylevel" is refused where "graylevel" passes.
    // Pixel precedes Frame in the JSON, the reverse of the source.
    expect_cases<MediaFormatVisualCodingMpeg7>({
        {R"(<VC><Frame height="1080" width="1920" rate="25" structure="interlaced"/><Pixel aspectRatio="1" bitsPer="24"/></VC>)",
         R"({"mpeg7:Pixel":{"@aspectRatio":1.0,"@bitsPer":24},)"
         R"("mpeg7:Frame":{"@height":1080,"@width":1920,"@rate":25.0,"@structure":"interlaced"}})"},
        {R"(<VC><Frame structure="Interlaced"/></VC>)", "error: Fail to parse the enum"},
        {R"(<VC><Format href="h" colorDomain="graylevel"><Name>a</Name><Definition>d</Definition><Name>b</Name></Format></VC>)",
         R"({"mpeg7:Format":{"mpeg7:Name":[{"$text":"a"},{"$text":"b"}],"mpeg7:Definition":[{"$text":"d"}],"@href":"h",)"
         R"("@colorDomain":"graylevel"}})"},
        {R"(<VC><Format href="h" colorDomain="greylevel"/></VC>)", "error: Fail to parse the enum"},
        {"<VC><Format><Name>a</Name></Format></VC>", "error: missing field `@href`"},
        {R"(<VC><Format href="h"><Name>a</Name><m:Name>b</m:Name></Format></VC>)", "error: duplicate field `mpeg7:Name`"},
        {R"(<VC><Pixel resolution="-1"/></VC>)", "error: invalid digit found in string"},
        {"<VC/>", "{}"},
    });
    // The order is restored at three levels: Format, Pixel, Frame for the children, names before
    // definitions inside the format, and height, width, rate, structure within the frame.
    EXPECT_EQ(rewritten<MediaFormatVisualCodingMpeg7>(
                  R"(<VC><Frame structure="interlaced" rate="29.97" width="1920" height="1080"/><Pixel bitsPer="24" aspectRatio="1"/>)"
                  R"(<Format href="h"><Definition>d</Definition><Name>a</Name></Format></VC>)"),
              R"(<E><mpeg7:Format href="h"><mpeg7:Name>a</mpeg7:Name><mpeg7:Definition>d</mpeg7:Definition></mpeg7:Format>)"
              R"(<mpeg7:Pixel aspectRatio="1" bitsPer="24"/><mpeg7:Frame height="1080" width="1920" rate="29.97" structure="interlaced"/></E>)");

    // The rate is a whole number, so "2e6" fails here although the audio sample rate accepts an
    // exponent. The text is required even when a limit is given as an attribute.
    expect_cases<MediaFormatBitRateMpeg7>({
        {R"(<BR variable="1" maximum="4000000">2000000</BR>)", R"({"$text":2000000,"@variable":true,"@maximum":4000000})"},
        {"<BR>2e6</BR>", "error: invalid type: string \"2e6\", expected u64"},
        {R"(<BR variable="yes">1</BR>)", "error: \"yes\" is not a valid bool"},
        {R"(<BR minimum="1"/>)", "error: missing field `$text`"},
    });
    // The variable flag is written first and as "true", though the source had it last and as "1".
    EXPECT_EQ(rewritten<MediaFormatBitRateMpeg7>(R"(<BR maximum="4000000" variable="1">2000000</BR>)"),
              R"(<E variable="true" maximum="4000000">2000000</E>)");
}

// ---------------------------------------------------------------------------------------------
// The same records read from a host's set-aside entries read exactly as they do directly.

TEST(Mpeg7Records, FlattenedBasesReadLikeElements) {
    // Everything the host does not know is set aside and then read by the base, nested records
    // included. Text in those entries must still be turned into numbers and flags: "7.25" becomes
    // a number, preferred "1" becomes true, and a bad longitude gives the same message as in a
    // direct read. Only own is taken by the host, so it follows all the base keys.
    expect_cases<PlaceHost>({
        {R"(<TVAPlace own="true" id="p" xml:lang="fr"><Name>A</Name><Region>FR</Region><Name>B</Name>)"
         R"(<GeographicPosition><Point longitude="7.25" latitude="50" altitude="3"/></GeographicPosition>)"
         R"(<AdministrativeUnit type="city">Paris</AdministrativeUnit><NameTerm href="h"><Name preferred="1">n</Name></NameTerm>)"
         R"(<PostalAddress><AddressLine>l</AddressLine></PostalAddress><InternalCoordinates>c</InternalCoordinates></TVAPlace>)",
         R"({"@id":"p","@xml:lang":"fr","mpeg7:Name":[{"$text":"A"},{"$text":"B"}],"mpeg7:NameTerm":[{"mpeg7:Name":)"
         R"([{"$text":"n","@mpeg7:preferred":true}],"@href":"h"}],"mpeg7:GeographicPosition":{"mpeg7:Point":{"@longitude":7.25,)"
         R"("@latitude":50.0,"@altitude":3.0}},"mpeg7:Region":["FR"],"mpeg7:AdministrativeUnit":[{"$value":"Paris","@type":"city"}],)"
         R"("mpeg7:PostalAddress":{"mpeg7:AddressLine":[{"$text":"l"}]},"mpeg7:InternalCoordinates":"c","@own":"true"})"},
        {R"(<TVAPlace><GeographicPosition><Point longitude="x" latitude="1"/></GeographicPosition></TVAPlace>)",
         "error: invalid type: string \"x\", expected f64"},
        {"<TVAPlace><AdministrativeUnit/></TVAPlace>", "error: missing field `$value`"},
        {"<TVAPlace><Region>FR</Region><Region>DE</Region></TVAPlace>", R"({"mpeg7:Region":["FR","DE"]})"},
    });
    // The choice of a time point has to be found among set-aside entries that also hold things
    // meant for nobody. The other attribute and the Unknown element are skipped here, whereas
    // TimeMpeg7 read directly refuses an unknown child. The rule of exactly one time point still
    // holds: none is a missing "$value", two are a duplicate.
    expect_cases<TimeHost>({
        {R"(<Time own="daily" other="x"><RelIncrTimePoint timeUnit="PT1S">5</RelIncrTimePoint><Duration>PT1H</Duration>)"
         R"(<Unknown/></Time>)",
         R"({"$value":{"RelIncrTimePoint":{"$text":5,"@timeUnit":"PT1S"}},"mpeg7:Duration":"PT1H","@own":"daily"})"},
        {R"(<Time><TimePoint>T</TimePoint><IncrDuration>2</IncrDuration></Time>)",
         R"({"$value":{"TimePoint":"T"},"mpeg7:IncrDuration":{"$text":2}})"},
        {R"(<Time own="daily"><Duration>PT1H</Duration></Time>)", "error: missing field `$value`"},
        {"<Time><TimePoint>T</TimePoint><RelTimePoint>PT1S</RelTimePoint></Time>", "error: duplicate field `$value`"},
        {"<Time><RelIncrTimePoint>x</RelIncrTimePoint></Time>", "error: invalid type: string \"x\", expected i64"},
    });
    // A required field of the base stays required inside a host: own alone does not make up for
    // the missing href. Names separated by a definition are gathered as in a direct read, and a
    // bad flag keeps its message.
    expect_cases<TermHost>({
        {R"(<DeviceOS own="linux" href="urn:os"><Name>n1</Name><Definition>d</Definition><Name>n2</Name></DeviceOS>)",
         R"({"mpeg7:Name":[{"$text":"n1"},{"$text":"n2"}],"mpeg7:Definition":[{"$text":"d"}],"@href":"urn:os","@own":"linux"})"},
        {R"(<DeviceOS own="linux"/>)", "error: missing field `@href`"},
        {R"(<DeviceOS href="h"><Name preferred="maybe">n</Name></DeviceOS>)", "error: invalid type: string \"maybe\", expected a boolean"},
    });
}

// ---------------------------------------------------------------------------------------------
// Every record type: a filled instance (mpeg7_testkit.hpp) is written as XML and read back
// equal; its JSON (first alternatives) matches the golden file. Catches table mistakes (a key
// that reads into another field, a codec that writes what it cannot read) without restating
// the tables. Regenerate the golden with SKERROW_UPDATE_GOLDEN=1 and review the difference.

template <class... R>
std::string check_all() {
    // Collects the text that check_round_trip adds for each type. The fold over the comma operator
    // runs from left to right, so the text follows the order of the template arguments.
    std::string lines;
    (mpeg7_test::check_round_trip<R>(&lines), ...);
    return lines;
}

TEST(Mpeg7Records, EveryRecordWritesWhatItReads) {
    // The order of these types is the order of the golden text. A type inserted in the middle
    // shifts the lines after it, and every shifted line is then reported, so the golden has to be
    // written again along with such a change.
    const std::string json = check_all<
        Textual, TextualMpeg7, TextualBaseMpeg7, TitleMpeg7, ExtendedLanguageMpeg7, InlineTermDefinitionName, TermUse,
        TermUseMpeg7, ControlledTermUse, ControlledTermUseMpeg7, ReferenceMpeg7, ClassificationSchemeAliasMpeg7,
        ClassificationSchemeBaseMpeg7, TimePropertyGrpMpeg7, DSTypeMpeg7, AgentMpeg7, NameComponentMpeg7, PersonNameMpeg7,
        GeographicPointMpeg7, GeographicPositionMpeg7, AdministrativeUnitMpeg7, PostalAddressMpeg7, PlaceMpeg7, TelephoneMpeg7,
        ElectronicAddressMpeg7, RatingSchemeMpeg7, RatingMpeg7, ParentalGuidanceMpeg7, InlineMediaMpeg7, MediaLocatorMpeg7,
        ImageLocatorMpeg7, TemporalSegmentLocatorMpeg7, TitleMediaMpeg7, BytePosition, MediaIncrDuration,
        MediaIncrDurationMpeg7, MediaTime, MediaTimeMpeg7, RelTimePoint, RelIncrTimePoint, IncrDurationMpeg7,
        MediaRelIncrTimePointMpeg7, TimeMpeg7, UniqueIDMpeg7, ActionTimeMpeg7, AudioChannelsMpeg7, SampleMpeg7,
        MediaFormatAudioCodingMpeg7, MediaFormatVisualCodingFormatMpeg7, MediaFormatVisualCodingPixelMpeg7,
        MediaFormatVisualCodingFrameMpeg7, MediaFormatVisualCodingMpeg7, MediaFormatBitRateMpeg7>();

    // The golden is looked up in the source tree, so an update run changes the file there and not
    // a copy in the build directory.
    const std::string path = std::string(SKERROW_SOURCE_DIR) + "/signalling/tests/golden/mpeg7_records.golden";
    // Only the exact value "1" asks for an update; with "0" or "true" the comparison runs as
    // usual. The pointer is tested first because a string_view must not be built from null.
    if (const char* u = std::getenv("SKERROW_UPDATE_GOLDEN"); u && std::string_view(u) == "1") {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. The round trips have already run by now; what an update run leaves out is the
        // comparison, because GTEST_SKIP returns from the test.
        std::ofstream(path, std::ios::binary) << json;
        GTEST_SKIP() << "golden written: " << path;
    }
    std::ifstream in(path, std::ios::binary);
    // Stops here when the file cannot be opened; otherwise every line would be reported as
    // different from an empty text.
    ASSERT_TRUE(in) << "no golden at " << path << " (run with SKERROW_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    // Splits a text so that a difference shows up as single lines, not as two whole files. getline
    // drops the line ends, and a final one adds no extra entry: "a\nb\n" and "a\nb" both give two
    // lines.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    auto got = lines(json), golden = lines(want.str());
    // Runs to the longer of the two, with an empty text standing in for the shorter. With 3 lines
    // written and 2 in the golden, the third is compared with "" and reported, and no index goes
    // past the end.
    for (std::size_t i = 0; i < std::max(got.size(), golden.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "", i < golden.size() ? golden[i] : "");
}

}  // namespace
