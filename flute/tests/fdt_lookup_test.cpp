// FDT-Instance lookups, the Encryption element's conversions and the XML writer, on records
// built in code (the reader has its own tests).
#include <gtest/gtest.h>

#include "common/src/log.hpp"
#include "flute/src/common/fdtinstance.hpp"

namespace flute {
namespace {

using common::log::Capture;
using common::log::Level;

// The date becomes a day count since 1970 and the time of day is added on top, all in UTC. Nothing
// checks the ranges, so callers must pass a real calendar date.
SystemTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// The TOI is taken as text and stored unchanged, which lets the tests supply forms such as "01" or
// "+2" that an integer parameter could not express. The other fields keep their defaults.
File file_of(std::string toi, std::string location = "file:///a") {
    File f;
    f.toi = std::move(toi);
    f.content_location = std::move(location);
    return f;
}

// ---- Expiry ------------------------------------------------------------------------------------

TEST(FdtLookup, ExpirationDate) {
    // Expires counts NTP seconds from 1900, and 2208988800 is the distance to 1970: 3913056000 -
    // 2208988800 = 1704067200, the start of 2024. The number is parsed as 64 bits and cut to its
    // low 32 before the conversion, so 8194967296 becomes 3900000000. Values that end up before
    // 1970 give no date.
    struct Case {
        const char* expires;
        std::optional<SystemTime> want;
        // Separates two kinds of failure that both return nullopt. Text that does not parse is
        // dropped silently, while a number that parses but lies before 1970 is logged as an error.
        bool error_logged;
    } cases[] = {
        {"3913056000", utc(2024, 1, 1), false},
        {"+3913056000", utc(2024, 1, 1), false},
        {"8194967296", utc(2023, 8, 2, 21, 20, 0), false},  // low 32 bits: 3900000000
        {"2208988800", utc(1970, 1, 1), false},
        {"4294967296", std::nullopt, true},  // low 32 bits: 0
        {"2208988799", std::nullopt, true},
        {"soon", std::nullopt, false},
        {" 3913056000", std::nullopt, false},
        {"", std::nullopt, false},
        {"18446744073709551616", std::nullopt, false},  // above 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires);
        // Each case gets its own capture, so an error logged by one row cannot affect a later row
        // that expects none.
        Capture capture;
        FdtInstance fdt;
        fdt.expires = c.expires;
        EXPECT_EQ(fdt.get_expiration_date(), c.want);
        EXPECT_EQ(capture.contains(Level::Error, "Invalid NTP seconds", "flute::common::fdtinstance"), c.error_logged);
    }
    Capture capture;
    FdtInstance fdt;
    fdt.expires = "4294967296";
    (void)fdt.get_expiration_date();
    // The same failure is also reported under a second target, and the message shows the value
    // after the cut to 32 bits, 0, not the text from the instance.
    EXPECT_TRUE(capture.contains(Level::Error, "\"Invalid NTP seconds 0\"", "flute::tools::error"));
}

// ---- get_file ----------------------------------------------------------------------------------

TEST(FdtLookup, GetFileMatchesPlainDecimalText) {
    FdtInstance fdt;
    EXPECT_EQ(fdt.get_file(1), nullptr);  // no File list
    // The lookup compares the number's plain decimal text with the stored TOI, so "01" and "+2"
    // are never found although they would parse to 1 and 2. Of the two entries with TOI "3", the
    // first in list order is returned.
    fdt.file = std::vector<File>{file_of("01", "lead-zero"), file_of("+2", "plus"), file_of("3", "first"),
                                 file_of("3", "second"), file_of("0", "zero"),
                                 file_of("1267650600228229401496703205376", "wide")};
    EXPECT_EQ(fdt.get_file(1), nullptr);
    EXPECT_EQ(fdt.get_file(2), nullptr);
    ASSERT_NE(fdt.get_file(3), nullptr);
    EXPECT_EQ(fdt.get_file(3)->content_location, "first");
    ASSERT_NE(fdt.get_file(0), nullptr);
    EXPECT_EQ(fdt.get_file(0)->content_location, "zero");
    // 2^100 is 1267650600228229401496703205376, the TOI of the "wide" entry. It does not fit in 64
    // bits, so a lookup that narrowed the number would miss it.
    const unsigned __int128 wide = static_cast<unsigned __int128>(1) << 100;
    ASSERT_NE(fdt.get_file(wide), nullptr);
    EXPECT_EQ(fdt.get_file(wide)->content_location, "wide");
    EXPECT_EQ(fdt.get_file(4), nullptr);
}

// ---- OTI ---------------------------------------------------------------------------------------

FdtInstance raptorq_instance() {
    FdtInstance fdt;
    fdt.expires = "3913056000";
    fdt.fec_oti_fec_encoding_id = 6;
    fdt.fec_oti_maximum_source_block_length = 64;
    fdt.fec_oti_encoding_symbol_length = 1024;
    // This counts source and parity symbols together. With a source block of 64 symbols, 80 leaves
    // 80 - 64 = 16 parity symbols, the figure expected in the fallback test.
    fdt.fec_oti_max_number_of_encoding_symbols = 80;
    fdt.fec_oti_scheme_specific_info = "AQABBA==";  // Z=1 N=1 Al=4
    return fdt;
}

TEST(FdtLookup, OtiFallsBackToInstance) {
    const FdtInstance fdt = raptorq_instance();
    {
        Capture capture;
        File f = file_of("1");
        f.fec_oti_fec_encoding_id = 1;
        // The file's OTI is unusable without a symbol length, and its two remaining values are
        // then ignored as a whole. The result has the instance's 64 and RaptorQ, not a mixture
        // with the file's 10 and id 1.
        f.fec_oti_maximum_source_block_length = 10;  // no FEC-OTI-Encoding-Symbol-Length
        auto oti = fdt.get_oti_for_file(f);
        ASSERT_TRUE(oti.has_value());
        EXPECT_EQ(oti->fec_encoding_id, FECEncodingID::RaptorQ);
        EXPECT_EQ(oti->maximum_source_block_length, 64u);
        EXPECT_EQ(oti->encoding_symbol_length, 1024u);
        EXPECT_EQ(oti->max_number_of_parity_symbols, 16u);
        ASSERT_NE(oti->raptorq(), nullptr);
        EXPECT_EQ(*oti->raptorq(), (RaptorQSchemeSpecific{1, 1, 4}));
        EXPECT_FALSE(oti->inband_fti);
        EXPECT_TRUE(capture.contains(Level::Debug, "Cannot find OTI " + f.debug(), "flute::common::fdtinstance"));
    }
    {
        Capture capture;
        File f = file_of("1");
        // Here the file's own attributes are complete but name an unknown scheme. That also leads
        // to the instance's values, yet without the debug line that marks an OTI with parts
        // missing.
        f.fec_oti_fec_encoding_id = 3;  // no such scheme
        f.fec_oti_maximum_source_block_length = 10;
        f.fec_oti_encoding_symbol_length = 100;
        auto oti = fdt.get_oti_for_file(f);
        ASSERT_TRUE(oti.has_value());
        EXPECT_EQ(oti->fec_encoding_id, FECEncodingID::RaptorQ);
        EXPECT_FALSE(capture.contains(Level::Debug, "Cannot find OTI"));
        // With nothing usable at either level the result is empty, so callers have to handle a
        // file without OTI.
        FdtInstance bare;
        EXPECT_FALSE(bare.get_oti_for_file(f).has_value());
    }
}

TEST(FdtLookup, OtiFromFileAlone) {
    FdtInstance fdt = raptorq_instance();
    File f = file_of("1");
    f.fec_oti_fec_encoding_id = 129;
    // Values wider than their target fields are truncated, not refused: 65543 becomes 7,
    // 0x100000020 becomes 0x20 and 66816 becomes 1280. The block length keeps 32 bits, the other
    // two 16.
    f.fec_oti_fec_instance_id = 65536 + 7;          // low 16 bits
    f.fec_oti_maximum_source_block_length = 0x100000020ull;  // low 32 bits
    f.fec_oti_encoding_symbol_length = 65536 + 1280;  // low 16 bits
    auto oti = fdt.get_oti_for_file(f);
    ASSERT_TRUE(oti.has_value());
    EXPECT_EQ(oti->fec_encoding_id, FECEncodingID::ReedSolomonGF28UnderSpecified);
    EXPECT_EQ(oti->fec_instance_id, 7u);
    EXPECT_EQ(oti->maximum_source_block_length, 0x20u);
    EXPECT_EQ(oti->encoding_symbol_length, 1280u);
    EXPECT_EQ(oti->max_number_of_parity_symbols, 0u);  // the instance's 80 is not consulted
    EXPECT_FALSE(oti->scheme_specific.has_value());

    // Parity is the total minus the source block length after truncation: 40 - 32 = 8. With 10 in
    // the last step the difference would be negative, and the result stays at 0 instead of
    // wrapping to a huge unsigned number.
    f.fec_oti_max_number_of_encoding_symbols = 40;
    EXPECT_EQ(fdt.get_oti_for_file(f)->max_number_of_parity_symbols, 8u);

    // Fewer encoding symbols than source symbols: no parity, with a warning.
    Capture capture;
    f.fec_oti_max_number_of_encoding_symbols = 10;
    EXPECT_EQ(fdt.get_oti_for_file(f)->max_number_of_parity_symbols, 0u);
    EXPECT_TRUE(capture.contains(Level::Warn, "FEC-OTI-Max-Number-of-Encoding-Symbols", "flute::common::fdtinstance"));
}

TEST(FdtLookup, OtiSchemeSpecific) {
    FdtInstance fdt;
    File f = file_of("1");
    f.fec_oti_maximum_source_block_length = 10;
    f.fec_oti_encoding_symbol_length = 100;
    // A missing, malformed or wrongly sized scheme part does not cost the file its OTI; only
    // scheme_specific stays empty. The two checks after the call keep these outcomes apart.
    struct Case {
        std::uint8_t id;
        std::optional<std::string> info;
        bool has_scheme;
    } cases[] = {
        {1, "AAEBBA==", true},    // Raptor Z=1 N=1 Al=4
        {2, "CAE=", true},        // Reed-Solomon GF(2^m) m=8 g=1
        {6, "AQABBA==", true},    // RaptorQ
        {6, "AQABBA", false},     // not canonical base64: OTI without scheme part
        {6, "CAE=", false},       // wrong size
        {6, std::nullopt, false},
        {0, "AQABBA==", false},   // no-code has none
        {5, "CAE=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.id));
        // f is reused for all rows, so both the id and the info are assigned each time, including
        // nullopt, which clears the text left by the row before.
        f.fec_oti_fec_encoding_id = c.id;
        f.fec_oti_scheme_specific_info = c.info;
        auto oti = fdt.get_oti_for_file(f);
        ASSERT_TRUE(oti.has_value());
        EXPECT_EQ(oti->scheme_specific.has_value(), c.has_scheme);
    }
    f.fec_oti_fec_encoding_id = 1;
    f.fec_oti_scheme_specific_info = "AAEBBA==";
    // The loop checks only that a scheme part is present; this checks its values. Raptor and
    // RaptorQ write the same Z=1 N=1 Al=4 as different texts, so each scheme needs its own parser.
    EXPECT_EQ(*fdt.get_oti_for_file(f)->raptor(), (RaptorSchemeSpecific{1, 1, 4}));
}

// ---- Cache control and length ------------------------------------------------------------------

TEST(FdtLookup, ObjectCacheControl) {
    const SystemTime hint = utc(2025, 5, 5);
    // An explicit choice in the file wins over the fallback. The element counts by its presence:
    // no-cache and max-stale apply even when their value is false or absent. The fallback is used
    // when there is no choice, or when Expires lies before 1970, which also logs a warning. If no
    // fallback exists either, the answer is no_cache.
    struct Case {
        std::optional<CacheControlChoice> choice;
        std::optional<SystemTime> fallback;
        ObjectCacheControl want;
        bool warned;
    } cases[] = {
        {CacheNoCache{true}, hint, ObjectCacheControl::no_cache(), false},
        {CacheNoCache{false}, hint, ObjectCacheControl::no_cache(), false},
        {CacheNoCache{std::nullopt}, hint, ObjectCacheControl::no_cache(), false},
        {CacheMaxStale{false}, hint, ObjectCacheControl::max_stale(), false},
        {CacheMaxStale{std::nullopt}, std::nullopt, ObjectCacheControl::max_stale(), false},
        {CacheExpires{3913056000u}, hint, ObjectCacheControl::expires_at(utc(2024, 1, 1)), false},
        {CacheExpires{2208988800u}, hint, ObjectCacheControl::expires_at(utc(1970, 1, 1)), false},
        {CacheExpires{5}, hint, ObjectCacheControl::expires_at_hint(hint), true},
        {CacheExpires{5}, std::nullopt, ObjectCacheControl::no_cache(), true},
        {std::nullopt, hint, ObjectCacheControl::expires_at_hint(hint), false},
        {std::nullopt, std::nullopt, ObjectCacheControl::no_cache(), false},
    };
    // The rows have no names, so the index serves as the trace and identifies the failing row,
    // counted from 0.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        Capture capture;
        File f = file_of("1");
        if (c.choice) f.cache_control = CacheControl{*c.choice};
        EXPECT_EQ(f.get_object_cache_control(c.fallback), c.want);
        EXPECT_EQ(capture.contains(Level::Warn, "Invalid NTP timestamp in Cache-Control Expires",
                                   "flute::common::fdtinstance"),
                  c.warned);
    }
}

TEST(FdtLookup, TransferLength) {
    File f = file_of("1");
    f.content_length = 10;
    // The two lengths are deliberately different so that the result shows which one was used.
    // Transfer length comes first, content length stands in when it is absent, and with neither
    // the method returns 0 and warns, so a 0 can also mean that the length is unknown.
    f.transfer_length = 12;
    EXPECT_EQ(f.get_transfer_length(), 12u);
    f.transfer_length.reset();
    EXPECT_EQ(f.get_transfer_length(), 10u);
    Capture capture;
    f.content_length.reset();
    EXPECT_EQ(f.get_transfer_length(), 0u);
    EXPECT_TRUE(capture.contains(Level::Warn, "Transfer Length is not set", "flute::common::fdtinstance"));
}

// ---- Encryption element ------------------------------------------------------------------------

TEST(FdtEncryption, ToParams) {
    Encryption e{"AESGCM128", "AAECAwQFBgcICQoLDA0ODw==", "AQIDBAUGBw=="};
    auto p = e.to_params();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->algorithm, Algorithm::AESGCM128);
    EXPECT_EQ(p->key_id, (KeyId{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(p->nonce, (SecretBytes{1, 2, 3, 4, 5, 6, 7}));

    // The nonce length is left to the stream: a 3-byte nonce converts.
    EXPECT_TRUE((Encryption{"XChaCha20Poly1305", e.key_id_ref, "AQID"}).to_params().ok());

    // Both texts must be strict base64 with padding, and the key id must decode to exactly 16
    // bytes. The final row has two errors, a short key id and an unknown algorithm, and expects
    // the complaint about the key id, which fixes the order of those checks.
    struct Bad {
        Encryption e;
        const char* message;  // nullptr: the base64 decoder's own description
    } bad[] = {
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0O", "AQIDBAUGBw=="}, "Wrong key_id size"},      // 15 bytes
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0ODxA=", "AQIDBAUGBw=="}, "Wrong key_id size"},  // 17 bytes
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0ODw", "AQIDBAUGBw=="}, nullptr},                // no padding
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0ODx==", "AQIDBAUGBw=="}, nullptr},              // trailing bits
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0OD*==", "AQIDBAUGBw=="}, nullptr},              // alphabet
        {{"AESGCM128", "AAECAwQFBgcICQoLDA0ODw==", "AQIDBAUGBw"}, nullptr},
        {{"aesgcm256", "AAECAwQFBgcICQoLDA0ODw==", "AQIDBAUGBw=="}, "Invalid algorithm"},
        {{"aesgcm256", "AAECAwQFBgcICQoLDA0O", "AQIDBAUGBw=="}, "Wrong key_id size"},  // key id first
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.e.key_id_ref + " " + b.e.nonce + " " + b.e.algorithm);
        Capture capture;
        auto r = b.e.to_params();
        ASSERT_FALSE(r.ok());
        if (b.message) {
            EXPECT_EQ(r.error().message, b.message);
        } else {
            // The decoder's wording is not pinned here. The checks only require that some
            // description exists and that a text that cannot be decoded is not reported as a size
            // error.
            EXPECT_NE(r.error().message, "Wrong key_id size");
            EXPECT_FALSE(r.error().message.empty());
        }
        EXPECT_TRUE(capture.contains(Level::Error, r.error().message, "flute::tools::error"));
    }
}

TEST(FdtEncryption, FromParamsRoundTrip) {
    const KeyId id{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (Algorithm a : {Algorithm::AESGCM256, Algorithm::AESGCM128, Algorithm::ChaCha20Poly1305,
                        Algorithm::XChaCha20Poly1305}) {
        SCOPED_TRACE(algorithm_name(a));
        // The nonce is random on every run, so the checks below compare its text length and the
        // round trip but no fixed text.
        auto params = EncryptionParams::make(id, a);
        auto e = Encryption::from_params(params);
        EXPECT_EQ(e.algorithm, algorithm_name(a));
        EXPECT_EQ(e.key_id_ref, "AAECAwQFBgcICQoLDA0ODw==");
        // Padded base64 takes 4 characters for every started group of 3 bytes: 19 bytes make 7
        // groups and 28 characters, 7 bytes make 3 groups and 12.
        EXPECT_EQ(e.nonce.size(), a == Algorithm::XChaCha20Poly1305 ? 28u : 12u);
        auto back = e.to_params();
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, params);
    }
}

// ---- Writer ------------------------------------------------------------------------------------

constexpr const char* kDecls =
    R"(xmlns="urn:IETF:metadata:2005:FLUTE:FDT" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:mbms2005="urn:3GPP:metadata:2005:MBMS:FLUTE:FDT" xmlns:mbms2007="urn:3GPP:metadata:2007:MBMS:FLUTE:FDT" )"
    R"(xmlns:mbms2008="urn:3GPP:metadata:2008:MBMS:FLUTE:FDT_ext" xmlns:mbms2009="urn:3GPP:metadata:2009:MBMS:FLUTE:FDT_ext" )"
    R"(xmlns:mbms2012="urn:3GPP:metadata:2012:MBMS:FLUTE:FDT" xmlns:mbms2015="urn:3GPP:metadata:2015:MBMS:FLUTE:FDT" )"
    R"(xmlns:sv="urn:3gpp:metadata:2009:MBMS:schemaVersion")";

// Writes without the XML declaration and without indentation, so expected texts fit on one line.
// If writing fails, the failure is recorded and an empty string returned, because reading the
// value of a failed result has to be avoided and ASSERT is not available in a function that
// returns a value.
std::string compact(const FdtInstance& fdt) {
    auto r = fdt.to_xml(false, 0);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::string();
}

TEST(FdtWriter, RootOnly) {
    FdtInstance fdt;
    fdt.expires = "3913056000";
    EXPECT_EQ(compact(fdt), std::string("<FDT-Instance ") + kDecls + R"( Expires="3913056000"/>)");
    fdt.complete = true;
    fdt.xmlns_tarvo_2025 = "urn:tarvo";
    fdt.xmlns = "urn:other";
    // Position 7 is just past xmlns=" and 32 is the length of the default namespace, so only that
    // value is swapped. The optional tarvo2025 declaration is expected after the fixed ones and
    // before Expires.
    EXPECT_EQ(compact(fdt), std::string("<FDT-Instance ") +
                                std::string(kDecls).replace(7, 32, "urn:other") +
                                R"( xmlns:tarvo2025="urn:tarvo" Expires="3913056000" Complete="true"/>)");
}

TEST(FdtWriter, FileLayouts) {
    struct Case {
        const char* name;
        File file;
        const char* xml;
    };
    // The ampersand has to come out as &amp; while the blank stays as it is: the writer escapes
    // for XML and does not percent-encode the location.
    File plain = file_of("1", "file:///a b&c");
    File cc = file_of("2");
    cc.content_length = 1000;
    cc.cache_control = CacheControl{CacheMaxStale{true}};
    File nocache = file_of("3");
    // An absent value gives an empty no-cache element, whereas false in the delimiters case is
    // written out as text. The two must stay distinct, or a reader could not restore the optional.
    nocache.cache_control = CacheControl{CacheNoCache{std::nullopt}};
    File expires = file_of("4");
    expires.cache_control = CacheControl{CacheExpires{3900000000u}};
    File delims = file_of("5");
    // A delimiter of 0 is a value and has to be written, not treated as absent. The two delimiters
    // land at different places, one before the alternate location and one before the groups.
    delims.delimiter = 0;
    delims.delimiter2 = 1;
    delims.cache_control = CacheControl{CacheNoCache{false}};
    delims.alternate_content_location_2 = std::vector<std::string>{"alt"};
    delims.group = std::vector<std::string>{"g1", "g2", "g3"};
    // The identities are bytes, so they must be formatted as numbers. Streamed as characters, 7
    // and 255 would yield text that is not valid in the document.
    delims.mbms_session_identity = std::vector<std::uint8_t>{7, 255};
    File attrs = file_of("6");
    // The fields are set in a different order from the one in the expected text, which shows that
    // the writer has its own fixed attribute order. The quotes inside the ETag must be escaped, as
    // they would otherwise end the attribute.
    attrs.duved_propagator = "00-ab";
    attrs.fec_oti_fec_encoding_id = 6;
    attrs.content_md5 = "mQ==";
    attrs.file_etag = "\"e\"";
    attrs.transfer_length = 12;
    const Case cases[] = {
        {"plain", plain, R"(<File Content-Location="file:///a b&amp;c" TOI="1"/>)"},
        {"cache control", cc,
         R"(<File Content-Location="file:///a" TOI="2" Content-Length="1000"><mbms2007:Cache-Control>)"
         R"(<mbms2007:max-stale>true</mbms2007:max-stale></mbms2007:Cache-Control></File>)"},
        {"no-cache without value", nocache,
         R"(<File Content-Location="file:///a" TOI="3"><mbms2007:Cache-Control><mbms2007:no-cache/>)"
         R"(</mbms2007:Cache-Control></File>)"},
        {"expires", expires,
         R"(<File Content-Location="file:///a" TOI="4"><mbms2007:Cache-Control>)"
         R"(<mbms2007:Expires>3900000000</mbms2007:Expires></mbms2007:Cache-Control></File>)"},
        {"delimiters", delims,
         R"(<File Content-Location="file:///a" TOI="5"><mbms2007:Cache-Control><mbms2007:no-cache>false)"
         R"(</mbms2007:no-cache></mbms2007:Cache-Control><sv:delimiter>0</sv:delimiter>)"
         R"(<mbms2012:Alternate-Content-Location-2>alt</mbms2012:Alternate-Content-Location-2>)"
         R"(<sv:delimiter>1</sv:delimiter><mbms2005:Group>g1</mbms2005:Group><mbms2005:Group>g2</mbms2005:Group>)"
         R"(<mbms2005:Group>g3</mbms2005:Group><mbms2005:MBMS-Session-Identity>7</mbms2005:MBMS-Session-Identity>)"
         R"(<mbms2005:MBMS-Session-Identity>255</mbms2005:MBMS-Session-Identity></File>)"},
        {"attribute order", attrs,
         R"(<File Content-Location="file:///a" TOI="6" Transfer-Length="12" Content-MD5="mQ==" )"
         R"(FEC-OTI-FEC-Encoding-ID="6" mbms2012:File-ETag="&quot;e&quot;" X-Duved-Propagator="00-ab"/>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FdtInstance fdt;
        // The writer copies this text as it stands. "1" would give no expiration date on lookup,
        // but it is enough for checking the layout.
        fdt.expires = "1";
        fdt.file = std::vector<File>{c.file};
        EXPECT_EQ(compact(fdt), std::string("<FDT-Instance ") + kDecls + R"( Expires="1">)" + c.xml + "</FDT-Instance>");
    }
}

TEST(FdtWriter, EncryptionAndIndentedDocument) {
    FdtInstance fdt;
    fdt.expires = "3913056000";
    // The Encryption elements use the tarvo2025 prefix, and converting the parameters touches only
    // the file record. The instance therefore has to declare the namespace itself, or the prefix
    // in the output would be unbound.
    fdt.xmlns_tarvo_2025 = "urn:tarvo";
    // An explicit false is written as an attribute, unlike the unset value in the other writer
    // tests, which leaves it out.
    fdt.full_fdt = false;
    File f = file_of("1");
    EncryptionParams params(KeyId{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, SecretBytes{1, 2, 3, 4, 5, 6, 7},
                            Algorithm::AESGCM128);
    f.encryption = Encryption::from_params(params);
    fdt.file = std::vector<File>{f};
    fdt.schema_version = 4;
    fdt.group = std::vector<std::string>{"a<b"};
    // The first number becomes the element's text and the second its value attribute, so swapping
    // them would still compile but change the document.
    fdt.mbms_session_identity_expiry = std::vector<MBMSSessionIdentityExpiry>{{3, 3913056000u}};
    // The defaults add the XML declaration on its own line and indent by two spaces per level. The
    // comparison is exact, so it also fixes the order of the children after File and the absence
    // of a newline at the end.
    auto xml = fdt.to_xml();
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(*xml, std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") + "\n<FDT-Instance " + kDecls +
                        R"( xmlns:tarvo2025="urn:tarvo" Expires="3913056000" mbms2008:FullFDT="false">
  <File Content-Location="file:///a" TOI="1">
    <tarvo2025:Encryption>
      <tarvo2025:Algorithm>AESGCM128</tarvo2025:Algorithm>
      <tarvo2025:KeyIdRef>AAECAwQFBgcICQoLDA0ODw==</tarvo2025:KeyIdRef>
      <tarvo2025:Nonce>AQIDBAUGBw==</tarvo2025:Nonce>
    </tarvo2025:Encryption>
  </File>
  <sv:schemaVersion>4</sv:schemaVersion>
  <mbms2005:Group>a&lt;b</mbms2005:Group>
  <mbms2005:MBMS-Session-Identity-Expiry value="3913056000">3</mbms2005:MBMS-Session-Identity-Expiry>
</FDT-Instance>)");
}

}  // namespace
}  // namespace flute
