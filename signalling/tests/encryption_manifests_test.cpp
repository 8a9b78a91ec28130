// The five encryption manifests: their reading with its exact reasons, the failure frame that
// never shows the input (keys), the XML writers byte for byte, and read -> write -> read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/log.hpp"
#include "common/src/xml.hpp"
#include "signalling/src/dvbnip/encryption/contentmessagemanifest.hpp"
#include "signalling/src/dvbnip/encryption/grouppackagemanifest.hpp"
#include "signalling/src/dvbnip/encryption/nipcontentencryptionmanifest.hpp"
#include "signalling/src/dvbnip/encryption/nipencryptionmanagementmanifest.hpp"
#include "signalling/src/dvbnip/encryption/subscriptionpackagemanifest.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::dvbnip::encryption;
using EMM = NIPEncryptionManagementManifest;
using CEM = NIPContentEncryptedManifest;
using SPM = SubscriptionPackageManifest;
using GPM = GroupPackageManifest;
using CMM = ContentMessageManifest;

// The string constants are the pieces from which the tables build both inputs and expected
// outputs. run feeds each document to outcome, which parses it, writes it back with to_xml(0) and
// folds success or failure into one string to compare. outcome cuts this declaration off, so table
// entries leave it out, while tests that call to_xml themselves must put it in front.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Starts with a space so that it can follow an element name directly. These are the declarations
// the writer supplies when the input has none, which is why short inputs such as <E/> still expect
// them in the output.
const std::string kNs = R"( xmlns="urn:dvb:metadata:nativeip:encryption:2025" xmlns:ext="urn:dvb:metadata:Extensibility:2024")";
// Expected only on the content encrypted manifest, whose TagRef elements are written with the
// nip2024 prefix.
const std::string kNip = R"( xmlns:nip2024="urn:dvb:metadata:nativeip:2024")";
// The version written when the input gives no schemaVersion attribute; the attribute is written
// even for this default.
const std::string kV0 = R"( ext:schemaVersion="0")";
// Already in the writer's exact layout at indent 0, so the same string serves as input and as
// expected output.
const std::string kKey = "<EncryptionKey><KeyId>k1</KeyId><Key>abc</Key></EncryptionKey>";
// Fields stand in the order the writer uses, so this also works on both sides of a case. One case
// strips the outer tags by length, 9 characters for <Package> and 10 for </Package>, so the
// element must keep this name and carry no attributes.
const std::string kPkg = "<Package><Algorithm>AES-GCM-256</Algorithm><CipherText>c</CipherText><Nonce>n</Nonce>"
                         "<keyIdRef>k1</keyIdRef></Package>";

struct EmCase {
    std::string doc;
    std::string want;  // to_xml(0) without the declaration, or "ERR:" and the reader's reason
};

// The reason after the frame's " error :", checking that the frame never shows the input.
template <class D>
std::string reason(const std::string& doc) {
    // Parses the document again to look at the error itself. The function returns a value, so
    // gtest's fatal ASSERT macros cannot be used here; a wrong frame is returned as text instead
    // and then fails the comparison in run.
    auto r = D::parse(doc);
    if (r.ok()) return "OK";
    EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
    const auto& m = r.error().message;
    // The head stops before the closing bracket because the frame may go on with ", element at
    // line L, column C" when a record failed, or close at once when it did not. The byte count is
    // that of the whole input.
    const std::string head = "Fail to parse " + std::string(D::root_element) + " (input of " + std::to_string(doc.size()) + " bytes not shown";
    if (m.rfind(head, 0) != 0) return "bad frame: " + m;
    // Searching for the bracket together with " error :" skips the optional position, whatever its
    // length.
    auto at = m.find(") error :");
    if (at == std::string::npos) return "bad frame: " + m;
    // The marker ") error :" is 9 characters long, so this leaves just the reason, for example
    // "missing field `Key`".
    return m.substr(at + 9);
}

template <class D>
std::string outcome(const std::string& doc) {
    // Gives one string for any result: the XML body on success, or a text starting with "ERR:",
    // "WRITE:" or "no declaration:". Since written XML starts with "<", a failure cannot be
    // mistaken for a document.
    auto r = D::parse(doc);
    if (!r.ok()) return "ERR:" + reason<D>(doc);
    auto x = r->to_xml(0);
    if (!x.ok()) return "WRITE:" + x.error().message;
    // rfind with position 0 can match only at the very start, so this is a test for a prefix and
    // does not scan the rest.
    if (x->rfind(kDecl, 0) != 0) return "no declaration: " + *x;
    return x->substr(kDecl.size());
}

template <class D>
std::string error_of(const std::string& doc) {
    // An empty result means the document was read, so callers that expect a failure must check for
    // it first. The signature is the same for every manifest type, which lets the key material
    // test keep these functions in one table.
    auto r = D::parse(doc);
    return r.ok() ? std::string() : r.error().message;
}

template <class D>
void run(const std::vector<EmCase>& cases) {
    // EXPECT lets the remaining cases run after a mismatch, and the input is printed because the
    // table rows have no names.
    for (const auto& c : cases) EXPECT_EQ(outcome<D>(c.doc), c.want) << c.doc;
}

// attrs is pasted straight after the root name, so it must bring its own leading space. Tests pass
// short roots such as "G" because the readers accept any root name; the writer then puts the real
// one.
std::string wrap(const std::string& root, const std::string& body, const std::string& attrs = "") {
    return "<" + root + attrs + ">" + body + "</" + root + ">";
}

// Namespace-well-formedness of a written document: every prefix of an element or attribute
// name is declared, with a non-empty namespace, on the element or an ancestor.
void expect_prefixes_declared(const std::string& xml) { EXPECT_EQ(signalling::testing::namespace_errors(xml), "") << xml; }

// read -> to_xml (0 and 2) -> read gives the same record, and the output is namespace-well-formed.
template <class D>
void expect_round_trip(const std::string& doc) {
    // The ASSERT macros leave only this helper, not the test that called it, so later round trips
    // in the same test still run.
    auto first = D::parse(doc);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // 0 gives a single line and 2 an indented document; the second also proves that the whitespace
    // added by the writer is not read back as content.
    for (int indent : {0, 2}) {
        auto x = first->to_xml(indent);
        ASSERT_TRUE(x.ok());
        expect_prefixes_declared(*x);
        auto again = D::parse(*x);
        ASSERT_TRUE(again.ok()) << *x;
        // Compares whole records, so a field that the writer drops or alters shows up here even if
        // the output still parses.
        EXPECT_TRUE(*again == *first) << *x;
        // Writing must be stable: the record read back has to give the very same bytes, not just
        // an equal record.
        EXPECT_EQ(*again->to_xml(indent), *x);
    }
}

// ---------------------------------------------------------------------------------------------
// The frame: failure texts, root attributes, shared records, writer layout.

TEST(EncryptionFrame, FailureTexts) {
    // Input without any element has no position to report, so the frame closes straight after the
    // byte count.
    auto empty = CMM::parse(std::string_view());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message, "Fail to parse ContentMessageManifest (input of 0 bytes not shown) error :unexpected `Event::Eof`");

    // A record failure names the element where reading stopped: the innermost one that failed,
    // or the root for its own fields.
    const std::string inner = "<?xml version=\"1.0\"?>\n<M>\n  <EncryptionKey><KeyId>k</KeyId></EncryptionKey>\n</M>";
    EXPECT_EQ(CMM::parse(inner).error().message,
              "Fail to parse ContentMessageManifest (input of " + std::to_string(inner.size()) +
                  " bytes not shown, element at line 3, column 3) error :missing field `Key`");
    const std::string no_name = "<G>" + kKey + "</G>";
    EXPECT_EQ(GPM::parse(no_name).error().message, "Fail to parse GroupPackageManifest (input of " + std::to_string(no_name.size()) +
                                                       " bytes not shown, element at line 1, column 1) error :missing field `PackageName`");
    // Syntax errors carry the tokenizer's own position.
    EXPECT_EQ(CMM::parse(std::string_view("<M>\n<EncryptionKey a>")).error().message,
              "Fail to parse ContentMessageManifest (input of 21 bytes not shown) error :syntax error: expected `=` after attribute `a` at "
              "line 2, column 17");

    // Bytes that are not UTF-8 fail; the text shows neither them nor a replacement of them.
    const std::string bad = "<M><EncryptionKey><KeyId>\xff</KeyId><Key>k</Key></EncryptionKey></M>";
    // The bad byte sits in KeyId, after valid markup, so the failure comes from decoding text and
    // not from the tag structure.
    auto r = CMM::parse(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message.find("\xff"), std::string::npos);
    // These three bytes are U+FFFD in UTF-8, the character that lossy decoding puts in place of a
    // bad byte.
    EXPECT_EQ(r.error().message.find("\xEF\xBF\xBD"), std::string::npos);
    // The bracket closes directly after "not shown", so this failure carries no element position.
    EXPECT_NE(r.error().message.find("(input of " + std::to_string(bad.size()) + " bytes not shown)"), std::string::npos) << r.error().message;
}

// A malformed manifest never puts its key material into the error value or a log line.
TEST(EncryptionFrame, KeyMaterialStaysOut) {
    // Distinctive text that no error wording would contain by chance, so finding its start in a
    // message means the input leaked.
    const std::string secret = "S3CRETKEYMATERIAL0123456789abcdefABCDEF";
    const std::string key = "<EncryptionKey><KeyId>id-" + secret + "</KeyId><Key>" + secret + "</Key></EncryptionKey>";
    // Leaves out keyIdRef on purpose: the reader takes in the cipher text and nonce first and
    // fails only when the package ends.
    const std::string pkg = "<Package><Algorithm>a</Algorithm><CipherText>" + secret + "</CipherText><Nonce>" + secret +
                            "</Nonce></Package>";
    struct Doc {
        std::string text;
        // A plain function pointer, because each error_of instance is a separate function for its
        // own manifest type and the table mixes four of them with the same signature.
        std::string (*error)(const std::string&);  // the failure text, or "" when it reads
    };
    // Every document places the secret before or at the point of failure, so the reader has
    // already seen it. The causes differ: a second key element, a broken tag, a missing
    // PackageName, a date that is not a date, a missing keyIdRef and a byte that is not UTF-8.
    const std::vector<Doc> docs = {
        {"<C>" + key + "<EncryptionKey/></C>", &error_of<CMM>},
        {"<C>" + key + "<broken</C>", &error_of<CMM>},
        {"<G>" + key + "</G>", &error_of<GPM>},
        {"<S>" + key + "<Validity><StartDate>" + secret + "</StartDate></Validity></S>", &error_of<SPM>},
        {"<E><Subscribers><PublicKey>" + secret + "</PublicKey><Subscriber subscriberId='s'>" + pkg + "</Subscriber></Subscribers></E>",
         &error_of<EMM>},
        {"<N><EncryptedContentSession sessionId='s'><Package><CipherText>" + secret + "\xff</CipherText></Package>"
         "</EncryptedContentSession></N>",
         &error_of<CEM>},
        {"<N><EncryptedContentSession sessionId='s'>" + pkg + "</EncryptedContentSession></N>", &error_of<CEM>},
    };
    for (const auto& d : docs) {
        // A new capture for each document, made before the parse, so that the count below covers
        // this one failure alone.
        common::log::Capture cap;
        auto message = d.error(d.text);
        // Without this check a document that parses would give an empty message, and the searches
        // for the secret would pass without proving anything.
        ASSERT_FALSE(message.empty()) << d.text;
        // Looks for the first 12 characters, not the whole secret, so a message that shows a
        // shortened piece of the input is caught too.
        EXPECT_EQ(message.find(secret.substr(0, 12)), std::string::npos) << message;
        auto records = cap.records();
        // One failure gives exactly one log record; a second layer that logged the same error
        // again would break this.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, common::log::Level::Error);
        EXPECT_TRUE(records[0].target.starts_with("signalling::dvbnip::encryption::")) << records[0].target;
        EXPECT_EQ(records[0].message.find(secret.substr(0, 12)), std::string::npos) << records[0].message;
        // Shows that the log line carries the same frame as the error, so the absence of the
        // secret is not due to an empty or unrelated record.
        EXPECT_NE(records[0].message.find("bytes not shown"), std::string::npos) << records[0].message;
    }
}

TEST(EncryptionFrame, RootAttributesAndLayout) {
    // schemaVersion is matched by its local name, so the bare, x: and ext: spellings fill one
    // field, and two of them together are a duplicate. The value is an unsigned 32-bit number:
    // 4294967295 is kept and 4294967296 fails. "+7" is accepted and written as "7", but " 7"
    // fails, as attribute values are not trimmed.
    run<GPM>({
        // Any root name; prefixed children; content after the root's end, even malformed, unread.
        {"<Other><x:PackageName>p</x:PackageName>" + kKey + "</Other><<<not xml",
         "<GroupPackageManifest" + kNs + kV0 + ">" + kKey + "<PackageName>p</PackageName></GroupPackageManifest>"},
        {wrap("G", kKey + "<PackageName/>", " schemaVersion='3'"),
         "<GroupPackageManifest" + kNs + R"( ext:schemaVersion="3">)" + kKey + "<PackageName/></GroupPackageManifest>"},
        {wrap("G", kKey + "<PackageName/>", " x:schemaVersion='+7'"),
         "<GroupPackageManifest" + kNs + R"( ext:schemaVersion="7">)" + kKey + "<PackageName/></GroupPackageManifest>"},
        {wrap("G", kKey + "<PackageName/>", " ext:schemaVersion='4294967295'"),
         "<GroupPackageManifest" + kNs + R"( ext:schemaVersion="4294967295">)" + kKey + "<PackageName/></GroupPackageManifest>"},
        // Declarations kept as read; an empty default namespace stays empty; other declarations
        // and attributes are ignored.
        {wrap("G", kKey + "<PackageName>p</PackageName>", " xmlns='' xmlns:ext='e' xmlns:a='b' c='d'"),
         R"(<GroupPackageManifest xmlns="" xmlns:ext="e")" + kV0 + ">" + kKey + "<PackageName>p</PackageName></GroupPackageManifest>"},
        // The ext prefix is written, so an empty declaration of it is written with its namespace.
        {wrap("G", kKey + "<PackageName>p</PackageName>", " xmlns:ext=''"),
         "<GroupPackageManifest" + kNs + kV0 + ">" + kKey + "<PackageName>p</PackageName></GroupPackageManifest>"},
        {wrap("G", kKey + "<PackageName/>", " ext:schemaVersion='1' schemaVersion='1'"), "ERR:duplicate field `@ext:schemaVersion`"},
        {wrap("G", kKey + "<PackageName/>", " schemaVersion='-1'"), "ERR:invalid type: string \"-1\", expected u32"},
        {wrap("G", kKey + "<PackageName/>", " schemaVersion=''"), "ERR:invalid type: string \"\", expected u32"},
        {wrap("G", kKey + "<PackageName/>", " schemaVersion=' 7'"), "ERR:invalid type: string \" 7\", expected u32"},
        {wrap("G", kKey + "<PackageName/>", " schemaVersion='4294967296'"), "ERR:invalid type: string \"4294967296\", expected u32"},
        {"abc", "ERR:invalid type: string \"abc\", expected struct GroupPackageManifest"},
    });

    // Indentation: one line at 0; children at 2 spaces per level, the root's end at column 0.
    auto m = CMM::parse(wrap("C", "<EncryptionKey><KeyId> k1 </KeyId><Key>a&amp;b</Key></EncryptionKey>"));
    ASSERT_TRUE(m.ok());
    // Unlike an attribute number, element text loses its outer spaces: " k1 " becomes "k1".
    EXPECT_EQ(m->encryption_key.key_id, "k1");
    // The record holds the decoded text; the writer escapes it again, so callers work with plain
    // characters.
    EXPECT_EQ(m->encryption_key.key, "a&b");
    // At indent 0 there is no line break anywhere, not even after the declaration.
    EXPECT_EQ(*m->to_xml(0), kDecl + "<ContentMessageManifest" + kNs + kV0 +
                                 "><EncryptionKey><KeyId>k1</KeyId><Key>a&amp;b</Key></EncryptionKey></ContentMessageManifest>");
    // Indentation goes only between elements. KeyId and Key keep their text on one line, since
    // added breaks would become part of the value's text. The root follows the declaration on the
    // same line, and there is no final line break.
    EXPECT_EQ(*m->to_xml(2), kDecl + "<ContentMessageManifest" + kNs + kV0 +
                                 ">\n"
                                 "  <EncryptionKey>\n"
                                 "    <KeyId>k1</KeyId>\n"
                                 "    <Key>a&amp;b</Key>\n"
                                 "  </EncryptionKey>\n"
                                 "</ContentMessageManifest>");
}

TEST(EncryptionFrame, SharedRecords) {
    // Supplies a valid session around each package, so the only possible failure lies in the
    // package fields.
    auto session = [](const std::string& pkg) {
        return wrap("N", "<EncryptedContentSession sessionId='s'>" + pkg + "</EncryptedContentSession>");
    };
    // Duplicates are found while reading and missing fields only at the end, in field order. So
    // the package with two Nonce elements reports the duplicate although CipherText is also
    // absent, and the one without Algorithm and Nonce reports Algorithm. Names are case-sensitive:
    // KeyIdRef is skipped as unknown and keyIdRef is then missing. An empty <Nonce/> counts as
    // present.
    run<CEM>({
        {session("<Package><CipherText>c</CipherText><keyIdRef>k</keyIdRef></Package>"), "ERR:missing field `Algorithm`"},
        {session("<Package><Algorithm>a</Algorithm><CipherText>c</CipherText><Nonce>n</Nonce><KeyIdRef>k</KeyIdRef></Package>"),
         "ERR:missing field `keyIdRef`"},
        {session("<Package><Algorithm>a</Algorithm><Nonce>n</Nonce><Nonce>n</Nonce></Package>"), "ERR:duplicate field `Nonce`"},
        {session("<Package><Algorithm>a</Algorithm><CipherText>c</CipherText><Nonce>n</Nonce></Package>"),
         "ERR:missing field `keyIdRef`"},
        // Any algorithm text is kept; field order on writing is the table's.
        {session("<Package><keyIdRef>k</keyIdRef><Nonce/><CipherText> &lt;c&gt; </CipherText><Algorithm>rot13</Algorithm>"
                 "<Extra>x</Extra></Package>"),
         "<NIPContentEncryptedManifest" + kNs + kNip + kV0 +
             R"(><EncryptedContentSession sessionId="s"><Package><Algorithm>rot13</Algorithm><CipherText>&lt;c&gt;</CipherText>)"
             "<Nonce/><keyIdRef>k</keyIdRef></Package></EncryptedContentSession></NIPContentEncryptedManifest>"},
    });
    // A text field takes nothing but text, so a child element inside Key fails instead of being
    // skipped like an unknown element in a record. An entity that is not known fails as well and
    // is not kept literally.
    run<CMM>({
        {wrap("C", "<EncryptionKey><Key>k</Key></EncryptionKey>"), "ERR:missing field `KeyId`"},
        {wrap("C", "<EncryptionKey><KeyId>i</KeyId><Key>k<b/></Key></EncryptionKey>"), "ERR:unexpected `Event::Start(\"b\")`"},
        {wrap("C", "<EncryptionKey><KeyId>i</KeyId><Key>&nope;</Key></EncryptionKey>"),
         "ERR:unrecognized entity `&nope;`"},
    });
}

TEST(EncryptionFrame, AlgorithmNames) {
    // Turns each listed algorithm into its text and back, so the two functions must agree on every
    // spelling. Packages do not depend on this list: the shared record test reads and writes
    // "rot13" unchanged.
    for (auto a : {EncryptionAlgorithm::AESGCM256, EncryptionAlgorithm::AESGCM128, EncryptionAlgorithm::ChaCha20Poly1305,
                   EncryptionAlgorithm::XChaCha20Poly1305, EncryptionAlgorithm::X25519ChaCha20Poly1305}) {
        auto back = encryption_algorithm_from_str(encryption_algorithm_text(a));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, a);
    }
    // The accepted spelling has a lower-case c in "Chacha20"; the form with a capital C is among
    // the rejected ones below.
    EXPECT_EQ(*encryption_algorithm_from_str("X25519-Chacha20-Poly1305"), EncryptionAlgorithm::X25519ChaCha20Poly1305);
    EXPECT_EQ(encryption_algorithm_text(EncryptionAlgorithm::AESGCM128), "AES-GCM-128");
    // Matching is exact: other letter case or missing hyphens make a name unknown.
    for (const char* bad : {"X25519-ChaCha20-Poly1305", "aes-gcm-256", "AESGCM256", ""}) {
        common::log::Capture cap;
        auto r = encryption_algorithm_from_str(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, common::IoErrorKind::Other);
        EXPECT_EQ(r.error().message, std::string("Invalid SessionType ") + bad);
        // The rejected text appears in both the error value and the log, in contrast to the
        // manifest parser's frame.
        EXPECT_TRUE(cap.contains(common::log::Level::Error, std::string("Invalid SessionType ") + bad));
    }
}

// ---------------------------------------------------------------------------------------------
// Encryption management manifest.

TEST(EncryptionManagementManifest, Cases) {
    // Left without its closing ">" so that each case can add the version and then either "/>" or
    // ">" with content.
    const std::string root = "<NIPEncryptionManagementManifest" + kNs;
    const std::string end = "</NIPEncryptionManagementManifest>";
    // Differs from subs_out only in the quotes around subscriberId: both kinds are read, and the
    // writer uses double quotes.
    const std::string subs = "<Subscribers><PublicKey>pk</PublicKey><Subscriber subscriberId='s1'>" + kPkg + "</Subscriber></Subscribers>";
    const std::string subs_out = R"(<Subscribers><PublicKey>pk</PublicKey><Subscriber subscriberId="s1">)" + kPkg + "</Subscriber></Subscribers>";
    // Both lists are optional, so an empty root is valid. List items gather only under the same
    // spelled name: a later <Groups/> joins the first one across the subscribers between them,
    // while <ext:Groups> names the same field in another way and is a duplicate. groupId must be
    // an attribute; a child element of that name does not count.
    run<EMM>({
        {"<E/>", root + kV0 + "/>"},
        {wrap("E", "", " x:schemaVersion='7'"), root + R"( ext:schemaVersion="7"/>)"},
        {wrap("E", "", " schemaVersion='7' ext:schemaVersion='7'"), "ERR:duplicate field `@ext:schemaVersion`"},
        // Lists gather across other children; groups are written before subscribers.
        {wrap("E", "<Groups><Group groupId='g1'>" + kPkg + kPkg + "</Group><Group groupId='g2'/></Groups>" + subs +
                       "<ext:Groups><Group x:groupId='g3'/></ext:Groups>"),
         "ERR:duplicate field `Groups`"},
        {wrap("E", "<Groups><Group groupId='g1'>" + kPkg + kPkg + "</Group><Group groupId='g2'/></Groups>" + subs + "<Groups/>"),
         root + kV0 + R"(><Groups><Group groupId="g1">)" + kPkg + kPkg + R"(</Group><Group groupId="g2"/></Groups><Groups/>)" +
             subs_out + end},
        {wrap("E", "<ext:Subscribers><x:PublicKey/><Subscriber subscriberId='s'><x:Package>" + kPkg.substr(9, kPkg.size() - 19) +
                       "</x:Package></Subscriber></ext:Subscribers>"),
         root + kV0 + R"(><Subscribers><PublicKey/><Subscriber subscriberId="s">)" + kPkg + "</Subscriber></Subscribers>" + end},
        {wrap("E", "<Groups><Group><groupId>g</groupId></Group></Groups>"), "ERR:missing field `@groupId`"},
        {wrap("E", "<Subscribers><PublicKey>p</PublicKey><Subscriber/></Subscribers>"), "ERR:missing field `@subscriberId`"},
        {wrap("E", "<Subscribers><Subscriber subscriberId='s'/></Subscribers>"), "ERR:missing field `PublicKey`"},
        {wrap("E", "<Subscribers><PublicKey>p</PublicKey><PublicKey>q</PublicKey></Subscribers>"), "ERR:duplicate field `PublicKey`"},
        {wrap("E", "<Groups><Group groupId='g' x:groupId='h'/></Groups>"), "ERR:duplicate field `@groupId`"},
        // Text among list items is an item of the first list started; before any list it is ignored.
        {wrap("E", "<Subscribers><PublicKey>p</PublicKey><Subscriber subscriberId='a'/>abc<Subscriber subscriberId='b'/></Subscribers>"),
         "ERR:invalid type: string \"abc\", expected struct Subscriber"},
        {wrap("E", "<Subscribers><PublicKey>p</PublicKey><Subscriber subscriberId='a'/>abc</Subscribers>"),
         "ERR:invalid type: string \"abc\", expected struct Subscriber"},
        {wrap("E", "abc<Subscribers>abc<PublicKey>p</PublicKey>abc<Subscriber subscriberId='a'/></Subscribers>"),
         root + kV0 + R"(><Subscribers><PublicKey>p</PublicKey><Subscriber subscriberId="a"/></Subscribers>)" + end},
        {wrap("E", "<Groups><Group groupId='g'>" + kPkg + "abc</Group></Groups>"),
         "ERR:invalid type: string \"abc\", expected struct EncryptedPackage"},
        {wrap("E", "<Groups><Group groupId='g'/>abc</Groups>"), "ERR:invalid type: string \"abc\", expected struct Group"},
        {wrap("E", "<Groups/>abc"), "ERR:invalid type: string \"abc\", expected struct Groups"},
        {"abc", "ERR:invalid type: string \"abc\", expected struct NIPEncryptionManagementManifest"},
    });

    // Built in memory: empty lists write nothing; an empty group list writes <Groups/>.
    EMM m;
    // Group takes its packages first and its id second. The quote in the id must come out as
    // &quot;, because the writer puts attributes in double quotes.
    m.groups = {Groups{}, Groups{{Group{{}, "a\"b"}}}};
    // PublicKey is a required field, so it is written as an empty element even when blank; the
    // empty subscriber list next to it leaves no trace.
    m.subscribers = {Subscribers{"", {}}};
    EXPECT_EQ(*m.to_xml(0), kDecl + root + kV0 + R"(><Groups/><Groups><Group groupId="a&quot;b"/></Groups><Subscribers><PublicKey/>)"
                                                 "</Subscribers>" + end);
}

// ---------------------------------------------------------------------------------------------
// Content encrypted manifest.

TEST(ContentEncryptedManifest, Cases) {
    const std::string root = "<NIPContentEncryptedManifest" + kNs + kNip;
    const std::string end = "</NIPContentEncryptedManifest>";
    // The default attribute gives a valid session; cases about the id pass their own text, or an
    // empty one to leave it out.
    auto ses = [](const std::string& inner, const std::string& attrs = " sessionId='s'") {
        return "<EncryptedContentSession" + attrs + ">" + inner + "</EncryptedContentSession>";
    };
    const std::string ses_head = R"(<EncryptedContentSession sessionId="s">)";
    // Tags are matched by local name but written with the nip2024 prefix, and before the packages
    // whatever the input order. A declared nip2024 namespace is kept, even "urn:other". Mixing
    // <nip2024:TagRef> with <TagRef> is a duplicate, while repeating one spelling builds a list.
    // An unknown element is skipped with its whole content, so the session without an id inside it
    // causes no failure.
    run<CEM>({
        {"<N/>", root + kV0 + "/>"},
        {wrap("N", ses("<TagRef>a</TagRef>" + kPkg + "<TagRef>b</TagRef>")),
         root + kV0 + ">" + ses_head + "<nip2024:TagRef>a</nip2024:TagRef><nip2024:TagRef>b</nip2024:TagRef>" + kPkg +
             "</EncryptedContentSession>" + end},
        {wrap("N", ses("<x:TagRef>a</x:TagRef><x:TagRef/>"), " xmlns:nip2024='urn:other'"),
         "<NIPContentEncryptedManifest" + kNs + R"( xmlns:nip2024="urn:other")" + kV0 + ">" + ses_head +
             "<nip2024:TagRef>a</nip2024:TagRef><nip2024:TagRef/></EncryptedContentSession>" + end},
        {wrap("N", ses("<nip2024:TagRef>a</nip2024:TagRef><TagRef>b</TagRef>")), "ERR:duplicate field `nip2024:TagRef`"},
        {wrap("N", ses(kPkg + "<TagRef>a</TagRef>", "")), "ERR:missing field `@sessionId`"},
        {wrap("N", ses("", " sessionId='a' x:sessionId='b'")), "ERR:duplicate field `@sessionId`"},
        // Two sessions around an unknown element, in document order.
        {wrap("N", ses("", " sessionId='1'") + "<Unknown><EncryptedContentSession/></Unknown>" + ses("", " sessionId='2'")),
         root + kV0 + R"(><EncryptedContentSession sessionId="1"/><EncryptedContentSession sessionId="2"/>)" + end},
        // Text after the first list started: a tag, or a failure when packages came first.
        {wrap("N", ses("x<TagRef>a</TagRef>" + kPkg + "b")),
         root + kV0 + ">" + ses_head + "<nip2024:TagRef>a</nip2024:TagRef><nip2024:TagRef>b</nip2024:TagRef>" + kPkg +
             "</EncryptedContentSession>" + end},
        {wrap("N", ses(kPkg + "<TagRef>a</TagRef>b")), "ERR:invalid type: string \"b\", expected struct EncryptedPackage"},
        {wrap("N", ses("") + "t"), "ERR:invalid type: string \"t\", expected struct EncryptedContentSession"},
        {wrap("N", ses("<Package><Algorithm>a</Algorithm><CipherText>c</CipherText><keyIdRef>k</keyIdRef></Package>")),
         "ERR:missing field `Nonce`"},
        {wrap("N", "", " xmlns='a' xmlns='b'"), "ERR:duplicated attribute `xmlns`"},
    });

    // A present but empty session list writes nothing and reads back absent.
    CEM m;
    m.encrypted_content_session = {};
    EXPECT_EQ(*m.to_xml(0), kDecl + root + kV0 + "/>");
    // The tag list holds one blank tag, which is still an item and gives <nip2024:TagRef/>; the
    // empty package list gives nothing.
    m.encrypted_content_session = {EncryptedContentSession{{""}, {}, "s"}};
    EXPECT_EQ(*m.to_xml(0), kDecl + root + kV0 + ">" + ses_head + "<nip2024:TagRef/></EncryptedContentSession>" + end);
}

// ---------------------------------------------------------------------------------------------
// Subscription package manifest.

TEST(SubscriptionPackageManifest, Cases) {
    const std::string root = "<SubscriptionPackageManifest" + kNs;
    const std::string end = "</SubscriptionPackageManifest>";
    auto validity = [](const std::string& start, const std::string& end_date) {
        return "<Validity><StartDate>" + start + "</StartDate><EndDate>" + end_date + "</EndDate></Validity>";
    };
    // The end lies a month before the start, and the document still reads: the order of the two
    // dates is not checked, so code using a validity period cannot rely on it.
    const std::string v = validity("2025-03-01T12:30:00+01:00", "2025-02-01T00:00:00.75Z");
    // Times are written in UTC with whole seconds: 12:30 at +01:00 becomes 11:30Z, and
    // 00:00:00.75Z is cut to 00:00:00Z.
    const std::string v_out = "<Validity><StartDate>2025-03-01T11:30:00Z</StartDate><EndDate>2025-02-01T00:00:00Z</EndDate></Validity>";
    // GroupIdRef and SessionIdRef are optional and written first; the other three are required and
    // reported missing in the order EncryptionKey, Validity, BillingStatus. An attribute named
    // GroupIdRef does not fill the element field. Billing text is kept as read after trimming, so
    // "paused" passes, but dates are checked and one without a time fails.
    run<SPM>({
        {wrap("S", "<BillingStatus>Active</BillingStatus>" + v + kKey),
         root + kV0 + ">" + kKey + v_out + "<BillingStatus>Active</BillingStatus>" + end},
        {wrap("S", kKey + v + "<x:BillingStatus> paused </x:BillingStatus><SessionIdRef>s</SessionIdRef><GroupIdRef/>",
              " ext:schemaVersion='3' GroupIdRef='attr'"),
         root + R"( ext:schemaVersion="3"><GroupIdRef/><SessionIdRef>s</SessionIdRef>)" + kKey + v_out +
             "<BillingStatus>paused</BillingStatus>" + end},
        {wrap("S", kKey + v + "<BillingStatus/>", " schemaVersion='3'"),
         root + R"( ext:schemaVersion="3">)" + kKey + v_out + "<BillingStatus/>" + end},
        {wrap("S", kKey), "ERR:missing field `Validity`"},
        {wrap("S", "<Other/>"), "ERR:missing field `EncryptionKey`"},
        {wrap("S", kKey + v), "ERR:missing field `BillingStatus`"},
        {wrap("S", kKey + v + v + "<BillingStatus/>"), "ERR:duplicate field `Validity`"},
        {wrap("S", kKey + "<Validity><StartDate>2025-03-01T00:00:00Z</StartDate></Validity>"), "ERR:missing field `EndDate`"},
        {wrap("S", kKey + "<Validity/>"), "ERR:missing field `StartDate`"},
        {wrap("S", kKey + "<Validity><StartDate>2025-03-01T00:00:00Z</StartDate><StartDate>2025-03-01T00:00:00Z</StartDate></Validity>"),
         "ERR:duplicate field `StartDate`"},
        {wrap("S", kKey + validity("2025-03-01", "2025-03-01T00:00:00Z")), "ERR:Fail to parse date time in zulu format"},
        {wrap("S", kKey + v + "<BillingStatus/><GroupIdRef>a</GroupIdRef><x:GroupIdRef>b</x:GroupIdRef>"),
         "ERR:duplicate field `GroupIdRef`"},
        {wrap("S", kKey + v + "<BillingStatus/>", " schemaVersion='3' ext:schemaVersion='3'"), "ERR:duplicate field `@ext:schemaVersion`"},
        {"abc", "ERR:invalid type: string \"abc\", expected struct SubscriptionPackageManifest"},
    });
    // The names are checked apart from the reader, because the manifest cases show that it also
    // takes other status text.
    EXPECT_EQ(billing_status_text(BillingStatus::Active), "Active");
    EXPECT_EQ(billing_status_text(BillingStatus::Terminated), "Terminated");
}

// ---------------------------------------------------------------------------------------------
// Group package and content message manifests.

TEST(GroupPackageManifest, Cases) {
    const std::string root = "<GroupPackageManifest" + kNs;
    const std::string end = "</GroupPackageManifest>";
    // The second case gives the fields in the order key, name, session, group and gets them back
    // as group, session, key, name. None of these fields is a list, so a second GroupIdRef or
    // PackageName fails, and the repeated GroupIdRef is reported before the absent key.
    run<GPM>({
        {wrap("G", "<PackageName>p</PackageName>" + kKey), root + kV0 + ">" + kKey + "<PackageName>p</PackageName>" + end},
        {wrap("G", kKey + "<PackageName>p</PackageName><SessionIdRef/><x:GroupIdRef>g</x:GroupIdRef>"),
         root + kV0 + "><GroupIdRef>g</GroupIdRef><SessionIdRef/>" + kKey + "<PackageName>p</PackageName>" + end},
        {wrap("G", "<Other/>"), "ERR:missing field `EncryptionKey`"},
        {wrap("G", kKey), "ERR:missing field `PackageName`"},
        {wrap("G", "<EncryptionKey><KeyId>k</KeyId></EncryptionKey><PackageName/>"), "ERR:missing field `Key`"},
        {wrap("G", "<GroupIdRef>a</GroupIdRef><GroupIdRef>b</GroupIdRef>"), "ERR:duplicate field `GroupIdRef`"},
        {wrap("G", kKey + "<PackageName/><PackageName/>"), "ERR:duplicate field `PackageName`"},
    });
}

TEST(ContentMessageManifest, Cases) {
    const std::string root = "<ContentMessageManifest" + kNs;
    const std::string end = "</ContentMessageManifest>";
    // The ext prefix on the input element is dropped on writing. An empty Key satisfies the
    // required field, so a caller that needs real key text must check for it. The key is a single
    // field, and a second one fails even when it is identical.
    run<CMM>({
        {wrap("C", "<ext:EncryptionKey><KeyId>k1</KeyId><Key/></ext:EncryptionKey>"),
         root + kV0 + "><EncryptionKey><KeyId>k1</KeyId><Key/></EncryptionKey>" + end},
        {wrap("C", "<Other/>"), "ERR:missing field `EncryptionKey`"},
        {wrap("C", kKey + kKey), "ERR:duplicate field `EncryptionKey`"},
    });
}

// ---------------------------------------------------------------------------------------------
// read -> to_xml -> read, for a filled example of each manifest.

TEST(EncryptionManifests, RoundTrip) {
    // The same text as kNs, but used here as input, so the round trips cover declarations that
    // were read and not filled in by the writer.
    const std::string ns = R"( xmlns="urn:dvb:metadata:nativeip:encryption:2025" xmlns:ext="urn:dvb:metadata:Extensibility:2024")";
    // Holds characters that need escaping and some that do not: "&" and "<" must survive two
    // passes of decoding and encoding, while "+", "/" and "=" pass as they are.
    const std::string pkg2 = "<Package><Algorithm>X25519-Chacha20-Poly1305</Algorithm><CipherText>q+/=&amp;&lt;</CipherText>"
                             "<Nonce>AAEC</Nonce><keyIdRef>k2</keyIdRef></Package>";
    // Covers repeated and empty lists together: a group without packages, an empty Groups, a
    // subscriber id containing a quote and a second Subscribers with a blank key.
    expect_round_trip<EMM>(wrap("NIPEncryptionManagementManifest",
                                "<Groups><Group groupId='g1'>" + kPkg + pkg2 + "</Group><Group groupId='g2'/></Groups><Groups/>"
                                "<Subscribers><PublicKey>MCowBQYDK2VuAyEA</PublicKey><Subscriber subscriberId='s1'>" + kPkg +
                                    "</Subscriber><Subscriber subscriberId='s&quot;2'/></Subscribers>"
                                    "<Subscribers><PublicKey/></Subscribers>",
                                ns + " ext:schemaVersion='2'"));
    // An empty tag between a filled one and the packages must stay a separate item, and the
    // session without content must keep its id.
    expect_round_trip<CEM>(wrap("NIPContentEncryptedManifest",
                                "<EncryptedContentSession sessionId='a'><nip2024:TagRef>t1</nip2024:TagRef><nip2024:TagRef/>" + kPkg +
                                    pkg2 + "</EncryptedContentSession><EncryptedContentSession sessionId='b'/>",
                                ns + " xmlns:nip2024='urn:dvb:metadata:nativeip:2024' ext:schemaVersion='1'"));
    // Both optional references are present, and the dates are already in the written UTC form.
    expect_round_trip<SPM>(wrap("SubscriptionPackageManifest",
                                "<GroupIdRef>g1</GroupIdRef><SessionIdRef>s1</SessionIdRef>" + kKey +
                                    "<Validity><StartDate>2025-03-01T11:30:00Z</StartDate><EndDate>2026-03-01T00:00:00Z</EndDate>"
                                    "</Validity><BillingStatus>Suspended</BillingStatus>",
                                ns + " ext:schemaVersion='4'"));
    expect_round_trip<GPM>(wrap("GroupPackageManifest",
                                "<GroupIdRef>g1</GroupIdRef><SessionIdRef/>" + kKey + "<PackageName>gold &amp; more</PackageName>",
                                ns + " ext:schemaVersion='5'"));
    expect_round_trip<CMM>(wrap("ContentMessageManifest", kKey, ns + " ext:schemaVersion='6'"));

    // Documents read without declarations are written with them, the nip2024 prefix included.
    auto bare = CEM::parse(wrap("N", "<EncryptedContentSession sessionId='a'><TagRef>t</TagRef></EncryptedContentSession>"));
    // Needed before the dereference below, since only a successful result holds a manifest to
    // write.
    ASSERT_TRUE(bare.ok());
    expect_prefixes_declared(*bare->to_xml(0));
    // Built without parsing, so the blank namespaces come straight from the fields. The tag and
    // the version attribute use both prefixes, and XML namespaces do not allow a prefix bound to
    // an empty name, so the writer has to supply real declarations.
    CEM built;
    built.xmlns_ext = "";
    built.xmlns_nip2024 = "";
    built.encrypted_content_session = {EncryptedContentSession{{"t"}, {}, "a"}};
    expect_prefixes_declared(*built.to_xml(2));
}

}  // namespace
