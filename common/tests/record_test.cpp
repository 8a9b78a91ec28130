/*
 * Runs short XML and JSON documents through the record library's readers, writers and schema
 * builder and compares the exact text that comes out. Most read tests are tables handed to run(),
 * which calls a wrapper bound to one sample record; the wrapper goes through json_of, where
 * success becomes JSON and failure becomes "ERR:" plus the message, so one table can hold both
 * outcomes. Write tests parse or build a record and compare the finished XML, while round trips
 * compare the JSON of two reads. FlatCodec is tested directly through flat_text, which turns its
 * thrown errors into the same "ERR:" form. The tests keep their data in locals, so they do not
 * depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/src/record.hpp"
#include "common/tests/record_samples.hpp"

namespace {

using namespace common::record;

// These options change how text is read: an optional element marked nil counts as absent, and text
// keeps its outer blanks. ReadingModes shows both effects.
ReadOptions fdt_options() { return ReadOptions::fdt(); }

// Reads `xml` as R and returns its JSON, or "ERR:" and the error text.
template <class R>
std::string json_of(std::string_view xml, const ReadOptions& o = {}) {
    auto r = read_xml<R>(xml, o);
    // Must come before the dereference below, which needs a result that holds a record. Only the
    // message is kept; the place of the failure is tested separately through ReadWhere.
    if (!r.ok()) return "ERR:" + r.error().message;
    return to_json(*r);
}

// The expected text is compared whole, so a change in key order, number format or error wording
// makes a row fail.
struct Case {
    std::string xml;
    std::string expected;  // JSON, or "ERR:" + exact error text
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed XML tells which row
// failed. `fn` is a plain function pointer, so a capturing lambda will not do: record type and
// options have to be fixed inside a named wrapper.
void run(const std::vector<Case>& cases, std::string (*fn)(std::string_view)) {
    for (const auto& c : cases) EXPECT_EQ(fn(c.xml), c.expected) << c.xml;
}

// The one wrapper that passes fdt_options(). The three below use default options, which trim text,
// so similar input can give different results: " 4" in an element fails here, while " 5 " reads as
// 5 through person().
std::string fdt(std::string_view x) { return json_of<sample::FdtInstance>(x, fdt_options()); }
std::string person(std::string_view x) { return json_of<sample::Person>(x); }
std::string para(std::string_view x) { return json_of<sample::Para>(x); }
std::string file(std::string_view x) { return json_of<sample::File>(x); }

// The root's name is not checked, as `<Other>` reads like `<FDT-Instance>`. Prefixed and plain
// spellings lead to one field, so FullFDT followed by mbms2008:FullFDT is a duplicate, reported
// under the field's main name.
TEST(RecordRead, FdtLikeDocument) {
    // A list here has to be one unbroken run of a single spelling: File, Group, File fails, and so
    // does mbms2005:Group followed by Group, although both names belong to the same field. The
    // line breaks around sv:schemaVersion do no harm because blank runs are dropped. 256 is one
    // more than a u8 can hold.
    run({
            {R"(<FDT-Instance Expires="1"/>)", R"({"@Expires":"1"})"},
            {R"(<Other xmlns="urn:x" xmlns:mbms2005="urn:m" Expires="2" Complete="1" FEC-OTI-FEC-Encoding-ID="6"/>)",
             R"({"@xmlns":"urn:x","@xmlns:mbms2005":"urn:m","@Expires":"2","@Complete":true,"@FEC-OTI-FEC-Encoding-ID":6})"},
            {R"(<FDT-Instance/>)", "ERR:missing field `@Expires`"},
            {R"(<FDT-Instance Expires="1"><File Content-Location="a"/></FDT-Instance>)", "ERR:missing field `@TOI`"},
            {R"(<FDT-Instance Expires="1" FullFDT="1" mbms2008:FullFDT="0"/>)", "ERR:duplicate field `@mbms2008:FullFDT`"},
            {R"(<FDT-Instance Expires="1" Complete="yes"/>)", R"(ERR:invalid type: string "yes", expected a boolean)"},
            {R"(<FDT-Instance Expires="1" FEC-OTI-FEC-Encoding-ID="256"/>)", R"(ERR:invalid type: string "256", expected u8)"},
            {"<FDT-Instance Expires=\"1\">\n  <sv:schemaVersion>4</sv:schemaVersion>\n</FDT-Instance>",
             R"({"@Expires":"1","sv:schemaVersion":4})"},
            {R"(<FDT-Instance Expires="1"><sv:schemaVersion> 4</sv:schemaVersion></FDT-Instance>)",
             R"(ERR:invalid type: string " 4", expected u32)"},
            // Adjacent runs form a list; a second run is a duplicate.
            {R"(<FDT-Instance Expires="1"><File Content-Location="a" TOI="1"/><File Content-Location="b" TOI="2"/></FDT-Instance>)",
             R"({"@Expires":"1","File":[{"@Content-Location":"a","@TOI":"1"},{"@Content-Location":"b","@TOI":"2"}]})"},
            {R"(<FDT-Instance Expires="1"><File Content-Location="a" TOI="1"/><Group>g</Group><File Content-Location="b" TOI="2"/></FDT-Instance>)",
             "ERR:duplicate field `File`"},
            {R"(<FDT-Instance Expires="1"><mbms2005:Group>a</mbms2005:Group><Group>b</Group></FDT-Instance>)",
             "ERR:duplicate field `mbms2005:Group`"},
            {R"(<FDT-Instance Expires="1"><Group>a</Group><Group>b</Group></FDT-Instance>)",
             R"({"@Expires":"1","mbms2005:Group":["a","b"]})"},
            // "$value" content and an attribute.
            {R"(<FDT-Instance Expires="1"><MBMS-Session-Identity-Expiry value="9">7</MBMS-Session-Identity-Expiry></FDT-Instance>)",
             R"({"@Expires":"1","mbms2005:MBMS-Session-Identity-Expiry":[{"$value":7,"@value":9}]})"},
            {R"(<FDT-Instance Expires="1"><MBMS-Session-Identity-Expiry value="9"/></FDT-Instance>)", "ERR:missing field `$value`"},
        },
        fdt);
}

// The name of the child element picks the alternative, and the output uses the alternative's main
// name whichever spelling was read. The field holds a single choice, so a second child is a
// duplicate `$value` and an empty parent is a missing one.
TEST(RecordRead, ChoiceInValueField) {
    // Stray text is looked up like a child named `$text`, hence the unknown variant error. JSON
    // keys follow the record's field order and not the document's, which is why Cache-Control
    // stands before the attributes.
    run({
            {R"(<File Content-Location="a" TOI="1"><Cache-Control><no-cache>true</no-cache></Cache-Control></File>)",
             R"({"mbms2007:Cache-Control":{"$value":{"mbms2007:no-cache":true}},"@Content-Location":"a","@TOI":"1"})"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control><mbms2007:Expires>12</mbms2007:Expires></Cache-Control></File>)",
             R"({"mbms2007:Cache-Control":{"$value":{"mbms2007:Expires":12}},"@Content-Location":"a","@TOI":"1"})"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control/></File>)", "ERR:missing field `$value`"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control><x/></Cache-Control></File>)",
             "ERR:unknown variant `x`, expected one of `mbms2007:no-cache`, `no-cache`, `max-stale`, `mbms2007:max-stale`, `Expires`, "
             "`mbms2007:Expires`"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control>text</Cache-Control></File>)",
             "ERR:unknown variant `$text`, expected one of `mbms2007:no-cache`, `no-cache`, `max-stale`, `mbms2007:max-stale`, `Expires`, "
             "`mbms2007:Expires`"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control><no-cache>1</no-cache><max-stale>1</max-stale></Cache-Control></File>)",
             "ERR:duplicate field `$value`"},
            {R"(<File Content-Location="a" TOI="1"><Cache-Control><no-cache/></Cache-Control></File>)",
             R"(ERR:invalid type: string "", expected a boolean)"},
        },
        file);
}

// `<P/>` shows the two attributes that reading fills in when they are absent; they recur in the
// successful rows below. In contrast to the FDT table, GivenName items may be separated by other
// children, but mixing its two spellings is still a duplicate.
TEST(RecordRead, NamesListsAndValues) {
    // FamilyName is plain text and refuses a child element, whereas StreamID is a record and skips
    // unknown children. Skipping `<i/>` still splits the text around it: in `5<i/>6` the 6 arrives
    // as a second `$text` and is a duplicate. StreamID also has its own number errors: 4294967296
    // is 2^32, one past the largest u32, and is reported as too large and not as an invalid type.
    run({
            {R"(<P/>)", R"({"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            // Attribute prefixes are dropped; the alias finds the field.
            {R"(<P ext:schemaVersion="4" xmlns:ext=""/>)", R"({"@xmlns:ext":"","@ext:schemaVersion":4})"},
            {R"(<P ext:schemaVersion="4" schemaVersion="5"/>)", "ERR:duplicate field `@ext:schemaVersion`"},
            {R"(<P schemaVersion="x"/>)", R"(ERR:invalid type: string "x", expected u32)"},
            {R"(<P schemaVersion="  4"/>)", R"(ERR:invalid type: string "  4", expected u32)"},
            {R"(<P schemaVersion="+4" level="-128"/>)", R"({"@level":-128,"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":4})"},
            {R"(<P level="-129"/>)", R"(ERR:invalid type: string "-129", expected i8)"},
            {R"(<P score="1e3"/>)", R"({"@score":1000.0,"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P score=""/>)", R"(ERR:invalid type: string "", expected f64)"},
            // Text trimmed; prefixed and unprefixed children fill the same field.
            {R"(<P><FamilyName>  Doe  </FamilyName></P>)",
             R"({"mpeg7:FamilyName":"Doe","@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P><mpeg7:FamilyName>a</mpeg7:FamilyName><FamilyName>b</FamilyName></P>)", "ERR:duplicate field `mpeg7:FamilyName`"},
            {R"(<P><FamilyName/></P>)", R"({"mpeg7:FamilyName":"","@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P><FamilyName>a<b/></FamilyName></P>)", R"(ERR:unexpected `Event::Start("b")`)"},
            // Lists gather across other children; unknown names are skipped whatever they hold.
            {R"(<P><GivenName>a</GivenName><FamilyName>f</FamilyName><Unknown><x y="1">z</x></Unknown><GivenName>b</GivenName></P>)",
             R"({"mpeg7:GivenName":[{"$text":"a"},{"$text":"b"}],"mpeg7:FamilyName":"f","@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P><GivenName>a</GivenName><mpeg7:GivenName>b</mpeg7:GivenName></P>)", "ERR:duplicate field `mpeg7:GivenName`"},
            {R"(<P><GivenName>a</GivenName>stray<GivenName>b</GivenName></P>)", R"(ERR:invalid type: string "stray", expected struct NameComponent)"},
            {R"(<P ports="1  2 3 "/>)", R"({"@ports":[1,2,3],"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            // Embedded base: "$text" and "@xml:lang" (through "@lang") belong to the base.
            {R"(<P><GivenName xml:lang="en" initial="J">John</GivenName></P>)",
             R"({"mpeg7:GivenName":[{"$text":"John","@xml:lang":"en","@initial":"J"}],"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P><GivenName initial="J"/></P>)", "ERR:missing field `$text`"},
            {R"(<P><GivenName xml:lang="en" lang="fr">x</GivenName></P>)", "ERR:duplicate field `@xml:lang`"},
            // Text wrapper read directly.
            {R"(<P><mpeg7:StreamID> 5 </mpeg7:StreamID></P>)",
             R"({"mpeg7:StreamID":{"$text":5},"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
            {R"(<P><StreamID/></P>)", "ERR:missing field `$text`"},
            {R"(<P><StreamID>x</StreamID></P>)", "ERR:invalid digit found in string"},
            {R"(<P><StreamID>4294967296</StreamID></P>)", "ERR:number too large to fit in target type"},
            {R"(<P><StreamID foo="1">5<i/>6</StreamID></P>)", "ERR:duplicate field `$text`"},
        },
        person);
}

// Guidance takes part of its fields from bases, whose values are set aside first and converted
// later. That is why a bad `ordered` gives the "not a valid bool" text here, while a bad
// `Complete` in the FDT table gives "invalid type".
TEST(RecordRead, BaseChain) {
    // Person's two defaulted attributes follow Guidance in field order, so this ending closes the
    // JSON of the successful rows.
    const char* tail = R"(,"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})";
    // Wraps the JSON of a Guidance object in that of the surrounding Person, so a row spells out
    // only the part it is about.
    auto g = [&](const char* inner) { return std::string(R"({"Guidance":)") + inner + tail; };
    // The two Keyword spellings are gathered into one list here, even with ExplanatoryText between
    // them, unlike GivenName directly under Person. The output is in field order, so MinimumAge
    // and Region precede the attributes, and "+7" comes out as the number 7.
    EXPECT_EQ(person(R"(<P><Guidance id="i" ordered="1" count="+7" plain="3"><MinimumAge>12</MinimumAge><Region>fr</Region>)"
                     R"(<Keyword>a</Keyword><ExplanatoryText>e</ExplanatoryText><mpeg7:Keyword>b</mpeg7:Keyword></Guidance></P>)"),
              g(R"({"mpeg7:MinimumAge":{"$text":12},"mpeg7:Region":{"$text":"fr"},"@count":7,"@id":"i","@ordered":true,)"
                R"("mpeg7:Keyword":[{"$text":"a"},{"$text":"b"}],"ExplanatoryText":["e"],"@plain":3})"));
    // "-0" fails because an unsigned field takes no minus sign, even for zero. A child element
    // named count is not the attribute `@count`, so it is skipped as unknown and the object stays
    // empty.
    run({
            {R"(<P><Guidance ordered="yes"/></P>)", R"(ERR:"yes" is not a valid bool)"},
            {R"(<P><Guidance ordered=""/></P>)", R"(ERR:"" is not a valid bool)"},
            {R"(<P><Guidance count="-0"/></P>)", "ERR:invalid digit found in string"},
            {R"(<P><Guidance><count>5</count></Guidance></P>)",
             g(R"({})")},
            {R"(<P><Guidance><MinimumAge/></Guidance></P>)", "ERR:missing field `$text`"},
            {R"(<P><Guidance><MinimumAge>x</MinimumAge></Guidance></P>)", "ERR:invalid digit found in string"},
            {R"(<P><Guidance><MinimumAge>1</MinimumAge><MinimumAge>2</MinimumAge></Guidance></P>)",
             "ERR:duplicate field `mpeg7:MinimumAge`"},
            {R"(<P><Guidance unknown="1"><zz/>text</Guidance></P>)", g("{}")},
            // Set aside for a base, a child element is a structure and an attribute a text.
            {R"(<P><Guidance><Note>x</Note></Guidance></P>)", "ERR:invalid type: map, expected a string"},
            {R"(<P><Guidance plainbase="5"/></P>)", R"(ERR:invalid type: string "5", expected u32)"},
        },
        person);
}

// Mixed content keeps document order, with one list item for each text run or element. Default
// options trim the runs, so "Hello " becomes "Hello". A `br` carries no value: its attribute and
// child are ignored and it reads as null.
TEST(RecordRead, ValueListOfChoices) {
    run({
            {R"(<p id="1">Hello <b>big</b> world<n>5</n></p>)",
             R"({"@id":"1","$value":[{"$text":"Hello"},{"b":{"$text":"big"}},{"$text":"world"},{"n":5}]})"},
            {R"(<p><zz/></p>)", "ERR:unknown variant `zz`, expected one of `$text`, `b`, `B`, `n`, `br`"},
            {R"(<p>a<br x="1"><i/></br>b</p>)", R"({"$value":[{"$text":"a"},{"br":null},{"$text":"b"}]})"},
        },
        para);
}

// Covers input that fails before a record can be filled, and the opposite case: reading stops at
// the root's end tag, so the garbage after `<P/>` goes unnoticed.
TEST(RecordRead, DocumentLevelErrors) {
    // The quoted excerpt is trimmed, escaped and cut short. In the JSON row the first 40
    // characters, up to and including the blank after `"a`, are kept and an ellipsis follows.
    run({
            {"", "ERR:Document is empty"},
            {" \n\t ", "ERR:Document is empty"},
            {"<?xml version=\"1.0\"?><!-- c -->", "ERR:Document has no root element, only comments or declarations"},
            {"  abc  ", R"(ERR:Not an XML document: text where its root element should begin: "abc")"},
            {R"({"version": 1, "services": [{"name": "a very long name indeed"}]})",
             R"(ERR:Not an XML document: text where its root element should begin: "{\"version\": 1, \"services\": [{\"name\": \"a …")"},
            {"<P>", "ERR:ill-formed document: start tag not closed: `</P>` not found before end of input"},
            {"<P><FamilyName>x</P>", "ERR:ill-formed document: expected `</FamilyName>`, but `</P>` was found"},
            {"<P/>garbage <<<", R"({"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})"},
        },
        person);
}

// Where a read failed: the element holding the value at fault and the value's line, not the
// start tag of the element being read; a document without a root element gives its line alone.
TEST(RecordRead, FailureNamesTheValueAtFault) {
    struct Where {
        const char* xml;
        // Empty when the document has no root element to name.
        const char* element;
        std::size_t line;
    } cases[] = {
        // A child element's text, lines below its parent's start tag.
        {"<P>\n<FamilyName>f</FamilyName>\n<Guidance>\n<MinimumAge>x</MinimumAge>\n</Guidance>\n</P>", "MinimumAge", 4},
        // An attribute on a start tag spread over lines: its own line, its element's name.
        {"<P\n  score=\"0.5\"\n  level=\"300\">\n</P>", "P", 3},
        {"<P>\n<Guidance\n count=\"-1\"/>\n</P>", "Guidance", 3},
        // An item of a list attribute.
        {"<P\n ports=\"80 99999\"/>", "P", 2},
        // A structure fault stays with the element whose record it is.
        {"<P>\n<Guidance>\n<MinimumAge>1</MinimumAge>\n<MinimumAge>2</MinimumAge>\n</Guidance>\n</P>", "Guidance", 2},
        // Documents without a root element.
        {"", "", 1},
        {"\n\n  {\"a\": 1}", "", 3},
        {"<!-- a -->\n<!-- b -->\n", "", 3},
    };
    for (const Where& c : cases) {
        // Created anew for each case, so that a position left by an earlier failure cannot satisfy
        // the checks below.
        ReadWhere where;
        auto r = read_xml<sample::Person>(c.xml, {}, &where);
        // Ends the whole test if a document reads without error, because the messages below call
        // r.error(), which needs a failed result.
        ASSERT_FALSE(r.ok()) << c.xml;
        EXPECT_EQ(where.element, c.element) << c.xml << ": " << r.error().message;
        EXPECT_EQ(where.line, c.line) << c.xml << ": " << r.error().message;
    }
}

}  // namespace

namespace {

using namespace common::record;

TEST(RecordWrite, XmlFormsFollowTheKey) {
    // The input uses unprefixed child names on purpose. The expected output has the mpeg7: forms,
    // which shows that aliases count only for reading and that writing uses the main name.
    auto p = read_xml<sample::Person>(
        R"(<P score="0.5" ports="80 443"><GivenName xml:lang="en" initial="J">J &amp; &lt;K&gt;</GivenName><FamilyName/>)"
        R"(<StreamID>5</StreamID><Guidance count="7" id="x &quot;y&quot;"><MinimumAge>12</MinimumAge><Keyword>k</Keyword>)"
        R"(<ExplanatoryText>e</ExplanatoryText></Guidance></P>)");
    ASSERT_TRUE(p.ok()) << p.error().message;
    // The caller supplies the root's name; the `P` that was read is not remembered in the record.
    auto x = write_xml(*p, "Person");
    ASSERT_TRUE(x.ok());
    // Attributes of every field (base attributes at their place) in the start tag, in field
    // order, even when declared after child elements; defaults written for absent fields;
    // empty text self-closed; escaping in text and attributes.
    EXPECT_EQ(*x,
              R"(<?xml version="1.0" encoding="UTF-8"?><Person score="0.5" ports="80 443" xmlns:ext="urn:dvb:metadata:Extensibility:2024" )"
              R"(ext:schemaVersion="3"><mpeg7:GivenName xml:lang="en" initial="J">J &amp; &lt;K&gt;</mpeg7:GivenName><mpeg7:FamilyName/>)"
              R"(<mpeg7:StreamID>5</mpeg7:StreamID><Guidance count="7" id="x &quot;y&quot;"><mpeg7:MinimumAge>12</mpeg7:MinimumAge>)"
              R"(<mpeg7:Keyword>k</mpeg7:Keyword><ExplanatoryText>e</ExplanatoryText></Guidance></Person>)");
    // The third argument is the number of blanks per nesting level, and without it the output is a
    // single line.
    auto pretty = write_xml(*p, "Person", 2);
    ASSERT_TRUE(pretty.ok());
    // Elements that hold only text stay on one line, so indentation adds no blanks to their
    // values. A line break follows the declaration, but none follows the closing root tag.
    EXPECT_EQ(*pretty,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Person score=\"0.5\" ports=\"80 443\" "
              "xmlns:ext=\"urn:dvb:metadata:Extensibility:2024\" ext:schemaVersion=\"3\">\n"
              "  <mpeg7:GivenName xml:lang=\"en\" initial=\"J\">J &amp; &lt;K&gt;</mpeg7:GivenName>\n"
              "  <mpeg7:FamilyName/>\n"
              "  <mpeg7:StreamID>5</mpeg7:StreamID>\n"
              "  <Guidance count=\"7\" id=\"x &quot;y&quot;\">\n"
              "    <mpeg7:MinimumAge>12</mpeg7:MinimumAge>\n"
              "    <mpeg7:Keyword>k</mpeg7:Keyword>\n"
              "    <ExplanatoryText>e</ExplanatoryText>\n"
              "  </Guidance>\n"
              "</Person>");
}

TEST(RecordWrite, ValueChoicesAndSelfClosing) {
    // TOI is put before Content-Location so that the output can show attributes being reordered
    // into field order.
    auto f = read_xml<sample::FdtInstance>(
        R"(<FDT-Instance Expires="5"><File TOI="1" Content-Location="a"><Cache-Control><no-cache>1</no-cache></Cache-Control></File>)"
        R"(<File TOI="2" Content-Location="b"/></FDT-Instance>)",
        fdt_options());
    ASSERT_TRUE(f.ok()) << f.error().message;
    // `no-cache` was read from "1" and is written as "true": the value is kept, not its spelling.
    // The second File has no children and closes itself.
    EXPECT_EQ(*write_xml(*f, "FDT-Instance"),
              R"(<?xml version="1.0" encoding="UTF-8"?><FDT-Instance Expires="5"><File Content-Location="a" TOI="1">)"
              R"(<mbms2007:Cache-Control><mbms2007:no-cache>true</mbms2007:no-cache></mbms2007:Cache-Control></File>)"
              R"(<File Content-Location="b" TOI="2"/></FDT-Instance>)");
    // Text items of a `$value` list are written bare between the elements, without a tag of their
    // own. The ampersand is decoded on reading and has to be escaped again on writing.
    auto para = read_xml<sample::Para>(R"(<p>a &amp; b<b>c</b><n>7</n></p>)");
    ASSERT_TRUE(para.ok());
    EXPECT_EQ(*write_xml(*para, "p"), R"(<?xml version="1.0" encoding="UTF-8"?><p>a &amp; b<b>c</b><n>7</n></p>)");
    // Built by hand, without a read. The `$value` field becomes the element's text and `@value`
    // its attribute, the reverse of the Expiry row in the FDT table.
    sample::SessionIdentityExpiry e;
    e.content = 3;
    e.value = 9;
    EXPECT_EQ(*write_xml(e, "E"), R"(<?xml version="1.0" encoding="UTF-8"?><E value="9">3</E>)");
}

TEST(RecordWrite, RefusesRecordsWhereOnlyTextStands) {
    // One record is reused for the three refusals, and only one field is set at a time.
    sample::Refusals r;
    r.attr = sample::Textual{"x", {}};
    EXPECT_EQ(write_xml(r, "R").error().message, "cannot serialize struct `TextualMpeg7` as an attribute or text content value");
    // Without this reset the next failure could still come from the attribute, and its message
    // would say nothing about the text field.
    r.attr.reset();
    r.text = sample::Textual{"x", {}};
    EXPECT_EQ(write_xml(r, "R").error().message, "cannot serialize struct `TextualMpeg7` as text content value");
    r.text.reset();
    r.value = sample::Textual{"x", {}};
    EXPECT_EQ(write_xml(r, "R").error().message, "serialization of struct `TextualMpeg7` is not supported in `$value` field");
    r.value.reset();
    // With the three fields cleared, the same record writes without error as an empty element, so
    // it is the values that are refused and not the record type.
    EXPECT_EQ(*write_xml(r, "R"), R"(<?xml version="1.0" encoding="UTF-8"?><R/>)");
}

// Read -> XML -> read gives the same record, for every sample (with and without indentation).
template <class R>
void round_trip(std::string_view xml, const char* root, const ReadOptions& o = {}) {
    auto a = read_xml<R>(xml, o);
    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // sample. ASSERT also requires the function to return void.
    ASSERT_TRUE(a.ok()) << a.error().message;
    // 0 writes a single line. 3 adds line breaks and blanks, which the second read must not take
    // for content.
    for (int indent : {0, 3}) {
        auto x = write_xml(*a, root, indent);
        ASSERT_TRUE(x.ok()) << x.error().message;
        // Uses the same options as the first read; otherwise differences in trimming or nil
        // handling could look like writer errors.
        auto b = read_xml<R>(*x, o);
        ASSERT_TRUE(b.ok()) << b.error().message << "\n" << *x;
        auto ja = to_json(*a), jb = to_json(*b);
        // Fields with defaults become present when written; compare the JSON views.
        EXPECT_EQ(ja, jb) << *x;
    }
}

TEST(RecordRoundTrip, Samples) {
    // FDT mode keeps blanks inside text, so with this sample an indent that slipped into a value
    // would show up in the comparison.
    round_trip<sample::FdtInstance>(
        R"(<FDT-Instance xmlns="urn:IETF:metadata:2005:FLUTE:FDT" Expires="3913056000" Complete="true" FEC-OTI-FEC-Encoding-ID="1">)"
        R"(<File TOI="10" Content-Location="http://a/b?x=1&amp;y=2" Content-Length="100" Content-Type="text/xml"><Group>g1</Group>)"
        R"(<Group>g2</Group><mbms2007:Cache-Control><Expires>3913056000</Expires></mbms2007:Cache-Control></File>)"
        R"(<File TOI="11" Content-Location="c"/><sv:schemaVersion>2</sv:schemaVersion><MBMS-Session-Identity-Expiry value="1">2</MBMS-Session-Identity-Expiry>)"
        R"(</FDT-Instance>)",
        "FDT-Instance", fdt_options());
    // Uses the upper limits: 4294967295 is 2^32 - 1 and 18446744073709551615 is 2^64 - 1. The
    // blanks around F are gone after the first read, so both JSON views hold "F".
    round_trip<sample::Person>(
        R"(<P score="-1.25e-3" level="-5" ports="1 2"><GivenName xml:lang="fr">Zo&#233;</GivenName><GivenName abbrev="A">B</GivenName>)"
        R"(<mpeg7:FamilyName>  F  </mpeg7:FamilyName><StreamID>4294967295</StreamID><Guidance ordered="false" count="18446744073709551615">)"
        R"(<MinimumAge>1</MinimumAge><Region>r</Region><Keyword>a</Keyword><Keyword>b</Keyword><ExplanatoryText>x</ExplanatoryText>)"
        R"(<ExplanatoryText>y</ExplanatoryText></Guidance></P>)",
        "Person");
    // Mixed text is the delicate case for indentation, since blanks added next to "one" or "five"
    // must not become part of those items.
    round_trip<sample::Para>(R"(<p id="i">one<b>two</b><B>three</B><n>4</n>five<br/></p>)", "p");
}

TEST(RecordJson, AbsentPolicies) {
    // A record built in code has not been through the reader, so values that are filled in on
    // reading are not set yet.
    sample::Policies p;
    // Fields treat absence differently: `nulled` shows as null, `defaulted` as 3, `L` as an empty
    // list, while `omitted`, `H` and `Must` disappear. `@r` is 0 here but 7 after the read below,
    // so its default belongs to reading alone.
    EXPECT_EQ(to_json(p), R"({"@nulled":null,"@defaulted":3,"L":[],"@r":0,"@q":""})");
    // A required list is checked in declaration order with the other required fields.
    EXPECT_EQ(read_xml<sample::Policies>("<x/>").error().message, "missing field `Must`");
    // `@r` is absent too and precedes `@q`, yet it is not reported, because reading has a default
    // for it.
    EXPECT_EQ(read_xml<sample::Policies>("<x><Must>m</Must></x>").error().message, "missing field `@q`");
    // An attribute that is present but empty satisfies a required field.
    auto r = read_xml<sample::Policies>("<x q=''><Must>m</Must></x>");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(to_json(*r), R"({"@nulled":null,"@defaulted":3,"L":[],"Must":["m"],"@r":7,"@q":""})");
    // XML has no null, so `nulled` is left out, as is the empty `L`, while both defaulted
    // attributes are written out.
    EXPECT_EQ(*write_xml(*r, "x"), R"(<?xml version="1.0" encoding="UTF-8"?><x defaulted="3" r="7" q=""><Must>m</Must></x>)");
    // Filling the two fields that were missing from the JSON above shows that they are hidden only
    // while empty.
    r->hidden_list = {1, 2};
    r->omitted = "o";
    // The second argument asks for indented JSON, with two blanks per level and one array item per
    // line.
    EXPECT_EQ(to_json(*r, true),
              "{\n  \"@omitted\": \"o\",\n  \"@nulled\": null,\n  \"@defaulted\": 3,\n  \"L\": [],\n  \"H\": [\n    1,\n    2\n  ],\n"
              "  \"Must\": [\n    \"m\"\n  ],\n  \"@r\": 7,\n  \"@q\": \"\"\n}");
}

TEST(RecordJson, ReadJson) {
    // Aliases work for JSON keys as well: Cache-Control, no-cache and schemaVersion have no prefix
    // here and come back with one, and the unknown key `x` is skipped. The null in `no-cache` is
    // accepted and kept, whereas an empty `<no-cache/>` in XML is an error.
    auto f = read_json<sample::FdtInstance>(
        R"({"@Expires":"1","File":[{"@Content-Location":"a","@TOI":"1","Cache-Control":{"$value":{"no-cache":null}}}],"schemaVersion":3,"x":1})");
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_EQ(to_json(*f), R"({"@Expires":"1","File":[{"mbms2007:Cache-Control":{"$value":{"mbms2007:no-cache":null}},)"
                           R"("@Content-Location":"a","@TOI":"1"}],"sv:schemaVersion":3})");
    // A missing field is noticed only when the object ends, so the position is that of the closing
    // brace: `{"File":[]}` is 11 characters long.
    EXPECT_EQ(read_json<sample::FdtInstance>(R"({"File":[]})").error().message, "missing field `@Expires` at line 1 column 11");
    // For a bad value the position is its last character. `{"@Expires":"1",` takes 16 characters
    // and `"@Complete":` another 12, so `"yes"` ends at column 33.
    EXPECT_EQ(read_json<sample::FdtInstance>(R"({"@Expires":"1","@Complete":"yes"})").error().message,
              R"(invalid type: string "yes", expected a boolean at line 1 column 33)");
    // Bases read their keys from the same object; flattened values take text or typed values.
    auto g = read_json<sample::Guidance>(R"({"@count":"+5","@ordered":true,"mpeg7:Keyword":[{"$text":"k"}],"@plain":2})");
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_EQ(to_json(*g), R"({"@count":5,"@ordered":true,"mpeg7:Keyword":[{"$text":"k"}],"@plain":2})");
    // `{"@count":` takes 10 characters, so the value `"x"` ends at column 13, one before the
    // closing brace.
    EXPECT_EQ(read_json<sample::Guidance>(R"({"@count":"x"})").error().message, "invalid digit found in string at line 1 column 13");
    EXPECT_EQ(read_json<sample::Guidance>(R"({"@count":[1]})").error().message,
              "data did not match any variant of untagged enum TypeOrString at line 1 column 13");
    // Round trip through JSON.
    auto p = read_xml<sample::Para>(R"(<p id="i">one<b>two</b><n>4</n></p>)");
    // The JSON just written is the input here, so the mixed `$value` list has to be readable in
    // exactly the form to_json gives it.
    auto back = read_json<sample::Para>(to_json(*p));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(to_json(*back), to_json(*p));
}

TEST(RecordSchema, OpenApiObjects) {
    SchemaSet s;
    // Registering File also registers the records it refers to, which is how CacheControl gets
    // into the set.
    schema_ref<sample::File>(s);
    std::string names;
    // The names come in the order of the container: CacheControl is first, although File was the
    // one asked for.
    for (const auto& [k, v] : s.schemas()) names += k + ";";
    EXPECT_EQ(names, "CacheControl;File;");
    // Only Content-Location and TOI are required, the same fields whose absence makes a read fail.
    // Aliases are not listed, and an unsigned number gets a minimum of 0.
    EXPECT_EQ(s.schemas().at("File"),
              R"({"type":"object","properties":{"mbms2007:Cache-Control":{"$ref":"#/components/schemas/CacheControl"},)"
              R"("mbms2005:Group":{"type":"array","items":{"type":"string"}},"@Content-Location":{"type":"string"},)"
              R"("@TOI":{"type":"string"},"@Content-Length":{"type":"integer","format":"uint64","minimum":0},)"
              R"("@Content-Type":{"type":"string"}},"required":["@Content-Location","@TOI"]})");
    // A choice becomes `oneOf` over objects with a single required property, matching the JSON
    // form in which the alternative's name is the only key.
    EXPECT_EQ(s.schemas().at("CacheControl"),
              R"({"type":"object","properties":{"$value":{"oneOf":[)"
              R"({"type":"object","properties":{"mbms2007:no-cache":{"type":"boolean"}},"required":["mbms2007:no-cache"]},)"
              R"({"type":"object","properties":{"mbms2007:max-stale":{"type":"boolean"}},"required":["mbms2007:max-stale"]},)"
              R"({"type":"object","properties":{"mbms2007:Expires":{"type":"integer","format":"uint32","minimum":0}},"required":["mbms2007:Expires"]}]}},)"
              R"("required":["$value"]})");
    // Base fields appear in the host's own object; a recursive or repeated record is one entry.
    SchemaSet s2;
    schema_ref<sample::Person>(s2);
    EXPECT_TRUE(s2.has("TVAParentalGuidance"));
    // A base gets no entry of its own, because its fields are merged into the record that embeds
    // it; the next check looks for one of them there.
    EXPECT_FALSE(s2.has("ParentalGuidanceMpeg7"));
    EXPECT_NE(s2.schemas().at("TVAParentalGuidance").find(R"("@ordered":{"type":"boolean"})"), std::string::npos);
}

}  // namespace

namespace {

using namespace common::record;

// Parses `s` as T and writes the value back as text, so a test sees both the accepted input and
// the normal output form. FlatCodec reports errors by throwing, unlike read_xml, which returns a
// result, hence the catch.
template <class T>
std::string flat_text(std::string_view s) {
    try {
        T v = FlatCodec<T>::parse(s);
        std::string out;
        FlatCodec<T>{}.to_text(v, out);
        return out;
    } catch (const ReadError& e) {
        return "ERR:" + e.message;
    }
}

TEST(RecordValues, AttributeValueTextForms) {
    EXPECT_EQ(flat_text<std::uint8_t>("+42"), "42");
    EXPECT_EQ(flat_text<std::uint16_t>("+42"), "42");
    EXPECT_EQ(flat_text<std::uint32_t>("+42"), "42");
    EXPECT_EQ(flat_text<std::uint64_t>("+42"), "42");
    EXPECT_EQ(flat_text<unsigned __int128>("+42"), "42");
    EXPECT_EQ(flat_text<std::int8_t>("+42"), "42");
    EXPECT_EQ(flat_text<std::int64_t>("+42"), "42");
    // A signed type accepts the minus and loses it, as integers have no negative zero; the
    // unsigned type below refuses the sign itself.
    EXPECT_EQ(flat_text<std::int32_t>("-0"), "0");
    EXPECT_EQ(flat_text<std::uint32_t>("-0"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::uint32_t>("007"), "7");
    EXPECT_EQ(flat_text<std::uint8_t>("256"), "ERR:number too large to fit in target type");
    EXPECT_EQ(flat_text<std::uint8_t>("255"), "255");
    // The sign decides the wording: below the range is "too small", above it "too large".
    EXPECT_EQ(flat_text<std::int8_t>("-129"), "ERR:number too small to fit in target type");
    EXPECT_EQ(flat_text<std::int8_t>("-128"), "-128");
    EXPECT_EQ(flat_text<std::int8_t>("128"), "ERR:number too large to fit in target type");
    EXPECT_EQ(flat_text<std::uint32_t>(""), "ERR:cannot parse integer from empty string");
    // A sign without digits is a bad digit and not an empty string, which has its own message
    // above.
    EXPECT_EQ(flat_text<std::uint32_t>("+"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::int32_t>("-"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::uint32_t>(" 1"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::uint32_t>("0x10"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::uint32_t>("1_000"), "ERR:invalid digit found in string");
    EXPECT_EQ(flat_text<std::uint32_t>("1.0"), "ERR:invalid digit found in string");
    // Left to right: an overflow before a bad character reports the overflow.
    EXPECT_EQ(flat_text<std::uint8_t>("999x"), "ERR:number too large to fit in target type");
    // The x is met while the value is still 9, so no overflow arises. In the row above, 99 * 10 +
    // 9 = 999 exceeds 255 before the x is reached.
    EXPECT_EQ(flat_text<std::uint8_t>("9x99"), "ERR:invalid digit found in string");
    // The largest unsigned 128-bit value, 2^128 - 1; the next row is one more and must fail.
    EXPECT_EQ(flat_text<unsigned __int128>("340282366920938463463374607431768211455"), "340282366920938463463374607431768211455");
    EXPECT_EQ(flat_text<unsigned __int128>("340282366920938463463374607431768211456"), "ERR:number too large to fit in target type");
    // This is -2^127. Its magnitude does not fit in a positive __int128, so neither parsing nor
    // printing may take the route of negating a signed positive value.
    EXPECT_EQ(flat_text<__int128>("-170141183460469231731687303715884105728"), "-170141183460469231731687303715884105728");
    // Letter case matters for bool, though not for the special float values below.
    EXPECT_EQ(flat_text<bool>("TRUE"), R"(ERR:"TRUE" is not a valid bool)");
    EXPECT_EQ(flat_text<bool>("yes"), R"(ERR:"yes" is not a valid bool)");
    EXPECT_EQ(flat_text<bool>(""), R"(ERR:"" is not a valid bool)");
    EXPECT_EQ(flat_text<bool>("1"), "true");
    EXPECT_EQ(flat_text<bool>("true"), "true");
    EXPECT_EQ(flat_text<bool>("0"), "false");
    // The text form has no trailing ".0", while JSON writes the same value as 1000.0.
    EXPECT_EQ(flat_text<double>("1e3"), "1000");
    EXPECT_EQ(flat_text<double>(".5"), "0.5");
    EXPECT_EQ(flat_text<double>("5."), "5");
    EXPECT_EQ(flat_text<double>("-INF"), "-inf");
    EXPECT_EQ(flat_text<double>("+Infinity"), "inf");
    EXPECT_EQ(flat_text<double>("nan"), "NaN");
    // A float outside the range is not an error, in contrast to integers: it becomes infinity, or
    // zero when it is too small.
    EXPECT_EQ(flat_text<double>("1e999"), "inf");
    EXPECT_EQ(flat_text<double>("1e-999"), "0");
    // 16777217 is 2^24 + 1, which a float cannot hold; it lies midway between two floats and
    // rounds to the even one.
    EXPECT_EQ(flat_text<float>("16777217"), "16777216");
    EXPECT_EQ(flat_text<double>("e3"), "ERR:invalid float literal");
    EXPECT_EQ(flat_text<double>("1e"), "ERR:invalid float literal");
    EXPECT_EQ(flat_text<double>(" 1"), "ERR:invalid float literal");
    EXPECT_EQ(flat_text<double>("0x10"), "ERR:invalid float literal");
    EXPECT_EQ(flat_text<double>(""), "ERR:cannot parse float from empty string");
    // Two bytes but one UTF-8 character, so the length check has to count characters and not
    // bytes.
    EXPECT_EQ(flat_text<char32_t>("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(flat_text<char32_t>("ab"), "ERR:too many characters in string");
    EXPECT_EQ(flat_text<char32_t>(""), "ERR:cannot parse char from empty string");
}

TEST(RecordValues, SpaceSeparatedPieces) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    // Only the blank separates pieces. Tabs and line breaks stay inside a piece, and leading,
    // trailing or repeated blanks yield no empty ones.
    const Case cases[] = {
        {"", {}}, {"   ", {}}, {"a", {"a"}}, {"a b", {"a", "b"}}, {"  a   bc  ", {"a", "bc"}}, {"a\tb\n", {"a\tb\n"}},
    };
    for (const auto& c : cases) {
        SpaceSplitter words{c.text};
        // Called before the loop on purpose: counting must not use up the pieces that next() hands
        // out afterwards.
        EXPECT_EQ(words.count(), c.pieces.size()) << c.text;
        std::vector<std::string_view> got;
        for (std::string_view w; words.next(w);) got.push_back(w);
        EXPECT_EQ(got, c.pieces) << c.text;
        std::string_view after;
        // Once the pieces are used up, next() has to keep returning false when it is called again.
        EXPECT_FALSE(words.next(after));
    }
}

TEST(RecordRead, ReadingModes) {
    // FDT mode: an optional element marked nil is absent.
    EXPECT_EQ(fdt(R"(<F Expires="1" xmlns:xsi="x"><sv:schemaVersion xsi:nil="true">junk</sv:schemaVersion></F>)"),
              R"({"@Expires":"1"})");
    // Only a true nil drops the element. In the case above "junk" causes no number error because
    // the content of a nil element is not converted.
    EXPECT_EQ(fdt(R"(<F Expires="1"><sv:schemaVersion xsi:nil="false">3</sv:schemaVersion></F>)"),
              R"({"@Expires":"1","sv:schemaVersion":3})");
    // Text and CDATA kept as written (only blank runs are dropped).
    EXPECT_EQ(fdt("<F Expires=\"1\"><Group> a <![CDATA[&]]></Group></F>"), R"({"@Expires":"1","mbms2005:Group":[" a &"]})");
    // `xml:` attributes matched whole.
    ReadOptions o;
    // The name is then matched with its prefix, so `xml:lang` finds `@xml:lang` directly instead
    // of through the `@lang` alias. The JSON is the same either way.
    o.xml_prefix_whole = true;
    EXPECT_EQ(json_of<sample::Person>(R"(<P><GivenName xml:lang="en">x</GivenName></P>)", o),
              R"({"mpeg7:GivenName":[{"$text":"x","@xml:lang":"en"}],"@xmlns:ext":"urn:dvb:metadata:Extensibility:2024","@ext:schemaVersion":3})");
}

}  // namespace

namespace {
TEST(RecordRead, FromBytes) {
    // The bytes have no terminating zero, so the reader has to take the length from the vector.
    std::vector<std::uint8_t> bytes{'<', 'E', ' ', 'v', 'a', 'l', 'u', 'e', '=', '"', '1', '"', '>', '2', '<', '/', 'E', '>'};
    auto r = common::record::read_xml<sample::SessionIdentityExpiry>(bytes);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->content, 2);
    EXPECT_EQ(r->value, 1u);
}
}  // namespace

namespace {

// A value the schema puts in a child element, also read from the element's text ("$text" as an
// alias); an optional attribute that reading fills with its default and a built record leaves out.
struct Weighted {
    // Not optional, so reading requires it, and a record built in code writes it even when it is
    // still 0.
    double value = 0;
    // Empty means not given, which lets the writer leave the attribute out; a plain number could
    // not be told apart from a real 0.
    std::optional<std::int64_t> weight;
    static constexpr std::string_view record_name = "Weighted";
    static constexpr auto fields() {
        using namespace common::record;
        // The order of this tuple is the order of the JSON output. With `$text` as an alias,
        // `<w>1.5</w>` fills the same field as a Value child.
        return std::tuple{field("m:Value", &Weighted::value).alias("Value").alias("$text"),
                          field("@weight", &Weighted::weight, flat<std::int64_t>).read_default(10)};
    }
};

// read_xml and the other library names need no using directive here: the unnamed namespace blocks
// of a file are one namespace, so the directive given earlier still applies.
TEST(RecordRead, TextAliasAndDefaultOnRead) {
    EXPECT_EQ(json_of<Weighted>("<w>1.5</w>"), R"({"m:Value":1.5,"@weight":10})");
    EXPECT_EQ(json_of<Weighted>("<w weight='-3'><Value>2</Value></w>"), R"({"m:Value":2.0,"@weight":-3})");
    // The text 1 fills the field first, so the Value child that follows is a second value for it.
    EXPECT_EQ(json_of<Weighted>("<w>1<Value>2</Value></w>"), "ERR:duplicate field `m:Value`");
    EXPECT_EQ(json_of<Weighted>("<w/>"), "ERR:missing field `m:Value`");
    auto read = read_xml<Weighted>("<w>1.5</w>");
    ASSERT_TRUE(read.ok());
    // The value was read from text but is written as its child element, and the weight filled in
    // on reading is now written like a given one.
    EXPECT_EQ(*write_xml(*read, "w"), R"(<?xml version="1.0" encoding="UTF-8"?><w weight="10"><m:Value>1.5</m:Value></w>)");
    // No read takes place, so the default of 10 is not applied and the weight stays out of both
    // outputs.
    Weighted built;
    EXPECT_EQ(*write_xml(built, "w"), R"(<?xml version="1.0" encoding="UTF-8"?><w><m:Value>0</m:Value></w>)");
    EXPECT_EQ(to_json(built), R"({"m:Value":0.0})");
}

}  // namespace
