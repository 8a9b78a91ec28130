// FDT-Instance reader: accepted forms, exact error texts, and writer -> reader round trips.
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/common/fdtinstance.hpp"

namespace flute {
namespace {

using common::log::Capture;
using common::log::Level;

// Shared opening tag for the short documents below. It carries `Expires` because the reader
// refuses a root without it (`missing field @Expires`), so each case fails or passes on its own
// body alone. The `sv` and `mbms2012` prefixes are not declared here, yet bodies use
// `sv:schemaVersion`: an undeclared prefix is no error to the reader.
constexpr std::string_view kOpen =
    R"(<FDT-Instance xmlns="urn:IETF:metadata:2005:FLUTE:FDT" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:mbms2005="urn:3GPP:metadata:2005:MBMS:FLUTE:FDT" xmlns:mbms2007="urn:3GPP:metadata:2007:MBMS:FLUTE:FDT" )"
    R"(Expires="3913056000">)";

// Wraps a body as the children of a valid root. The text is pasted in unescaped, so a body can be
// any markup, including broken or unknown elements.
std::string doc(std::string_view body) { return std::string(kOpen) + std::string(body) + "</FDT-Instance>"; }

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// On a failed parse the test is marked failed and goes on with a default record, so callers that
// index `file` should assert its size first.
FdtInstance parse_ok(std::string_view text) {
    auto r = FdtInstance::parse(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message) << "\n" << text;
    return r.ok() ? std::move(*r) : FdtInstance{};
}

// ---- Accepted documents ------------------------------------------------------------------------

TEST(FdtReader, ReadsEveryField) {
    // One document that packs the accepted oddities together: a leading `+` on numbers, an unknown
    // attribute, stray text between elements, an unknown element, and junk after the root's end
    // tag. The `<File TOI="x"/>` inside `<unknown>` has no Content-Location; it neither raises an
    // error nor adds a file, which shows that unknown elements are skipped with all their content.
    // The repeated elements stand next to each other on purpose, since a list interrupted by
    // another element is rejected (see ErrorTexts).
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<FDT-Instance xmlns="urn:IETF:metadata:2005:FLUTE:FDT" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xmlns:mbms2005="urn:3GPP:metadata:2005:MBMS:FLUTE:FDT" xmlns:mbms2007="urn:3GPP:metadata:2007:MBMS:FLUTE:FDT"
    xmlns:mbms2008="urn:3GPP:metadata:2008:MBMS:FLUTE:FDT_ext" xmlns:mbms2009="urn:3GPP:metadata:2009:MBMS:FLUTE:FDT_ext"
    xmlns:mbms2012="urn:3GPP:metadata:2012:MBMS:FLUTE:FDT" xmlns:mbms2015="urn:3GPP:metadata:2015:MBMS:FLUTE:FDT"
    xmlns:sv="urn:3gpp:metadata:2009:MBMS:schemaVersion" xmlns:tarvo2025="urn:tarvo:2025"
    Expires="3913056000" Complete="1" Content-Type="text/plain" Content-Encoding="gzip"
    FEC-OTI-FEC-Encoding-ID="6" FEC-OTI-FEC-Instance-ID="0" FEC-OTI-Maximum-Source-Block-Length="64"
    FEC-OTI-Encoding-Symbol-Length="1024" FEC-OTI-Max-Number-of-Encoding-Symbols="80"
    FEC-OTI-Scheme-Specific-Info="AQABBA==" mbms2008:FullFDT="true" unknown="skipped">
  stray text is skipped
  <File Content-Location="http://a/b.mpd" TOI="+42" Content-Length="+10" Transfer-Length="12"
      Content-Type=" application/dash+xml " Content-Encoding="gzip" Content-MD5="1B2M2Y8AsgTpgAmY7PhCfg=="
      FEC-OTI-FEC-Encoding-ID="1" FEC-OTI-FEC-Instance-ID="3" FEC-OTI-Maximum-Source-Block-Length="10"
      FEC-OTI-Encoding-Symbol-Length="100" FEC-OTI-Max-Number-of-Encoding-Symbols="12"
      FEC-OTI-Scheme-Specific-Info="AAEBBA==" mbms2009:Decryption-KEY-URI="urn:key" mbms2012:FEC-Redundancy-Level="2"
      mbms2012:File-ETag="&quot;v1&quot;" mbms2015:IndependentUnitPositions="0 10" X-Duved-Propagator="00-1-2-01">
    <mbms2007:Cache-Control><mbms2007:Expires>3913056000</mbms2007:Expires></mbms2007:Cache-Control>
    <sv:delimiter>0</sv:delimiter>
    <mbms2012:Alternate-Content-Location-1>http://c/1</mbms2012:Alternate-Content-Location-1>
    <mbms2012:Alternate-Content-Location-1>http://c/2</mbms2012:Alternate-Content-Location-1>
    <mbms2012:Alternate-Content-Location-2>http://d/1</mbms2012:Alternate-Content-Location-2>
    <tarvo2025:Encryption>text inside is skipped<tarvo2025:Algorithm>AESGCM128</tarvo2025:Algorithm>
      <tarvo2025:KeyIdRef>AAECAwQFBgcICQoLDA0ODw==</tarvo2025:KeyIdRef><tarvo2025:Nonce>AQIDBAUGBw==</tarvo2025:Nonce>
    </tarvo2025:Encryption>
    <unknown><File TOI="x"/><deeper/></unknown>
    <mbms2005:Group> g &amp; h </mbms2005:Group>
    <mbms2005:MBMS-Session-Identity>7</mbms2005:MBMS-Session-Identity>
    <mbms2005:MBMS-Session-Identity>8</mbms2005:MBMS-Session-Identity>
  </File>
  <File Content-Location="file:///second" TOI="43"/>
  <sv:schemaVersion>4</sv:schemaVersion>
  <mbms2012:Base-URL-1>http://base/1</mbms2012:Base-URL-1>
  <mbms2012:Base-URL-2>http://base/2</mbms2012:Base-URL-2>
  <sv:delimiter>0</sv:delimiter>
  <mbms2005:Group>all</mbms2005:Group>
  <mbms2005:MBMS-Session-Identity-Expiry value="3913056000">7</mbms2005:MBMS-Session-Identity-Expiry>
</FDT-Instance>
what follows the root is never read <broken)";
    const FdtInstance fdt = parse_ok(text);
    EXPECT_EQ(fdt.xmlns, "urn:IETF:metadata:2005:FLUTE:FDT");
    EXPECT_EQ(fdt.xmlns_sv, "urn:3gpp:metadata:2009:MBMS:schemaVersion");
    EXPECT_EQ(fdt.xmlns_tarvo_2025, "urn:tarvo:2025");
    // Kept as text here; `get_expiration_date` does the conversion further down. The number counts
    // NTP seconds from 1900, which start 2208988800 seconds before the Unix epoch: 3913056000 -
    // 2208988800 = 1704067200, or 2024-01-01 00:00 UTC.
    EXPECT_EQ(fdt.expires, "3913056000");
    EXPECT_EQ(fdt.complete, true);
    EXPECT_EQ(fdt.fec_oti_fec_encoding_id, 6);
    EXPECT_EQ(fdt.fec_oti_scheme_specific_info, "AQABBA==");
    EXPECT_EQ(fdt.full_fdt, true);
    EXPECT_EQ(fdt.schema_version, 4u);
    EXPECT_EQ(fdt.base_url_1, std::vector<std::string>{"http://base/1"});
    EXPECT_EQ(fdt.base_url_2, std::vector<std::string>{"http://base/2"});
    EXPECT_FALSE(fdt.delimiter.has_value());  // written only
    EXPECT_EQ(fdt.group, std::vector<std::string>{"all"});
    // The element's content comes first and its `value` attribute second. The extra parentheses
    // are needed because braces do not shield a comma from the macro's argument splitting.
    EXPECT_EQ(fdt.mbms_session_identity_expiry, (std::vector<MBMSSessionIdentityExpiry>{{7, 3913056000u}}));
    // Fatal, because the lines below index both entries. A count of 2 also proves that the `File`
    // nested in `<unknown>` was not collected.
    ASSERT_EQ(fdt.file.size(), 2u);

    // Refers into `fdt.file`. That stays valid to the end of the test because `fdt` is const, and
    // the change of expiry further down is made on a copy.
    const File& f = fdt.file[0];
    EXPECT_EQ(f.content_location, "http://a/b.mpd");
    EXPECT_EQ(f.toi, "+42");  // text, as written
    // The `+` is accepted and dropped for a numeric field, whereas the TOI just above keeps it
    // because it is stored as text.
    EXPECT_EQ(f.content_length, 10u);
    EXPECT_EQ(f.transfer_length, 12u);
    EXPECT_EQ(f.content_type, " application/dash+xml ");  // never trimmed
    EXPECT_EQ(f.content_md5, "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(f.fec_oti_fec_instance_id, 3u);
    EXPECT_EQ(f.fec_oti_max_number_of_encoding_symbols, 12u);
    EXPECT_EQ(f.decryption_key_uri, "urn:key");
    EXPECT_EQ(f.fec_redundancy_level, "2");
    // Entities in attribute values are resolved on reading, so `&quot;v1&quot;` arrives with real
    // quotes.
    EXPECT_EQ(f.file_etag, "\"v1\"");
    EXPECT_EQ(f.independent_unit_positions, "0 10");
    EXPECT_EQ(f.duved_propagator, "00-1-2-01");
    ASSERT_TRUE(f.cache_control.has_value());
    EXPECT_EQ(f.cache_control->value, CacheControlChoice(CacheExpires{3913056000u}));
    // Both `sv:delimiter` elements of the document are passed over without an error, although the
    // record has fields for them.
    EXPECT_FALSE(f.delimiter.has_value());
    EXPECT_FALSE(f.delimiter2.has_value());
    EXPECT_EQ(f.alternate_content_location_1, (std::vector<std::string>{"http://c/1", "http://c/2"}));
    EXPECT_EQ(f.alternate_content_location_2, std::vector<std::string>{"http://d/1"});
    ASSERT_TRUE(f.encryption.has_value());
    // The three parts are held as the text that was written. The loose text before `Algorithm` is
    // ignored here, unlike text inside Cache-Control, which is an error.
    EXPECT_EQ(*f.encryption, (Encryption{"AESGCM128", "AAECAwQFBgcICQoLDA0ODw==", "AQIDBAUGBw=="}));
    // Element text keeps its outer spaces and has `&amp;` resolved, just as attribute values do.
    EXPECT_EQ(f.group, std::vector<std::string>{" g & h "});
    EXPECT_EQ(f.mbms_session_identity, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(fdt.file[1].content_location, "file:///second");

    // The lookups on what was read: a file without Cache-Control takes the instance's expiry as
    // a hint, or NoCache when the instance gives none.
    EXPECT_EQ(fdt.file[1].get_object_cache_control(fdt.get_expiration_date()),
              ObjectCacheControl::expires_at_hint(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1)));
    // A copy, since `fdt` is const. `soon` is accepted by the reader because Expires is not
    // checked as a number there; only the later lookup finds no date in it and falls back to
    // no-cache.
    FdtInstance soon = fdt;
    soon.expires = "soon";
    EXPECT_EQ(soon.file[1].get_object_cache_control(soon.get_expiration_date()), ObjectCacheControl::no_cache());
    // Compares addresses: the lookup hands back a pointer to the element inside `fdt.file`, not a
    // copy, so the pointer must not outlive that vector or a change that reallocates it.
    EXPECT_EQ(fdt.get_file(43), &fdt.file[1]);
    EXPECT_EQ(fdt.get_file(42), nullptr);  // "+42" is not the plain decimal text
    // The file's own FEC attributes win over the instance's. The parity count is the maximum
    // number of encoding symbols less the source block length: 12 - 10 = 2 for this file, where
    // the instance's values would give 80 - 64 = 16 and encoding ID 6.
    auto oti = fdt.get_oti_for_file(f);
    ASSERT_TRUE(oti.has_value());
    EXPECT_EQ(oti->fec_encoding_id, FECEncodingID::Raptor);
    EXPECT_EQ(oti->max_number_of_parity_symbols, 2u);
    // The algorithm name is turned into an enum value here, not while parsing, so this step has a
    // result of its own to check.
    auto params = f.encryption->to_params();
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->algorithm, Algorithm::AESGCM128);
}

// Elements and attributes are found by the part after the colon, whatever the prefix; namespace
// declarations are the exception and need their exact name.
TEST(FdtReader, NamesByLocalPart) {
    // Any prefix, or none, fills the field.
    for (const char* group : {"<mbms2005:Group>g</mbms2005:Group>", "<other:Group>g</other:Group>", "<Group>g</Group>"}) {
        SCOPED_TRACE(group);
        // The same element goes inside the file and directly under the root. Each must land in its
        // own parent's `group`, so a mix-up between the two levels would show as a missing or
        // doubled entry.
        auto fdt = parse_ok(doc(std::string(R"(<File Content-Location="a" TOI="1">)") + group + "</File>" + group));
        EXPECT_EQ(fdt.group, std::vector<std::string>{"g"});
        ASSERT_EQ(fdt.file.size(), 1u);
        EXPECT_EQ(fdt.file[0].group, std::vector<std::string>{"g"});
    }
    // The root's own name is not checked; attributes too match by local part.
    auto fdt = parse_ok(R"(<x:Whatever Expires="1" FullFDT="0" a:Complete="false"><m:schemaVersion>2</m:schemaVersion></x:Whatever>)");
    // Together with the `1` and `true` used elsewhere, these cover the four accepted spellings of
    // a boolean: `0`, `1`, `false` and `true`. Others, such as `TRUE` or `yes`, are errors.
    EXPECT_EQ(fdt.full_fdt, false);
    EXPECT_EQ(fdt.complete, false);
    EXPECT_EQ(fdt.schema_version, 2u);
    // Namespace declarations are matched whole: the 3GPP 2005 namespace under another prefix is
    // not kept.
    fdt = parse_ok(R"(<FDT-Instance xmlns:m5="urn:3GPP:metadata:2005:MBMS:FLUTE:FDT" xml:lang="en" Expires="1"/>)");
    // Reading fills in no defaults for absent declarations. The writer does add them, which is why
    // the round trip test has to set them in its expected record.
    EXPECT_FALSE(fdt.xmlns_mbms_2005.has_value());
    EXPECT_FALSE(fdt.xmlns.has_value());
}

// Cache-Control holds exactly one choice, and the child's local name picks the variant. With
// `xsi:nil` the choice is still made, but its boolean stays absent; that is different from
// `false`.
TEST(FdtReader, CacheControlChoices) {
    struct Case {
        // In the `max-stale` case the text `junk` would fail as a boolean, so its success shows
        // that nil is looked at before the content is.
        const char* child;
        CacheControlChoice want;
    } cases[] = {
        {"<mbms2007:no-cache>true</mbms2007:no-cache>", CacheNoCache{true}},
        {"<no-cache>false</no-cache>", CacheNoCache{false}},
        {"<no-cache>1</no-cache>", CacheNoCache{true}},
        {R"(<no-cache xsi:nil="true"/>)", CacheNoCache{std::nullopt}},
        {R"(<max-stale xsi:nil="1">junk</max-stale>)", CacheMaxStale{std::nullopt}},
        {"<mbms2007:max-stale>0</mbms2007:max-stale>", CacheMaxStale{false}},
        {"<x:Expires>+3900000000</x:Expires>", CacheExpires{3900000000u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        // The line breaks and spaces around the child matter: whitespace alone must not count as
        // content, while other text there is reported as the variant `$text`.
        auto fdt = parse_ok(doc(std::string(R"(<File Content-Location="a" TOI="1"><mbms2007:Cache-Control>)") +
                                "\n  " + c.child + "\n</mbms2007:Cache-Control></File>"));
        ASSERT_EQ(fdt.file.size(), 1u);
        ASSERT_TRUE(fdt.file[0].cache_control.has_value());
        EXPECT_EQ(fdt.file[0].cache_control->value, c.want);
    }
    // A nil optional element is absent, its content skipped.
    auto fdt = parse_ok(doc(R"(<File Content-Location="a" TOI="1"><Cache-Control xsi:nil="true"><bogus/></Cache-Control>)"
                            R"(<Encryption xsi:nil="true"/></File><schemaVersion xsi:nil="true">x</schemaVersion>)"));
    // Had the content been read, `<bogus/>` would have been an unknown variant and `x` an invalid
    // u32, so nil must be tested before descending. Encryption likewise escapes its missing-field
    // error.
    EXPECT_FALSE(fdt.file[0].cache_control.has_value());
    EXPECT_FALSE(fdt.file[0].encryption.has_value());
    EXPECT_FALSE(fdt.schema_version.has_value());
}

// ---- Rejected documents: exact texts -----------------------------------------------------------

TEST(FdtReader, ErrorTexts) {
    // The list names each choice with and without its prefix, in a fixed order that belongs to the
    // expected text. It is not the full set of accepted names: matching goes by local part, so
    // `x:Expires` is read as well.
    const std::string kVariants =
        ", expected one of `mbms2007:no-cache`, `no-cache`, `max-stale`, `mbms2007:max-stale`, `Expires`, "
        "`mbms2007:Expires`";
    // Puts the markup inside a file that has both required attributes, so the error can only come
    // from `inner`.
    auto file_with = [](std::string_view inner) {
        return doc(std::string(R"(<File Content-Location="a" TOI="1">)") + std::string(inner) + "</File>");
    };
    // When several things are missing, the first in a fixed order is named: `<File/>` lacks both
    // attributes but reports Content-Location, and an Encryption with only a Nonce reports
    // Algorithm before KeyIdRef. A list must be one unbroken run, so a second `File` after a
    // Group, or even after an unknown element, is a duplicate. The fields are named in the
    // messages by their canonical prefixed form, with `@` for attributes, whatever the document
    // wrote.
    struct Case {
        // Numbers may not have surrounding spaces, a minus sign or an empty text, and must fit
        // their width: 18446744073709551616 is one more than a u64 holds, and 256 one more than a
        // u8. In the last case the first Encryption with `a`, `k` and `n` passes, so its parts are
        // not validated on reading; the empty second one is refused as a duplicate before its
        // missing children are noticed.
        std::string text;
        std::string error;
    } cases[] = {
        {R"(<FDT-Instance Complete="true"/>)", "missing field `@Expires`"},
        {doc(R"(<File Content-Location="a" TOI="1"/><File Content-Location="b"/>)"), "missing field `@TOI`"},
        {doc(R"(<File/>)"), "missing field `@Content-Location`"},
        {doc(R"(<File Content-Location="a" TOI="1"/><mbms2005:Group>g</mbms2005:Group><File Content-Location="b" TOI="2"/>)"),
         "duplicate field `File`"},
        {doc(R"(<File Content-Location="a" TOI="1"/><unknown/><File Content-Location="b" TOI="2"/>)"),
         "duplicate field `File`"},
        {doc(R"(<mbms2005:Group>a</mbms2005:Group><Group>b</Group>)"), "duplicate field `mbms2005:Group`"},
        {R"(<FDT-Instance Expires="1" FullFDT="true" mbms2008:FullFDT="true"/>)", "duplicate field `@mbms2008:FullFDT`"},
        {doc(R"(<schemaVersion>1</schemaVersion><schemaVersion>1</schemaVersion>)"),
         "duplicate field `sv:schemaVersion`"},
        {R"(<FDT-Instance Expires="1" Complete="yes"/>)", R"(invalid type: string "yes", expected a boolean)"},
        {R"(<FDT-Instance Expires="1" FullFDT="TRUE"/>)", R"(invalid type: string "TRUE", expected a boolean)"},
        {doc(R"(<File Content-Location="a" TOI="1" Content-Length=" 10"/>)"),
         R"(invalid type: string " 10", expected u64)"},
        {doc(R"(<File Content-Location="a" TOI="1" Content-Length="-1"/>)"),
         R"(invalid type: string "-1", expected u64)"},
        {doc(R"(<File Content-Location="a" TOI="1" Transfer-Length=""/>)"), R"(invalid type: string "", expected u64)"},
        {doc(R"(<File Content-Location="a" TOI="1" Transfer-Length="18446744073709551616"/>)"),
         R"(invalid type: string "18446744073709551616", expected u64)"},
        {doc("<sv:schemaVersion> 4</sv:schemaVersion>"), R"(invalid type: string " 4", expected u32)"},
        {doc("<sv:schemaVersion/>"), R"(invalid type: string "", expected u32)"},
        {R"(<FDT-Instance Expires="1" FEC-OTI-FEC-Encoding-ID="256"/>)", R"(invalid type: string "256", expected u8)"},
        {file_with("<mbms2007:Cache-Control/>"), "missing field `$value`"},
        {file_with("<mbms2007:Cache-Control>\n</mbms2007:Cache-Control>"), "missing field `$value`"},
        {file_with("<mbms2007:Cache-Control><private/></mbms2007:Cache-Control>"), "unknown variant `private`" + kVariants},
        {file_with("<mbms2007:Cache-Control>no-cache</mbms2007:Cache-Control>"), "unknown variant `$text`" + kVariants},
        {file_with("<Cache-Control><no-cache>true</no-cache><max-stale>true</max-stale></Cache-Control>"),
         "duplicate field `$value`"},
        {file_with("<Cache-Control><no-cache/></Cache-Control>"), R"(invalid type: string "", expected a boolean)"},
        {file_with("<Cache-Control><Expires>now</Expires></Cache-Control>"), R"(invalid type: string "now", expected u32)"},
        {file_with("<MBMS-Session-Identity>256</MBMS-Session-Identity>"), R"(invalid type: string "256", expected u8)"},
        {doc(R"(<MBMS-Session-Identity-Expiry value="1"/>)"), "missing field `$value`"},
        {doc(R"(<MBMS-Session-Identity-Expiry>3</MBMS-Session-Identity-Expiry>)"), "missing field `@value`"},
        {file_with("<Encryption><Algorithm>AESGCM128</Algorithm><KeyIdRef>AA==</KeyIdRef></Encryption>"),
         "missing field `tarvo2025:Nonce`"},
        {file_with("<Encryption><Nonce>AA==</Nonce></Encryption>"), "missing field `tarvo2025:Algorithm`"},
        {file_with("<Encryption><Algorithm>a</Algorithm><Nonce>AA==</Nonce></Encryption>"),
         "missing field `tarvo2025:KeyIdRef`"},
        {file_with("<Encryption><Algorithm>a</Algorithm><KeyIdRef>k</KeyIdRef><Nonce>n</Nonce></Encryption><Encryption/>"),
         "duplicate field `tarvo2025:Encryption`"},
    };
    // The capture is created before the parse, and anew for each case, so a log line from an
    // earlier case cannot satisfy the check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Capture capture;
        auto r = FdtInstance::parse(c.text);
        ASSERT_FALSE(r.ok());
        // The whole message is compared, so a change of wording, quoting or field name in the
        // reader has to be matched in the table. The log check below looks for the same text in
        // its quoted form.
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
        // The library error logs itself once, quoted, where it is made.
        EXPECT_TRUE(capture.contains(Level::Error, common::debug_quote(c.error), "flute::tools::error"));
    }
}

// These fail at the XML level or for want of a root element. Only the presence of a message is
// checked, not its wording, unlike the table above.
TEST(FdtReader, MalformedDocuments) {
    // The last two hold invalid UTF-8: the byte 0xff cannot occur in it at all, and 0xc3 opens a
    // two-byte sequence that the closing quote cuts short. A declared entity is refused along with
    // an undeclared one, so entity use is limited to forms such as `&amp;`.
    const std::string cases[] = {
        "",
        "   ",
        "just text",
        "<?xml version=\"1.0\"?><!-- only a comment -->",
        "<!DOCTYPE x [<!ENTITY e \"boom\">]><FDT-Instance Expires=\"1\">&e;</FDT-Instance>",
        "<FDT-Instance Expires=\"1\">&unknown;</FDT-Instance>",
        "<FDT-Instance Expires=\"1\" Expires=\"2\"/>",
        "<FDT-Instance Expires=\"1\"><File></FDT-Instance>",
        "<FDT-Instance Expires=\"1\"",
        std::string("<FDT-Instance Expires=\"\xff\"/>"),
        std::string("<FDT-Instance Expires=\"1\" Content-Type=\"\xc3\"/>"),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto r = FdtInstance::parse(text);
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().message.empty());
    }
    // Deep nesting inside an unknown element is bounded, not a stack overflow.
    std::string deep = R"(<FDT-Instance Expires="1">)";
    // Repeated 100000 times with no closing tags, so the input is an error at any depth; the point
    // is that the call comes back with that error.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_FALSE(FdtInstance::parse(deep).ok());
}

// The span only borrows the bytes, so `text` has to live until `parse` returns. The length is
// passed explicitly, and no terminating zero is relied on.
TEST(FdtReader, BytesOverload) {
    const std::string text = R"(<FDT-Instance Expires="3913056000"/>)";
    auto r = FdtInstance::parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->expires, "3913056000");
}

// ---- Round trips -------------------------------------------------------------------------------

FdtInstance full_record() {
    FdtInstance fdt;
    fdt.xmlns_tarvo_2025 = "urn:tarvo:2025";
    fdt.expires = "3913056000";
    fdt.complete = false;
    // Holds `<`, `>`, `&` and `"`, the characters that would break an attribute value if the
    // writer did not escape them.
    fdt.content_type = "text/<xml> & \"quoted\"";
    fdt.content_encoding = "deflate";
    fdt.fec_oti_fec_encoding_id = 6;
    fdt.fec_oti_fec_instance_id = UINT64_MAX;
    fdt.fec_oti_maximum_source_block_length = 64;
    fdt.fec_oti_encoding_symbol_length = 1024;
    fdt.fec_oti_max_number_of_encoding_symbols = 80;
    fdt.fec_oti_scheme_specific_info = "AQABBA==";
    fdt.full_fdt = true;
    // The largest u32. The record uses the ends of the ranges where it can: UINT64_MAX for the FEC
    // instance ID and transfer length, 255 for a u8, and 0 as the lower end.
    fdt.schema_version = 4294967295u;
    fdt.base_url_1 = {"http://a/", "http://b/"};
    fdt.base_url_2 = {"http://c/"};
    // The outer spaces must not be trimmed, and the empty string must come back as an entry of its
    // own, so the list keeps three items.
    fdt.group = {"g1", " spaced ", ""};
    fdt.mbms_session_identity_expiry = {{0, 0}, {255, 4294967295u}};

    File a;
    a.content_location = "http://host/path?x=1&y=2";
    // This is 2^128 - 1, beyond what a 64-bit integer holds; it survives because the TOI is
    // carried as text.
    a.toi = "340282366920938463463374607431768211455";
    a.content_length = 0;
    a.transfer_length = UINT64_MAX;
    a.content_type = "application/octet-stream";
    a.content_encoding = "gzip";
    a.content_md5 = "1B2M2Y8AsgTpgAmY7PhCfg==";
    a.fec_oti_fec_encoding_id = 255;
    a.fec_oti_fec_instance_id = 1;
    a.fec_oti_maximum_source_block_length = 2;
    a.fec_oti_encoding_symbol_length = 3;
    a.fec_oti_max_number_of_encoding_symbols = 4;
    a.fec_oti_scheme_specific_info = "CAE=";
    a.decryption_key_uri = "urn:k";
    a.fec_redundancy_level = "1.5";
    a.file_etag = "W/\"tag\"";
    a.independent_unit_positions = "1 2 3";
    a.duved_propagator = "00-abc-def-01";
    a.cache_control = CacheControl{CacheNoCache{true}};
    a.alternate_content_location_1 = {"alt1"};
    a.alternate_content_location_2 = {"alt2", "alt3"};
    // Starts from typed parameters, so the text forms that `from_params` makes for the algorithm,
    // key id and nonce are also put through the writer and reader.
    a.encryption = Encryption::from_params(EncryptionParams::make(KeyId{}, Algorithm::XChaCha20Poly1305));
    a.group = {"ga"};
    a.mbms_session_identity = {0, 255};

    // The remaining files differ in their cache choice, so that with the first file all three
    // variants, and both booleans of no-cache, pass through. They set little else, which also
    // checks that absent fields stay absent.
    File b;
    b.content_location = "file:///b";
    b.toi = "1";
    b.cache_control = CacheControl{CacheMaxStale{true}};
    File c;
    c.content_location = "file:///c";
    c.toi = "2";
    c.cache_control = CacheControl{CacheExpires{3913056000u}};
    File d;
    d.content_location = "file:///d";
    d.toi = "3";
    d.cache_control = CacheControl{CacheNoCache{false}};
    fdt.file = {a, b, c, d};
    return fdt;
}

TEST(FdtReader, WriterReaderRoundTrip) {
    // Built once and shared by the four combinations of indent and declaration, so a difference
    // between them comes from the output settings.
    FdtInstance fdt = full_record();
    // With indent 2 the layout whitespace must not leak into values: `" spaced "` and the empty
    // group have to read back the same as without indentation.
    for (int indent : {0, 2}) {
        for (bool declaration : {false, true}) {
            SCOPED_TRACE(testing::Message() << "indent " << indent << " declaration " << declaration);
            auto xml = fdt.to_xml(declaration, indent);
            ASSERT_TRUE(xml.ok());
            FdtInstance back = parse_ok(*xml);
            // The writer fills the nine namespace declarations with their defaults.
            FdtInstance want = fdt;
            // The declaration for `urn:tarvo:2025` is not among these defaults; the record sets
            // that one itself, and it is compared as it stands.
            want.xmlns = "urn:IETF:metadata:2005:FLUTE:FDT";
            want.xmlns_xsi = "http://www.w3.org/2001/XMLSchema-instance";
            want.xmlns_mbms_2005 = "urn:3GPP:metadata:2005:MBMS:FLUTE:FDT";
            want.xmlns_mbms_2007 = "urn:3GPP:metadata:2007:MBMS:FLUTE:FDT";
            want.xmlns_mbms_2008 = "urn:3GPP:metadata:2008:MBMS:FLUTE:FDT_ext";
            want.xmlns_mbms_2009 = "urn:3GPP:metadata:2009:MBMS:FLUTE:FDT_ext";
            want.xmlns_mbms_2012 = "urn:3GPP:metadata:2012:MBMS:FLUTE:FDT";
            want.xmlns_mbms_2015 = "urn:3GPP:metadata:2015:MBMS:FLUTE:FDT";
            want.xmlns_sv = "urn:3gpp:metadata:2009:MBMS:schemaVersion";
            EXPECT_EQ(back, want) << *xml;
            // Writing what was read gives the same text.
            auto again = back.to_xml(declaration, indent);
            // This second pass catches what comparing records cannot, such as text that changes
            // once the namespace defaults are set in the record rather than filled in by the
            // writer.
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(*again, *xml);
        }
    }
}

TEST(FdtReader, NoCacheWithoutBooleanDoesNotReadBack) {
    // The writer puts an empty element for a no-cache without boolean; the reader wants a
    // boolean there (only xsi:nil leaves it absent), so such a record does not round-trip.
    FdtInstance fdt;
    fdt.expires = "1";
    File f;
    f.content_location = "a";
    f.toi = "1";
    f.cache_control = CacheControl{CacheNoCache{std::nullopt}};
    fdt.file = {f};
    // No declaration and no indentation, so the nested elements can be searched for as one
    // unbroken string.
    auto xml = fdt.to_xml(false, 0);
    ASSERT_TRUE(xml.ok());
    EXPECT_NE(xml->find("<mbms2007:Cache-Control><mbms2007:no-cache/></mbms2007:Cache-Control>"), std::string::npos);
    auto back = FdtInstance::parse(*xml);
    ASSERT_FALSE(back.ok());
    // The empty element reaches the boolean parser as an empty string, the same result as the
    // `<no-cache/>` case in ErrorTexts. If either side changes how it treats an absent boolean,
    // this test has to change with it.
    EXPECT_EQ(back.error().message, R"(invalid type: string "", expected a boolean)");
}

TEST(FdtReader, WrittenOnlyFieldsAreDropped) {
    FdtInstance fdt;
    fdt.expires = "1";
    fdt.delimiter = 0;
    File f;
    f.content_location = "a";
    f.toi = "1";
    f.delimiter = 0;
    // Set to 1 while the other two delimiters are 0, so the search for `<sv:delimiter>1` below can
    // only match this field.
    f.delimiter2 = 1;
    fdt.file = {f};
    auto xml = fdt.to_xml();
    ASSERT_TRUE(xml.ok());
    EXPECT_NE(xml->find("<sv:delimiter>1</sv:delimiter>"), std::string::npos);
    // The file now holds two `sv:delimiter` elements. Neither is stored, and the second is not
    // reported as a duplicate, because the reader treats them as unknown.
    FdtInstance back = parse_ok(*xml);
    EXPECT_FALSE(back.delimiter.has_value());
    ASSERT_EQ(back.file.size(), 1u);
    EXPECT_FALSE(back.file[0].delimiter.has_value());
    EXPECT_FALSE(back.file[0].delimiter2.has_value());
    // Even under an odd double prefix, a delimiter is never read.
    back = parse_ok(doc("<a:sv:delimiter>3</a:sv:delimiter>"));
    EXPECT_FALSE(back.delimiter.has_value());
}

}  // namespace
}  // namespace flute
