// MPEG-7 user preference and usage records: snippets read into each record (JSON or the exact
// failure text), the XML written back with its defaults, a complete description that round-trips
// at two indents, the nesting cap, and the generic write -> read check over every record type.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/src/record.hpp"
#include "signalling/src/mpeg7/preferencevalues.hpp"
#include "signalling/src/mpeg7/userpreferences.hpp"
#include "signalling/tests/mpeg7_testkit.hpp"

namespace {

using namespace signalling::mpeg7;
using namespace mpeg7_test;

// ---------------------------------------------------------------------------------------------
// User preferences and user identifiers.

TEST(Mpeg7UserPrefs, UserPreferencesAndIdentifiers) {
    // The root's own name is not checked, so the short "UP" reads like "UserPreferences", and a
    // child that is no field here (Genre) is skipped. A list may be interrupted by other elements
    // as long as its items are spelled alike: filtering, browsing, filtering gives two filtering
    // items. Once the spelling changes, as from "mpeg7:FilteringAndSearchPreferences" to the bare
    // name, the second counts as the same field met twice. Enum tokens are exact, so "1" and
    // "True" both fail.
    expect_cases<UserPreferencesMpeg7>({
        {"<UserPreferences/>", R"({"@allowAutomaticUpdate":"false"})"},
        {R"(<UP allowAutomaticUpdate="user" id="u"><mpeg7:Genre href="g"/></UP>)", R"({"@id":"u","@allowAutomaticUpdate":"user"})"},
        {R"(<UP allowAutomaticUpdate="1"/>)", "error: Fail to parse the enum"},
        {R"(<UP allowAutomaticUpdate="True"/>)", "error: Fail to parse the enum"},
        {"<UP><mpeg7:FilteringAndSearchPreferences/><mpeg7:BrowsingPreferences/><mpeg7:FilteringAndSearchPreferences/></UP>",
         R"({"mpeg7:FilteringAndSearchPreferences":[{"@protected":"true","@preferenceValue":10},{"@protected":"true",)"
         R"("@preferenceValue":10}],"mpeg7:BrowsingPreferences":[{"@protected":"true","@preferenceValue":10}],)"
         R"("@allowAutomaticUpdate":"false"})"},
        {"<UP><mpeg7:FilteringAndSearchPreferences/><FilteringAndSearchPreferences/></UP>",
         "error: duplicate field `mpeg7:FilteringAndSearchPreferences`"},
        {"<UP><UserIdentifier><Name>a</Name></UserIdentifier><mpeg7:UserIdentifier><Name>b</Name></mpeg7:UserIdentifier></UP>",
         "error: duplicate field `mpeg7:UserIdentifier`"},
        {"<UP><UserIdentifier/></UP>", "error: missing field `mpeg7:Name`"},
    });
    // The default filled in while reading is an ordinary value afterwards, so the writer puts out
    // an attribute that the input did not have.
    EXPECT_EQ(rewritten<UserPreferencesMpeg7>("<UserPreferences/>"), R"(<E allowAutomaticUpdate="false"/>)");
    // Output follows the record's field order and not the input's: browsing comes first in the
    // snippet but second in the result. Bare child names gain the "mpeg7:" prefix on the way out.
    EXPECT_EQ(rewritten<UserPreferencesMpeg7>("<UP><BrowsingPreferences/><FilteringAndSearchPreferences/></UP>"),
              R"(<E allowAutomaticUpdate="false"><mpeg7:FilteringAndSearchPreferences protected="true" preferenceValue="10"/>)"
              R"(<mpeg7:BrowsingPreferences protected="true" preferenceValue="10"/></E>)");

    // A prefix other than "mpeg7:" is accepted too, as "x:Name" shows. The second case gets past
    // protected="user", which is a valid token, and fails on the missing name, while "yes" fails
    // on the token itself. A prefixed attribute is the same field as the bare one, so
    // "p:protected" after "protected" is refused even though the two values differ.
    expect_cases<UserIdentifierMpeg7>({
        {R"(<UI><x:Name xml:lang="en">Alice</x:Name><Other/></UI>)", R"({"mpeg7:Name":{"$text":"Alice","@xml:lang":"en"},"@protected":"true"})"},
        {R"(<UI protected="user" other="o"/>)", "error: missing field `mpeg7:Name`"},
        {"<UI><Name>a</Name><mpeg7:Name>b</mpeg7:Name></UI>", "error: duplicate field `mpeg7:Name`"},
        {R"(<UI protected="yes"><Name>a</Name></UI>)", "error: Fail to parse the enum"},
        {R"(<UI protected="true" p:protected="false"><Name>a</Name></UI>)", "error: duplicate field `@protected`"},
    });
    // This type reads the same elements but has no prefix in its own field names, so JSON keys and
    // failure texts say "Name" where the type above says "mpeg7:Name". The name is a single field
    // and not a list: a second one fails even when both are spelled alike.
    expect_cases<UserIdentifier>({
        {R"(<Target protected="false"><mpeg7:Name>Bob</mpeg7:Name></Target>)", R"({"Name":{"$text":"Bob"},"@protected":"false"})"},
        {"<Target/>", "error: missing field `Name`"},
        {"<Target><Name>a</Name><Name>b</Name></Target>", "error: duplicate field `Name`"},
    });
    // The two types differ on output only in the prefix of the child. Each is fed the spelling
    // that the other one writes, which shows that reading accepts both forms and that writing
    // depends on the type alone.
    EXPECT_EQ(rewritten<UserIdentifierMpeg7>("<UI><Name>A</Name></UI>"), R"(<E protected="true"><mpeg7:Name>A</mpeg7:Name></E>)");
    EXPECT_EQ(rewritten<UserIdentifier>("<UI><mpeg7:Name>A</mpeg7:Name></UI>"), R"(<E protected="true"><Name>A</Name></E>)");
}

// ---------------------------------------------------------------------------------------------
// Preference conditions.

TEST(Mpeg7UserPrefs, PreferenceConditions) {
    // Place is a single field, while Time is a list in which each item gets its own default
    // recurrence "none". Genre is skipped here because this record has no such field; the browsing
    // condition tested below does have it. Namespace declarations and unknown attributes are
    // dropped as well, which leaves an empty object in the first case.
    expect_cases<PreferenceConditionMpeg7>({
        {R"(<PC xmlns:x="urn:x" other="o"/>)", "{}"},
        {R"(<PC id="c"><x:Place><Region>FR</Region></x:Place><Genre href="g"/></PC>)", R"({"@id":"c","mpeg7:Place":{"mpeg7:Region":["FR"]}})"},
        {"<PC><Place/><mpeg7:Place/></PC>", "error: duplicate field `mpeg7:Place`"},
        {"<PC><Time><TimePoint>a</TimePoint></Time><Time><TimePoint>b</TimePoint></Time></PC>",
         R"({"mpeg7:Time":[{"$value":{"TimePoint":"a"},"@recurrence":"none"},{"$value":{"TimePoint":"b"},"@recurrence":"none"}]})"},
    });
    EXPECT_EQ(rewritten<PreferenceConditionMpeg7>("<PC/>"), "<E/>");
    // This is the condition that holds a genre. It is a single field, so a second one is refused,
    // here under another prefix ("m:").
    expect_cases<BrowsingPreferencesConditionMpeg7>({
        {R"(<PC><Genre href="g"/></PC>)", R"({"mpeg7:Genre":{"@href":"g"}})"},
        {"<PC><Genre/><m:Genre/></PC>", "error: duplicate field `mpeg7:Genre`"},
    });
    // The time point is a choice held in "$value": the element that was met becomes the key inside
    // it, as in {"TimePoint":"T"}. It is required, so a Duration alone still fails, and the
    // message names "$value" rather than any of the elements that could fill it. The recurrence
    // count takes a leading plus ("+3" gives 3) and zero, but no minus sign, and an empty
    // attribute is a failure, not an absent value. Recurrence tokens are case-sensitive: "daily"
    // is known, "Daily" is not.
    expect_cases<PreferenceConditionTimeMpeg7>({
        {"<Time><TimePoint>T20:00</TimePoint><mpeg7:Duration>PT2H</mpeg7:Duration></Time>",
         R"({"$value":{"TimePoint":"T20:00"},"mpeg7:Duration":"PT2H","@recurrence":"none"})"},
        {R"(<Time recurrence="weekly" numOfRecurrences="0"><TimePoint>T</TimePoint></Time>)",
         R"({"$value":{"TimePoint":"T"},"@recurrence":"weekly","@numOfRecurrences":0})"},
        {R"(<Time numOfRecurrences="+3"><TimePoint>T</TimePoint></Time>)",
         R"({"$value":{"TimePoint":"T"},"@recurrence":"none","@numOfRecurrences":3})"},
        {R"(<Time recurrence="Daily"><TimePoint>T</TimePoint></Time>)", "error: Fail to parse the enum"},
        {R"(<Time recurrence="yearly"><TimePoint>T</TimePoint></Time>)", "error: Fail to parse the enum"},
        {R"(<Time numOfRecurrences="-1"><TimePoint>T</TimePoint></Time>)", "error: invalid digit found in string"},
        {R"(<Time numOfRecurrences=""><TimePoint>T</TimePoint></Time>)", "error: cannot parse integer from empty string"},
        {R"(<Time recurrence="daily" x:recurrence="daily"><TimePoint>T</TimePoint></Time>)", "error: duplicate field `@recurrence`"},
        {"<Time><Duration>PT1H</Duration></Time>", "error: missing field `$value`"},
        {"<Time/>", "error: missing field `$value`"},
    });
    // The snippet gives increment, duration and time point in the reverse of the order in which
    // they are written. The choice element goes out without a prefix even though it came in with
    // one, while the two durations beside it get "mpeg7:". The absent recurrence comes back as
    // "none".
    EXPECT_EQ(rewritten<PreferenceConditionTimeMpeg7>(
                  R"(<Time numOfRecurrences="2"><mpeg7:IncrDuration>5</mpeg7:IncrDuration><Duration>PT1H</Duration>)"
                  R"(<mpeg7:RelIncrTimePoint timeUnit="PT1S">3</mpeg7:RelIncrTimePoint></Time>)"),
              R"(<E recurrence="none" numOfRecurrences="2"><RelIncrTimePoint timeUnit="PT1S">3</RelIncrTimePoint>)"
              R"(<mpeg7:Duration>PT1H</mpeg7:Duration><mpeg7:IncrDuration>5</mpeg7:IncrDuration></E>)");
}

// ---------------------------------------------------------------------------------------------
// Media format preference.

TEST(Mpeg7UserPrefs, MediaFormatPreference) {
    // Content is required, and so is its href; a Medium does not stand in for it. In the second
    // case the expected failure is the missing Content, so an "x:id" next to "id" does not end the
    // read as a repeated field. The file size is a plain unsigned number with no unit suffix:
    // 1048576 is read, "1M" is refused. Duration is no field of this record and is skipped.
    expect_cases<MediaFormatPreferenceMpeg7>({
        {R"(<MF id="m"><x:Content href="c"/><mpeg7:Duration>PT1S</mpeg7:Duration></MF>)",
         R"({"@id":"m","mpeg7:Content":{"@href":"c"},"@preferenceValue":10})"},
        {R"(<MF id="a" x:id="b"><Medium href="m"/><FileSize>1</FileSize></MF>)", "error: missing field `mpeg7:Content`"},
        {R"(<MF><Content href="a"/><mpeg7:Content href="b"/></MF>)", "error: duplicate field `mpeg7:Content`"},
        {R"(<MF><Content href="a"/><FileSize>1048576</FileSize></MF>)",
         R"({"mpeg7:Content":{"@href":"a"},"mpeg7:FileSize":1048576,"@preferenceValue":10})"},
        {R"(<MF><Content href="a"/><FileSize>1M</FileSize></MF>)", "error: invalid type: string \"1M\", expected u64"},
        {R"(<MF><Content/></MF>)", "error: missing field `@href`"},
    });
    // Elements given as coding format, size, content, medium are written as content, medium, size,
    // coding format, the order of the record's fields.
    EXPECT_EQ(rewritten<MediaFormatPreferenceMpeg7>(
                  R"(<MF><OtherCodingFormat href="o"/><FileSize>1048576</FileSize><Content href="c"/><Medium href="m"/></MF>)"),
              R"(<E preferenceValue="10"><mpeg7:Content href="c"/><mpeg7:Medium href="m"/><mpeg7:FileSize>1048576</mpeg7:FileSize>)"
              R"(<mpeg7:OtherCodingFormat href="o"/></E>)");
    // Defaults are applied by the reader and not by construction. A record built in code therefore
    // has no preference value, and the writer leaves the attribute out, whereas the record read
    // just above wrote "10". Code that builds records and wants the value on the wire has to set
    // it.
    MediaFormatPreferenceMpeg7 built;
    built.content.href = "c";
    EXPECT_EQ(xml_of(built), R"(<E><mpeg7:Content href="c"/></E>)");
}

// ---------------------------------------------------------------------------------------------
// Browsing and summary preferences.

TEST(Mpeg7UserPrefs, BrowsingAndSummaryPreferences) {
    // Text is treated differently by position. Before the first child, "text" is ignored; straight
    // after a list item, "after" is taken as a further item of that list and fails, because a
    // string is no SummaryPreferencesMpeg7. The interrupted list keeps document order, giving 1,
    // 2, 3 around the condition. Preference values are signed, so "-5" is fine and "+7" becomes 7,
    // but an empty or non-numeric attribute ends the read instead of falling back to 10.
    expect_cases<BrowsingPreferencesMpeg7>({
        {R"(<BP protected="user" preferenceValue="-5"/>)", R"({"@protected":"user","@preferenceValue":-5})"},
        {R"(<BP protected="yes"/>)", "error: Fail to parse the enum"},
        {R"(<BP protected="True"/>)", "error: Fail to parse the enum"},
        {R"(<BP preferenceValue="+7"/>)", R"({"@protected":"true","@preferenceValue":7})"},
        {R"(<BP preferenceValue="abc"/>)", "error: invalid digit found in string"},
        {R"(<BP preferenceValue=""/>)", "error: cannot parse integer from empty string"},
        {R"(<BP>text<SummaryPreferences preferenceValue="1"/><PreferenceCondition/><SummaryPreferences preferenceValue="2"/>)"
         R"(<SummaryPreferences preferenceValue="3"/></BP>)",
         R"({"mpeg7:SummaryPreferences":[{"@preferenceValue":1},{"@preferenceValue":2},{"@preferenceValue":3}],)"
         R"("mpeg7:PreferenceCondition":[{}],"@protected":"true","@preferenceValue":10})"},
        {"<BP><mpeg7:SummaryPreferences/><SummaryPreferences/></BP>", "error: duplicate field `mpeg7:SummaryPreferences`"},
        {"<BP><SummaryPreferences/>after</BP>", "error: invalid type: string \"after\", expected struct SummaryPreferencesMpeg7"},
    });
    EXPECT_EQ(rewritten<BrowsingPreferencesMpeg7>("<BP/>"), R"(<E protected="true" preferenceValue="10"/>)");
    // Unlike the empty element read above, which writes both defaults, a record built in code with
    // an empty list writes neither attributes nor children. An empty list leaves no trace in the
    // XML.
    BrowsingPreferencesMpeg7 built;
    built.summary_preferences = {};
    EXPECT_EQ(xml_of(built), "<E/>");

    // Counts are unsigned: 0 and "+600" are read, "-1" is refused. Durations must be in the ISO
    // 8601 form, so "5 minutes" fails. Each type or theme item has a preference value of its own,
    // apart from that of the record: in the SummaryType case the item gets 10 by default, while
    // the theme next to it keeps its 2. An item without text fails the whole record.
    expect_cases<SummaryPreferencesMpeg7>({
        // The durations are optional; the maximum's name is the schema's, the other spelling is
        // read too, and a second one of either is the same field met twice.
        {"<SP/>", R"({"@preferenceValue":10})"},
        {"<SP><SummaryDuration>PT5M</SummaryDuration><MinSummaryDuration>PT1M</MinSummaryDuration>"
         "<mpeg7:maxSummaryDuration>PT10M</mpeg7:maxSummaryDuration></SP>",
         R"({"mpeg7:SummaryDuration":"PT5M","mpeg7:MinSummaryDuration":"PT1M","mpeg7:MaxSummaryDuration":"PT10M","@preferenceValue":10})"},
        {"<SP><MaxSummaryDuration>PT1M</MaxSummaryDuration><maxSummaryDuration>PT2M</maxSummaryDuration></SP>",
         "error: duplicate field `mpeg7:MaxSummaryDuration`"},
        {"<SP><SummaryDuration>5 minutes</SummaryDuration></SP>", "error: Fail to parse duration"},
        {"<SP><NumOfKeyFrames>0</NumOfKeyFrames><MaxNumOfChars>+600</MaxNumOfChars></SP>",
         R"({"mpeg7:NumOfKeyFrames":0,"mpeg7:MaxNumOfChars":600,"@preferenceValue":10})"},
        {"<SP><NumOfKeyFrames>-1</NumOfKeyFrames></SP>", "error: invalid digit found in string"},
        {"<SP><NumOfChars>1</NumOfChars><NumOfChars>2</NumOfChars></SP>", "error: duplicate field `mpeg7:NumOfChars`"},
        {R"(<SP><SummaryType>keyFrames</SummaryType><SummaryTheme xml:lang="en" preferenceValue="2">goals</SummaryTheme></SP>)",
         R"({"mpeg7:SummaryType":[{"$text":"keyFrames","@preferenceValue":10}],)"
         R"("mpeg7:SummaryTheme":[{"$text":"goals","@xml:lang":"en","@preferenceValue":2}],"@preferenceValue":10})"},
        {"<SP><SummaryType/></SP>", "error: missing field `$text`"},
    });
    // The type goes first and the character count last, whatever the input order, and the default
    // 10 appears twice: once for the record and once for its type item.
    EXPECT_EQ(rewritten<SummaryPreferencesMpeg7>("<SP><NumOfChars>9</NumOfChars><MaxSummaryDuration>PT1M</MaxSummaryDuration>"
                                                 "<SummaryType>t</SummaryType></SP>"),
              R"(<E preferenceValue="10"><mpeg7:SummaryType preferenceValue="10">t</mpeg7:SummaryType>)"
              R"(<mpeg7:MaxSummaryDuration>PT1M</mpeg7:MaxSummaryDuration><mpeg7:NumOfChars>9</mpeg7:NumOfChars></E>)");
}

// ---------------------------------------------------------------------------------------------
// Filtering and search, creation, classification and source preferences.

TEST(Mpeg7UserPrefs, FilteringSearchAndContainers) {
    // The preference value is not limited to a scale, since 1000 is kept as it is, but it must be
    // a whole number. Genre is skipped because it is no field at this level. In the last case an
    // empty keyword two filtering levels below the root fails the entire read, and the message
    // gives only the field, not the path to it, which matters when a failure has to be traced in a
    // large document.
    expect_cases<FilteringAndSearchPreferencesMpeg7>({
        {"<FS/>", R"({"@protected":"true","@preferenceValue":10})"},
        {R"(<FS protected="user" preferenceValue="1000"><CreationPreferences preferenceValue="1"/><SourcePreferences/>)"
         R"(<CreationPreferences preferenceValue="2"/><mpeg7:Genre/></FS>)",
         R"({"mpeg7:CreationPreferences":[{"@preferenceValue":1},{"@preferenceValue":2}],"mpeg7:SourcePreferences":)"
         R"([{"@preferenceValue":10}],"@protected":"user","@preferenceValue":1000})"},
        {R"(<FS protected="no"/>)", "error: Fail to parse the enum"},
        {R"(<FS preferenceValue="1.5"/>)", "error: invalid digit found in string"},
        {"<FS><FilteringAndSearchPreferences><FilteringAndSearchPreferences><CreationPreferences><Keyword/></CreationPreferences>"
         "</FilteringAndSearchPreferences></FilteringAndSearchPreferences></FS>",
         "error: missing field `$text`"},
    });
    // Creation preferences precede source preferences in the output although the snippet has them
    // the other way round. The nested records get a preference value but no "protected" attribute,
    // as that belongs to the outer record.
    EXPECT_EQ(rewritten<FilteringAndSearchPreferencesMpeg7>("<FS><SourcePreferences/><CreationPreferences/></FS>"),
              R"(<E protected="true" preferenceValue="10"><mpeg7:CreationPreferences preferenceValue="10"/>)"
              R"(<mpeg7:SourcePreferences preferenceValue="10"/></E>)");

    // "protected" is no field of this record, so it is skipped rather than read or refused. A
    // title without a type gets "main". The large case gives its children out of order on purpose
    // of the check: the JSON lists title, creator, keyword, location, period and tool, each as a
    // list even with one item, and each item carries its own default preference value.
    expect_cases<CreationPreferencesMpeg7>({
        {R"(<CP protected="false"/>)", R"({"@preferenceValue":10})"},
        {"<CP><mpeg7:Keyword>a</mpeg7:Keyword><Keyword>b</Keyword></CP>", "error: duplicate field `mpeg7:Keyword`"},
        {R"(<CP><Title>T</Title><Tool href="t"/><Keyword>k</Keyword><Location id="l"/><Creator><Role href="r"/></Creator>)"
         R"(<DatePeriod><TimePoint>2024</TimePoint></DatePeriod></CP>)",
         R"({"mpeg7:Title":[{"$text":"T","@type":"main","@preferenceValue":10}],"mpeg7:Creator":[{"mpeg7:Role":{"@href":"r"},)"
         R"("@preferenceValue":10}],"mpeg7:Keyword":[{"$text":"k","@preferenceValue":10}],"mpeg7:Location":[{"@id":"l",)"
         R"("@preferenceValue":10}],"mpeg7:DatePeriod":[{"$value":{"TimePoint":"2024"},"@preferenceValue":10}],)"
         R"("mpeg7:Tool":[{"@href":"t","@preferenceValue":10}],"@preferenceValue":10})"},
    });

    // Countries on both sides of a genre are gathered into one list, fr then de, but
    // "mpeg7:Country" followed by "Country" is refused, since the spelling changes within the
    // list. A boolean written as "1" comes out as true. The caption language drops its xml:lang
    // because its item type has no language field. Text straight after a country is taken as the
    // next country item and fails, as in the browsing preferences.
    expect_cases<ClassificationPreferencesMpeg7>({
        {R"(<CL preferenceValue="-100" id="c"/>)", R"({"@id":"c","@preferenceValue":-100})"},
        {"<CL><Country>fr</Country><Genre href='g'/><Country>de</Country></CL>",
         R"({"mpeg7:Country":[{"$text":"fr","@preferenceValue":10},{"$text":"de","@preferenceValue":10}],)"
         R"("mpeg7:Genre":[{"@href":"g","@preferenceValue":10}],"@preferenceValue":10})"},
        {"<CL><mpeg7:Country>fr</mpeg7:Country><Country>de</Country></CL>", "error: duplicate field `mpeg7:Country`"},
        {R"(<CL><LanguageFormat preferenceValue="3">dubbed</LanguageFormat><Language type="dubbed" supplemental="1">fr</Language>)"
         R"(<CaptionLanguage xml:lang="x">en</CaptionLanguage></CL>)",
         R"({"mpeg7:LanguageFormat":[{"$text":"dubbed","@preferenceValue":3}],"mpeg7:Language":[{"$text":"fr","@type":"dubbed",)"
         R"("@supplemental":true,"@preferenceValue":10}],"mpeg7:CaptionLanguage":[{"$text":"en","@preferenceValue":10}],)"
         R"("@preferenceValue":10})"},
        {"<CL><Country>fr</Country>after</CL>", "error: invalid type: string \"after\", expected struct StringPreferenceMpeg7"},
    });
    // The interleaving of different element kinds is not kept: the genre comes first in the
    // snippet, but countries are written first.
    EXPECT_EQ(rewritten<ClassificationPreferencesMpeg7>("<CL><Genre href='g'/><Country>de</Country></CL>"),
              R"(<E preferenceValue="10"><mpeg7:Country preferenceValue="10">de</mpeg7:Country>)"
              R"(<mpeg7:Genre href="g" preferenceValue="10"/></E>)");

    // Booleans accept "1" and "0" as well as the words, but not "yes". Flags that are absent stay
    // out of the JSON, so "not given" can be told from "false"; only the preference value is
    // filled in. A disseminator has no Character field, so that child is skipped along with its
    // contents.
    expect_cases<SourcePreferencesMpeg7>({
        {R"(<SR noEncryption="1" noRepeat="false"/>)", R"({"@noRepeat":false,"@noEncryption":true,"@preferenceValue":10})"},
        {R"(<SR noRepeat="yes"/>)", "error: \"yes\" is not a valid bool"},
        {R"(<SR preferenceValue="1" x:preferenceValue="2"/>)", "error: duplicate field `@preferenceValue`"},
        {R"(<SR><Disseminator><Role href="r"/><Character><GivenName>c</GivenName></Character></Disseminator></SR>)",
         R"({"mpeg7:Disseminator":[{"mpeg7:Role":{"@href":"r"},"@preferenceValue":10}],"@preferenceValue":10})"},
    });
    // Values are written in one normal form: "+7" becomes "7", "0" becomes "false" and "1" becomes
    // "true". Attributes follow field order too, and the encryption flag, which was not given, is
    // not written.
    EXPECT_EQ(rewritten<SourcePreferencesMpeg7>(R"(<SR preferenceValue="+7" noPayPerUse="0" id="s" noRepeat="1"/>)"),
              R"(<E id="s" noRepeat="true" noPayPerUse="false" preferenceValue="7"/>)");
    // All fields are unset after construction, the flags and the preference value included, so
    // nothing but the bare element is written.
    EXPECT_EQ(xml_of(SourcePreferencesMpeg7{}), "<E/>");
}

// ---------------------------------------------------------------------------------------------
// Preference values.

TEST(Mpeg7UserPrefs, PreferenceValues) {
    // The preference value has the signed 64-bit range: 9223372036854775807 is read exactly, one
    // more is too large, and -9223372036854775809, one below the minimum, is too small. Attribute
    // numbers are not trimmed, so " 1" fails on its space, unlike element text, which loses its
    // outer spaces. A repeated attribute is refused even when both values agree, and a valid
    // attribute does not make up for missing text.
    expect_cases<TextualPreferenceMpeg7>({
        {"<Keyword>news</Keyword>", R"({"$text":"news","@preferenceValue":10})"},
        {R"(<Keyword preferenceValue="+7" lang="en">news</Keyword>)", R"({"$text":"news","@xml:lang":"en","@preferenceValue":7})"},
        {R"(<K preferenceValue="9223372036854775807">k</K>)", R"({"$text":"k","@preferenceValue":9223372036854775807})"},
        {R"(<K preferenceValue="9223372036854775808">k</K>)", "error: number too large to fit in target type"},
        {R"(<K preferenceValue="-9223372036854775809">k</K>)", "error: number too small to fit in target type"},
        {R"(<K preferenceValue=" 1">k</K>)", "error: invalid digit found in string"},
        {R"(<K preferenceValue="1" mpeg7:preferenceValue="1">k</K>)", "error: duplicate field `@preferenceValue`"},
        {R"(<K xml:lang="en" lang="fr">k</K>)", "error: duplicate field `@xml:lang`"},
        {R"(<K preferenceValue="1"/>)", "error: missing field `$text`"},
    });
    EXPECT_EQ(rewritten<TextualPreferenceMpeg7>(R"(<Keyword preferenceValue="5" xml:lang="en">news</Keyword>)"),
              R"(<E xml:lang="en" preferenceValue="5">news</E>)");
    // Required text is a rule of reading. The writer accepts a record whose text is empty and puts
    // out a bare element, while an element without text is refused on input.
    TextualPreferenceMpeg7 empty;
    EXPECT_EQ(xml_of(empty), "<E/>");

    // This type has no language field, so xml:lang is skipped. A child element may follow the
    // text, but one in the middle splits it: "f" and "r" are two values for "$text" and are
    // refused, not joined into "fr".
    expect_cases<StringPreferenceMpeg7>({
        {R"(<Country xml:lang="en">fr<Child/></Country>)", R"({"$text":"fr","@preferenceValue":10})"},
        {"<Country>f<Child/>r</Country>", "error: duplicate field `$text`"},
        {"<Country/>", "error: missing field `$text`"},
    });
    // The type defaults to "main" when it is absent. A second type under a prefix is the same
    // field again and is refused.
    expect_cases<TitlePreferenceMpeg7>({
        {R"(<Title lang="en">T</Title>)", R"({"$text":"T","@xml:lang":"en","@type":"main","@preferenceValue":10})"},
        {R"(<Title type="a" x:type="b">T</Title>)", "error: duplicate field `@type`"},
        {"<Title/>", "error: missing field `$text`"},
    });
    EXPECT_EQ(rewritten<TitlePreferenceMpeg7>(R"(<Title lang="en">T</Title>)"), R"(<E xml:lang="en" type="main" preferenceValue="10">T</E>)");
    // The type is an enum with exact lower-case tokens, so "Dubbed" fails where "dubbed" is read.
    // The type and the flag are optional and get no default; the preference value is filled in
    // with 10, and the text is required.
    expect_cases<ExtendedLanguagePreferenceMpeg7>({
        {R"(<L type="dubbed" supplemental="1">en</L>)", R"({"$text":"en","@type":"dubbed","@supplemental":true,"@preferenceValue":10})"},
        {R"(<L type="Dubbed">en</L>)", "error: Fail to parse the enum"},
        {R"(<L supplemental="1" x:supplemental="0">en</L>)", "error: duplicate field `@supplemental`"},
        {R"(<L type="dubbed"/>)", "error: missing field `$text`"},
    });
    // Nothing is required here, not even the href. Names a and b are gathered across the
    // definition between them, as long as both are spelled alike. The stray "x" follows a
    // Definition, so it is read as another item of that list, and the failure names the item type,
    // Textual.
    expect_cases<TermUsePreferenceMpeg7>({
        {"<Tool/>", R"({"@preferenceValue":10})"},
        {R"(<Tool preferenceValue="3" href="h"><Name>a</Name><Definition>d</Definition><Name>b</Name></Tool>)",
         R"({"mpeg7:Name":[{"$text":"a"},{"$text":"b"}],"mpeg7:Definition":[{"$text":"d"}],"@href":"h","@preferenceValue":3})"},
        {"<Tool><mpeg7:Name>a</mpeg7:Name><Name>b</Name></Tool>", "error: duplicate field `mpeg7:Name`"},
        {"<Tool><Definition>d</Definition>x</Tool>", "error: invalid type: string \"x\", expected struct Textual"},
    });
    // Grouping by field changes the sequence: name, definition, name goes in, and both names come
    // out ahead of the definition.
    EXPECT_EQ(rewritten<TermUsePreferenceMpeg7>("<Tool><Name>a</Name><Definition>d</Definition><Name>b</Name></Tool>"),
              R"(<E preferenceValue="10"><mpeg7:Name>a</mpeg7:Name><mpeg7:Name>b</mpeg7:Name><mpeg7:Definition>d</mpeg7:Definition></E>)");
    // Text directly inside the review is ignored, as it is no field. The rating is a single field,
    // so two identically spelled ratings are refused, where a list would have taken both.
    expect_cases<ReviewPreferenceMpeg7>({
        {"<Review>text</Review>", R"({"@preferenceValue":10})"},
        {R"(<Review><Rating>4<RatingScheme style="higherBetter"/></Rating><Rating>3<RatingScheme style="higherBetter"/></Rating></Review>)",
         "error: duplicate field `mpeg7:Rating`"},
        {R"(<Review><Reviewer id="r"><Icon><MediaUri>u</MediaUri></Icon></Reviewer></Review>)",
         R"({"mpeg7:Reviewer":{"@id":"r","mpeg7:Icon":[{"mpeg7:MediaUri":"u"}]},"@preferenceValue":10})"},
    });
}

// Two kinds of repetition are told apart here. Agent is a single field, so a second one fails with
// the same spelling; Character is a list, so it fails only when the prefix changes between items.
TEST(Mpeg7UserPrefs, CreatorsMediaAgentsGuidancePlacesAndTimes) {
    // The role is the schema's "Role"; "role" is read too.
    expect_cases<CreatorPreferenceMpeg7>({
        {R"(<Creator><mpeg7:role href="r"/></Creator>)", R"({"mpeg7:Role":{"@href":"r"},"@preferenceValue":10})"},
        {R"(<Creator><Agent/></Creator>)", "error: missing field `mpeg7:Role`"},
        {R"(<Creator><Role/></Creator>)", "error: missing field `@href`"},
        {R"(<Creator><Role href="a"/><role href="b"/></Creator>)", "error: duplicate field `mpeg7:Role`"},
        {R"(<Creator><Role href="a"/><Agent/><Agent/></Creator>)", "error: duplicate field `mpeg7:Agent`"},
        {R"(<Creator><Role href="a"/><Character/><m:Character/></Creator>)", "error: duplicate field `mpeg7:Character`"},
    });
    // The role is written first although it comes late in the snippet. Characters met before and
    // after the other children keep their order, A then B, and the empty one is kept as a third
    // item rather than dropped.
    EXPECT_EQ(rewritten<CreatorPreferenceMpeg7>(
                  R"(<Creator><Character><GivenName>A</GivenName></Character><AgentRef idref="i"/><Agent id="g"/><Role href="r"/>)"
                  R"(<Character><FamilyName>B</FamilyName></Character><Character/></Creator>)"),
              R"(<E preferenceValue="10"><mpeg7:Role href="r"/><mpeg7:Agent id="g"/><mpeg7:AgentRef idref="i"/>)"
              R"(<mpeg7:Character><mpeg7:GivenName>A</mpeg7:GivenName></mpeg7:Character>)"
              R"(<mpeg7:Character><mpeg7:FamilyName>B</mpeg7:FamilyName></mpeg7:Character><mpeg7:Character/></E>)");
    // The role is required as for a creator, but there is no Character field here, so that child
    // is skipped.
    expect_cases<MediaAgentPreferenceMpeg7>({
        {R"(<Disseminator preferenceValue="250"><Role href="r"/><Character/></Disseminator>)",
         R"({"mpeg7:Role":{"@href":"r"},"@preferenceValue":250})"},
        {"<Disseminator/>", "error: missing field `mpeg7:Role`"},
    });
    // The age is held as a number, so the JSON has 12 without quotes under "$text". Regions are
    // plain strings in a list and keep their order, while a second age is refused.
    expect_cases<ParentalGuidancePreferenceMpeg7>({
        {"<PG/>", R"({"@preferenceValue":10})"},
        {"<PG><MinimumAge>12</MinimumAge><Region>FR</Region><Region>DE</Region></PG>",
         R"({"mpeg7:MinimumAge":{"$text":12},"mpeg7:Region":["FR","DE"],"@preferenceValue":10})"},
        {"<PG><MinimumAge>1</MinimumAge><MinimumAge>2</MinimumAge></PG>", "error: duplicate field `mpeg7:MinimumAge`"},
    });
    EXPECT_EQ(rewritten<ParentalGuidancePreferenceMpeg7>("<PG><MinimumAge>12</MinimumAge></PG>"),
              R"(<E preferenceValue="10"><mpeg7:MinimumAge>12</mpeg7:MinimumAge></E>)");
    // Both spellings of the language attribute lead to one field, so giving both is a repetition.
    // "type" is skipped, and the rewritten form below no longer has it.
    expect_cases<PlacePreferenceMpeg7>({
        {R"(<Location xml:lang="en" lang="fr"/>)", "error: duplicate field `@xml:lang`"},
        {R"(<Location lang="fr" id="p" type="t"><Name>N</Name></Location>)",
         R"({"@id":"p","@xml:lang":"fr","mpeg7:Name":[{"$text":"N"}],"@preferenceValue":10})"},
    });
    EXPECT_EQ(rewritten<PlacePreferenceMpeg7>(R"(<Location lang="fr" id="p" type="t"/>)"), R"(<E id="p" xml:lang="fr" preferenceValue="10"/>)");
    // One alternative of the time choice must be present, and only one: a RelTimePoint after a
    // TimePoint fails as a second "$value", since both elements fill the same field. Unlike the
    // condition's time, this record puts out no recurrence.
    expect_cases<TimePreferenceMpeg7>({
        {R"(<DatePeriod preferenceValue="-5"><TimePoint>T</TimePoint><mpeg7:Duration>PT1H</mpeg7:Duration></DatePeriod>)",
         R"({"$value":{"TimePoint":"T"},"mpeg7:Duration":"PT1H","@preferenceValue":-5})"},
        {"<DatePeriod><TimePoint>T</TimePoint></DatePeriod>", R"({"$value":{"TimePoint":"T"},"@preferenceValue":10})"},
        {"<DatePeriod><Duration>PT1H</Duration></DatePeriod>", "error: missing field `$value`"},
        {"<DatePeriod/>", "error: missing field `$value`"},
        {"<DatePeriod><TimePoint>T</TimePoint><RelTimePoint>PT1S</RelTimePoint></DatePeriod>", "error: duplicate field `$value`"},
        {R"(<DatePeriod preferenceValue=""><TimePoint>T</TimePoint></DatePeriod>)", "error: cannot parse integer from empty string"},
    });
}

// ---------------------------------------------------------------------------------------------
// A complete description: every record kind present, filtering and search nested three levels.

const std::string kComplete =
    R"(<UserPreferences id="up" allowAutomaticUpdate="user" xmlns:mpeg7="urn:tva:mpeg7:2008">)"
    R"(<mpeg7:UserIdentifier protected="false"><mpeg7:Name xml:lang="en">Alice</mpeg7:Name></mpeg7:UserIdentifier>)"
    R"(<mpeg7:FilteringAndSearchPreferences id="f1" protected="user" preferenceValue="50">)"
    R"(<mpeg7:CreationPreferences preferenceValue="5">)"
    R"(<mpeg7:Title type="original" xml:lang="en" preferenceValue="1">Title</mpeg7:Title>)"
    R"(<mpeg7:Creator preferenceValue="2"><mpeg7:Role href="urn:role"/><mpeg7:Agent id="ag"><mpeg7:Icon>)"
    R"(<mpeg7:MediaUri>i.png</mpeg7:MediaUri></mpeg7:Icon></mpeg7:Agent><mpeg7:AgentRef idref="x" href="y"/>)"
    R"(<mpeg7:Character><mpeg7:GivenName initial="B">Bob</mpeg7:GivenName><mpeg7:Numeration>II</mpeg7:Numeration></mpeg7:Character>)"
    R"(</mpeg7:Creator><mpeg7:Keyword xml:lang="en">news</mpeg7:Keyword>)"
    R"(<mpeg7:Location id="loc"><mpeg7:Name>Paris</mpeg7:Name><mpeg7:GeographicPosition><mpeg7:Point longitude="2.35" latitude="48.85"/>)"
    R"(</mpeg7:GeographicPosition><mpeg7:Region>FR</mpeg7:Region><mpeg7:PostalAddress><mpeg7:AddressLine>1 rue</mpeg7:AddressLine>)"
    R"(</mpeg7:PostalAddress></mpeg7:Location>)"
    R"(<mpeg7:DatePeriod><TimePoint>2024-01-01</TimePoint><mpeg7:Duration>P1D</mpeg7:Duration></mpeg7:DatePeriod>)"
    R"(<mpeg7:Tool href="urn:tool"><mpeg7:Name preferred="true">Cam</mpeg7:Name></mpeg7:Tool></mpeg7:CreationPreferences>)"
    R"(<mpeg7:ClassificationPreferences preferenceValue="-3"><mpeg7:Country>fr</mpeg7:Country>)"
    R"(<mpeg7:DatePeriod><RelTimePoint timeBase="b">PT1H</RelTimePoint></mpeg7:DatePeriod>)"
    R"(<mpeg7:LanguageFormat>dubbed</mpeg7:LanguageFormat><mpeg7:Language type="dubbed" supplemental="true">fr</mpeg7:Language>)"
    R"(<mpeg7:CaptionLanguage>en</mpeg7:CaptionLanguage><mpeg7:Form href="urn:form"/><mpeg7:Genre href="urn:genre"/>)"
    R"(<mpeg7:Subject>Science</mpeg7:Subject><mpeg7:Review><mpeg7:Rating><mpeg7:RatingValue>4</mpeg7:RatingValue>)"
    R"(<mpeg7:RatingScheme best="5" worst="1" style="higherBetter"/></mpeg7:Rating><mpeg7:Reviewer id="rv"/></mpeg7:Review>)"
    R"(<mpeg7:ParentalGuidance><mpeg7:ParentalRating href="urn:pr"/><mpeg7:MinimumAge>12</mpeg7:MinimumAge>)"
    R"(<mpeg7:Region>FR</mpeg7:Region></mpeg7:ParentalGuidance></mpeg7:ClassificationPreferences>)"
    R"(<mpeg7:SourcePreferences noRepeat="true" noEncryption="false" noPayPerUse="1"><mpeg7:DisseminationFormat href="urn:df"/>)"
    R"(<mpeg7:DisseminationSource>BBC</mpeg7:DisseminationSource><mpeg7:DisseminationLocation><mpeg7:Region>GB</mpeg7:Region>)"
    R"(</mpeg7:DisseminationLocation><mpeg7:DisseminationDate><RelIncrTimePoint timeUnit="PT1S">30</RelIncrTimePoint>)"
    R"(<mpeg7:IncrDuration timeUnit="PT1S">10</mpeg7:IncrDuration></mpeg7:DisseminationDate>)"
    R"(<mpeg7:Disseminator><mpeg7:Role href="urn:d"/><mpeg7:AgentRef idref="a"/></mpeg7:Disseminator>)"
    R"(<mpeg7:MediaFormat id="mf"><mpeg7:Content href="urn:c"/><mpeg7:Medium href="m"/><mpeg7:FileFormat href="ff"/>)"
    R"(<mpeg7:FileSize>1048576</mpeg7:FileSize><mpeg7:System href="s"/><mpeg7:BitRate variable="true">1000</mpeg7:BitRate>)"
    R"(<mpeg7:VisualCoding><mpeg7:Format href="v" colorDomain="color"/><mpeg7:Pixel bitsPer="8"/>)"
    R"(<mpeg7:Frame height="1080" width="1920" rate="25" structure="progressive"/></mpeg7:VisualCoding>)"
    R"(<mpeg7:AudioCoding><mpeg7:Format href="a"/><mpeg7:AudioChannels front="2">2</mpeg7:AudioChannels>)"
    R"(<mpeg7:Sample rate="48000" bitsPer="16"/><mpeg7:Emphasis>none</mpeg7:Emphasis><mpeg7:Presentation href="p"/>)"
    R"(</mpeg7:AudioCoding><mpeg7:SceneCodingFormat href="sc"/><mpeg7:GraphicsCodingFormat href="g"/>)"
    R"(<mpeg7:OtherCodingFormat href="o"/></mpeg7:MediaFormat></mpeg7:SourcePreferences>)"
    R"(<mpeg7:PreferenceCondition><mpeg7:Place><mpeg7:Region>DE</mpeg7:Region></mpeg7:Place>)"
    R"(<mpeg7:Time recurrence="weekly" numOfRecurrences="4"><TimePoint>T20:00</TimePoint><mpeg7:Duration>PT2H</mpeg7:Duration>)"
    R"(</mpeg7:Time></mpeg7:PreferenceCondition>)"
    R"(<mpeg7:FilteringAndSearchPreferences id="f2" preferenceValue="7"><mpeg7:FilteringAndSearchPreferences id="f3" protected="false">)"
    R"(<mpeg7:CreationPreferences/></mpeg7:FilteringAndSearchPreferences></mpeg7:FilteringAndSearchPreferences>)"
    R"(</mpeg7:FilteringAndSearchPreferences>)"
    R"(<mpeg7:BrowsingPreferences protected="false" preferenceValue="9"><mpeg7:SummaryPreferences>)"
    R"(<mpeg7:SummaryType preferenceValue="3">keyFrames</mpeg7:SummaryType><mpeg7:SummaryTheme xml:lang="en">goals</mpeg7:SummaryTheme>)"
    R"(<mpeg7:SummaryDuration>PT5M</mpeg7:SummaryDuration><mpeg7:MinSummaryDuration>PT1M</mpeg7:MinSummaryDuration>)"
    R"(<mpeg7:MaxSummaryDuration>PT10M</mpeg7:MaxSummaryDuration><mpeg7:NumOfKeyFrames>10</mpeg7:NumOfKeyFrames>)"
    R"(<mpeg7:MinNumOfKeyFrames>1</mpeg7:MinNumOfKeyFrames><mpeg7:MaxNumOfKeyFrames>20</mpeg7:MaxNumOfKeyFrames>)"
    R"(<mpeg7:NumOfChars>300</mpeg7:NumOfChars><mpeg7:MinNumOfChars>100</mpeg7:MinNumOfChars><mpeg7:MaxNumOfChars>600</mpeg7:MaxNumOfChars>)"
    R"(</mpeg7:SummaryPreferences><mpeg7:PreferenceCondition><mpeg7:Genre href="urn:g"/></mpeg7:PreferenceCondition>)"
    R"(</mpeg7:BrowsingPreferences></UserPreferences>)";

TEST(Mpeg7UserPrefs, CompleteDescriptionRoundTrips) {
    auto read = common::record::read_xml<UserPreferencesMpeg7>(kComplete);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const auto& up = *read;
    // Each size is asserted before the element is taken, because a failed ASSERT leaves the test
    // and so keeps the indexing below from running on an empty list. The chain follows f1, f2 and
    // f3 down the three nested levels.
    ASSERT_EQ(up.filtering_and_search_preferences.size(), 1u);
    const auto& f1 = up.filtering_and_search_preferences[0];
    ASSERT_EQ(f1.filtering_and_search_preferences.size(), 1u);
    const auto& f2 = f1.filtering_and_search_preferences[0];
    ASSERT_EQ(f2.filtering_and_search_preferences.size(), 1u);
    const auto& f3 = f2.filtering_and_search_preferences[0];
    EXPECT_EQ(f2.protected_, UserChoice::True);  // defaults hold at each level on their own
    EXPECT_EQ(f3.protected_, UserChoice::False);
    // f3 gives no preference value and gets 10, not the 7 of f2 or the 50 of f1: a nested record
    // does not inherit from the one around it.
    EXPECT_EQ(f3.preference_value, 10);
    EXPECT_EQ(f1.source_preferences.at(0).media_format.at(0).audio_coding->sample->rate, 48000.0);

    std::string first;
    // Records are compared, not texts, since the input is not in normal form: noPayPerUse="1"
    // would be written as "true". Indent 2 also shows that white space between elements is not
    // taken for content, although other text after a list item is refused.
    for (int indent : {0, 2}) {
        auto xml = common::record::write_xml(up, "UserPreferences", indent);
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        auto back = common::record::read_xml<UserPreferencesMpeg7>(*xml);
        ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *xml;
        EXPECT_TRUE(*back == up) << *xml;
        // The unindented form is kept for the searches after the loop.
        if (indent == 0) first = *xml;
    }
    // Defaults read are written back; names are written with their prefix.
    EXPECT_NE(first.find(R"(<mpeg7:FilteringAndSearchPreferences id="f3" protected="false" preferenceValue="10">)"), std::string::npos)
        << first;
    EXPECT_NE(first.find(R"(<mpeg7:Time recurrence="weekly" numOfRecurrences="4">)"), std::string::npos);
}

// Nested filtering and search preferences: as deep as the XML reader's nesting cap allows,
// refused beyond it.
TEST(Mpeg7UserPrefs, NestingIsBoundedByTheReader) {
    // Builds the outer element plus the given number of filtering levels, each inside the one
    // before, so the document is levels + 1 elements deep.
    auto nested = [](int levels) {
        std::string s = "<UP>";
        for (int i = 0; i < levels; ++i) s += "<FilteringAndSearchPreferences>";
        for (int i = 0; i < levels; ++i) s += "</FilteringAndSearchPreferences>";
        return s + "</UP>";
    };
    // 250 levels plus the outer element make 251, just under the cap of 256. The written form has
    // the same depth, so it must be readable as well.
    auto deep = common::record::read_xml<UserPreferencesMpeg7>(nested(250));
    ASSERT_TRUE(deep.ok()) << deep.error().message;
    auto xml = common::record::write_xml(*deep, "UP", 0);
    ASSERT_TRUE(xml.ok());
    EXPECT_TRUE(common::record::read_xml<UserPreferencesMpeg7>(*xml).ok());
    // 300 levels make 301 elements, which is over the cap, and the reader must return an error
    // instead of a partly read record.
    auto too_deep = common::record::read_xml<UserPreferencesMpeg7>(nested(300));
    ASSERT_FALSE(too_deep.ok());
    // Position 0 means that the message starts with this text; whatever follows it is left open.
    EXPECT_EQ(too_deep.error().message.find("document nested deeper than 256 elements"), 0u) << too_deep.error().message;
}

// ---------------------------------------------------------------------------------------------
// Every user preference record type: a filled instance written as XML reads back equal (these
// records have no JSON view, so no golden).

TEST(Mpeg7UserPrefs, EveryRecordWritesWhatItReads) {
    // The arguments only carry their types: they are taken by value so that decltype gives the
    // plain record type, and the fold runs the check for one after the other. Each type is written
    // and read at two indents for picks 0, 1 and 2, six round trips in all. A failed ASSERT inside
    // the check leaves that one call, so the remaining types still run. The null pointer means
    // that no JSON lines are collected.
    auto check = [](auto... r) { (check_round_trip<decltype(r)>(nullptr), ...); };
    // A new record type is covered only once it is added to this list. Filtering preferences
    // contain themselves: the filler opens the root, then two items inside it, and leaves their
    // own nested lists empty because two are open by then.
    check(UserIdentifierMpeg7{}, UserIdentifier{}, PreferenceConditionTimeMpeg7{}, PreferenceConditionMpeg7{},
          BrowsingPreferencesConditionMpeg7{}, TextualPreferenceMpeg7{}, StringPreferenceMpeg7{}, SummaryTypePreferenceMpeg7{},
          TitlePreferenceMpeg7{}, TermUsePreferenceMpeg7{}, ExtendedLanguagePreferenceMpeg7{}, ReviewPreferenceMpeg7{},
          CreatorPreferenceMpeg7{}, MediaAgentPreferenceMpeg7{}, ParentalGuidancePreferenceMpeg7{}, PlacePreferenceMpeg7{},
          TimePreferenceMpeg7{}, MediaFormatPreferenceMpeg7{}, SummaryPreferencesMpeg7{}, BrowsingPreferencesMpeg7{},
          CreationPreferencesMpeg7{}, ClassificationPreferencesMpeg7{}, SourcePreferencesMpeg7{},
          FilteringAndSearchPreferencesMpeg7{}, UserPreferencesMpeg7{});
}

}  // namespace
