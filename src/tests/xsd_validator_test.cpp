// The schema validator on libxml2: schema loading failures, recovery parsing, report
// conversion, remote imports kept off the network, internal failures, concurrent calls.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include "src/xsd/xmlvalidator.hpp"

namespace skerrow::xsd {
namespace {

namespace fs = std::filesystem;

}  // namespace

void PrintTo(const XMLError& e, std::ostream* os) {
    *os << "{" << e.line.value_or(0) << ":" << e.column.value_or(0) << " " << e.level.value_or("-") << " \""
        << e.message << "\"}";
}

namespace {

const std::string kSharedDir = SKERROW_SHARED_DIR;
const std::string kDash = kSharedDir + "/xsd/DASH-MPD/DASH-MPD.xsd";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

XMLError err(std::string message, std::optional<std::int32_t> line, std::optional<std::int32_t> column,
             std::optional<std::string> level) {
    return XMLError{std::move(message), line, column, std::move(level)};
}

std::string describe(const XsdOutcome& o) {
    if (o.valid()) return "valid";
    std::string s;
    for (const auto& e : *o.errors) {
        s += std::to_string(e.line.value_or(0)) + ":" + std::to_string(e.column.value_or(0)) + " " +
             e.level.value_or("-") + " " + e.message + "|";
    }
    return s;
}

constexpr const char* kSmallSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="a">
    <xs:complexType>
      <xs:sequence><xs:element name="b" type="xs:int" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// A listening socket that counts the connections it was offered.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    unsigned port() const { return port_; }
    bool contacted() const {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

class XsdValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("skerrow-xsd-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        spit(dir_ / "small.xsd", kSmallSchema);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(XsdValidatorTest, ValidDocuments) {
    EXPECT_TRUE(validate_xml_xsd("<a><b>1</b><b>2</b></a>", path("small.xsd")).valid());
    EXPECT_TRUE(validate_xml_xsd(slurp(kSharedDir + "/samples/dash/example_G1.mpd"), kDash).valid());
}

TEST_F(XsdValidatorTest, ValidationReportsKeepLineAndOrder) {
    const XsdOutcome o = validate_xml_xsd("<a>\n  <b>x</b>\n  <c/>\n</a>", path("small.xsd"));
    ASSERT_FALSE(o.valid());
    EXPECT_EQ(*o.errors,
              (std::vector<XMLError>{
                  err("Element 'b': 'x' is not a valid value of the atomic type 'xs:int'.\n", 2, 3, "error"),
                  err("Element 'c': This element is not expected. Expected is ( b ).\n", 3, 3, "error"),
              }))
        << describe(o);

    // A real DVB-I service list with one misplaced element.
    const XsdOutcome sl = validate_xml_xsd(slurp(kSharedDir + "/samples/dvbi/example_2024_f364bb1.xml"),
                                           kSharedDir + "/xsd/DVBI-A177r6/dvbi_v6.0.xsd");
    ASSERT_FALSE(sl.valid());
    ASSERT_EQ(sl.errors->size(), 1u) << describe(sl);
    EXPECT_EQ(sl.errors->front(),
              err("Element '{urn:dvb:metadata:servicediscovery:2024}CMCD': This element is not expected. Expected is "
                  "one of ( {urn:dvb:metadata:servicediscovery:2024}MinimumBitRate, "
                  "{urn:dvb:metadata:servicediscovery:2024}Extension ).\n",
                  76, 59, "error"));  // the tag's end: it spreads over lines and ends on line 76
}

// A document on one line, as received service lists often are: each report says where on it.
TEST_F(XsdValidatorTest, ColumnsOfTheElementsReported) {
    struct Case {
        const char* xml;
        std::vector<std::pair<int, int>> at;  // line and column of each report
    };
    const Case cases[] = {
        {"<a><b>1</b><b>x</b><c/></a>", {{1, 12}, {1, 20}}},
        {"<?xml version=\"1.0\"?><a><b>x</b></a>", {{1, 25}}},
        // An attribute's report points at its element; characters, not bytes, are counted.
        {"<a x=\"\xC3\xA9\"><b>1</b><b>y</b></a>", {{1, 1}, {1, 18}}},
        // A start tag over two lines: its end, on the line libxml2 gives it.
        {"<a><b\n   >x</b></a>", {{2, 4}}},
    };
    for (const Case& c : cases) {
        const XsdOutcome o = validate_xml_xsd(c.xml, path("small.xsd"));
        ASSERT_FALSE(o.valid()) << c.xml;
        std::vector<std::pair<int, int>> at;
        for (const XMLError& e : *o.errors) at.emplace_back(e.line.value_or(0), e.column.value_or(0));
        EXPECT_EQ(at, c.at) << c.xml << " " << describe(o);
    }
}

// A document that is not well-formed is never valid, even when the tree that the parser
// recovers satisfies the schema: the parser's errors come first, with line and column.
TEST_F(XsdValidatorTest, NotWellFormedDocumentsAreInvalid) {
    struct Case {
        const char* name;
        std::string xml;
        const char* first;  // the parser's first report
        std::int32_t line;
        std::size_t schema_reports;  // on the recovered tree, after the parser's
    } cases[] = {
        {"unclosed element", "<a><b>1</b>", "Premature end of data in tag a line 1\n", 1, 0},
        {"stray < in a text", "<a>\n<b>1</b><b>1 < 2</b></a>", "StartTag: invalid element name\n", 2, 1},
        {"element after the root", "<a><b>1</b></a>\n<b>2</b>", "Extra content at the end of the document\n", 2, 0},
        {"wrong end tag and a schema fault", "<a><c/></b>", "Opening and ending tag mismatch: a line 1 and b\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XsdOutcome o = validate_xml_xsd(c.xml, path("small.xsd"));
        ASSERT_FALSE(o.valid());
        ASSERT_FALSE(o.errors->empty());
        const XMLError& first = o.errors->front();
        EXPECT_EQ(first.message, c.first) << describe(o);
        EXPECT_EQ(first.line, c.line) << describe(o);
        EXPECT_TRUE(first.column.has_value()) << describe(o);
        EXPECT_EQ(first.level, "fatal") << describe(o);
        const auto schema = std::count_if(o.errors->begin(), o.errors->end(),
                                          [](const XMLError& e) { return e.message.rfind("Element '", 0) == 0; });
        EXPECT_EQ(static_cast<std::size_t>(schema), c.schema_reports) << describe(o);
        EXPECT_EQ(o.errors->back().message.rfind("Element '", 0) == 0, c.schema_reports > 0) << describe(o);
    }
}

TEST_F(XsdValidatorTest, DocumentsLibxml2CannotRead) {
    // The empty text: what xmllint says of an empty file.
    const XsdOutcome empty = validate_xml_xsd("", path("small.xsd"));
    EXPECT_EQ(empty.errors, (std::vector<XMLError>{err("Document is empty\n", 1, 1, "fatal")})) << describe(empty);
    for (auto [text, line] : {std::pair<const char*, std::int32_t>{"   \n ", 2}, {"<!-- only a comment -->", 1}}) {
        const XsdOutcome o = validate_xml_xsd(text, path("small.xsd"));
        ASSERT_FALSE(o.valid());
        ASSERT_EQ(o.errors->size(), 2u) << describe(o);
        EXPECT_EQ(o.errors->front().message, "Start tag expected, '<' not found\n");
        EXPECT_EQ(o.errors->front().line, line);
        // libxml2 gives the schema's report the line -1, which is passed on (only 0 means no line).
        EXPECT_EQ(o.errors->back(), err("The document has no document element.\n", -1, std::nullopt, "error"))
            << describe(o);
    }
}

TEST_F(XsdValidatorTest, SchemaThatCannotBeLoaded) {
    // A missing file: libxml2's load reports; the document is not looked at (even an empty one).
    const std::string missing = path("nowhere/none.xsd");
    for (const char* doc : {"", "<a/>"}) {
        const XsdOutcome o = validate_xml_xsd(doc, missing);
        EXPECT_EQ(o.errors,
                  (std::vector<XMLError>{
                      err("failed to load external entity \"" + missing + "\"\n", std::nullopt, std::nullopt, "warn"),
                      err("Failed to locate the main schema resource at '" + missing + "'.\n", std::nullopt,
                          std::nullopt, "error"),
                  }))
            << describe(o);
    }
    // Not well-formed: the parser's report points into the schema file, with line and column.
    spit(dir_ / "broken.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n  <xs:element");
    const XsdOutcome broken = validate_xml_xsd("", path("broken.xsd"));
    ASSERT_FALSE(broken.valid());
    ASSERT_FALSE(broken.errors->empty());
    EXPECT_EQ(broken.errors->front().line, 2) << describe(broken);
    EXPECT_TRUE(broken.errors->front().column.has_value()) << describe(broken);
    EXPECT_EQ(broken.errors->front().level, "fatal") << describe(broken);
    // Well-formed but not a schema.
    spit(dir_ / "notschema.xsd", "<root/>");
    const XsdOutcome nots = validate_xml_xsd("", path("notschema.xsd"));
    ASSERT_FALSE(nots.valid());
    ASSERT_FALSE(nots.errors->empty());
    EXPECT_EQ(nots.errors->front(), err("The XML document '" + path("notschema.xsd") + "' is not a schema document.\n",
                                        std::nullopt, std::nullopt, "error"))
        << describe(nots);
}

TEST_F(XsdValidatorTest, RemoteImportsStayLocal) {
    Listener server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/schemas/xlink.xsd";
    const std::string shared_set = kSharedDir + "/xsd/DASH-MPD";
    std::string main = slurp(kDash);
    const std::string local_ref = "schemaLocation=\"xlink.xsd\"";
    ASSERT_NE(main.find(local_ref), std::string::npos);
    main.replace(main.find(local_ref), local_ref.size(), "schemaLocation=\"" + url + "\"");
    fs::create_directories(dir_ / "DASH-MPD");
    spit(dir_ / "DASH-MPD/DASH-MPD.xsd", main);
    fs::copy_file(shared_set + "/xml.xsd", dir_ / "DASH-MPD/xml.xsd");
    const std::string mpd = slurp(kSharedDir + "/samples/dash/example_G1.mpd");

    // Without a local copy: refused, and the schema does not compile.
    const XsdOutcome refused = validate_xml_xsd(mpd, path("DASH-MPD/DASH-MPD.xsd"));
    ASSERT_FALSE(refused.valid());
    ASSERT_FALSE(refused.errors->empty());
    EXPECT_EQ(refused.errors->front(),
              err("Refused to load \"" + url + "\" from the network: no local copy \"xlink.xsd\" in the schema "
                  "directory \"" + path("DASH-MPD") + "\"\n",
                  std::nullopt, std::nullopt, "error"))
        << describe(refused);

    // With the file of the same name in the set's directory: served from there.
    fs::copy_file(shared_set + "/xlink.xsd", dir_ / "DASH-MPD/xlink.xsd");
    EXPECT_TRUE(validate_xml_xsd(mpd, path("DASH-MPD/DASH-MPD.xsd")).valid());
    EXPECT_FALSE(server.contacted());
    // So the published schema works unedited, with its W3C location.
    main.replace(main.find(url), url.size(), "http://www.w3.org/XML/2008/06/xlink.xsd");
    spit(dir_ / "DASH-MPD/DASH-MPD.xsd", main);
    EXPECT_TRUE(validate_xml_xsd(mpd, path("DASH-MPD/DASH-MPD.xsd")).valid());

    // Other schemes are refused the same way, whatever the file name.
    spit(dir_ / "remote.xsd", R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="https://example.invalid/x/other.xsd"/>
</xs:schema>)");
    const XsdOutcome https = validate_xml_xsd("<a/>", path("remote.xsd"));
    ASSERT_FALSE(https.valid());
    EXPECT_EQ(https.errors->front().message,
              "Refused to load \"https://example.invalid/x/other.xsd\" from the network: no local copy "
              "\"other.xsd\" in the schema directory \"" + dir_.string() + "\"\n")
        << describe(https);
}

TEST_F(XsdValidatorTest, PostedDocumentLoadsNothingExternal) {
    spit(dir_ / "secret.txt", "SECRET");
    // An external entity is not substituted: the tree keeps an entity reference, which the schema
    // validator cannot process; that internal failure is an error, not a success.
    const std::string ent = "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + path("secret.txt") + "\">]><a>&x;</a>";
    const XsdOutcome o = validate_xml_xsd(ent, path("small.xsd"));
    ASSERT_FALSE(o.valid());
    EXPECT_EQ(o.errors->back(), err(std::string(kInternalError), std::nullopt, std::nullopt, std::nullopt));
    for (const auto& e : *o.errors) EXPECT_EQ(e.message.find("SECRET"), std::string::npos);
    // Neither an external DTD nor an external entity on the network is fetched.
    Listener server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    validate_xml_xsd("<!DOCTYPE a SYSTEM \"" + base + "/a.dtd\"><a/>", path("small.xsd"));
    validate_xml_xsd("<!DOCTYPE a [<!ENTITY x SYSTEM \"" + base + "/x.xml\">]><a>&x;</a>", path("small.xsd"));
    EXPECT_FALSE(server.contacted());
}

TEST_F(XsdValidatorTest, InternalEntityReferenceIsAnError) {
    const XsdOutcome o = validate_xml_xsd("<!DOCTYPE a [<!ENTITY e '1'>]>\n<a><b>&e;</b></a>", path("small.xsd"));
    ASSERT_FALSE(o.valid());
    ASSERT_GE(o.errors->size(), 2u) << describe(o);
    EXPECT_NE(o.errors->front().message.find("entity reference"), std::string::npos) << describe(o);
    EXPECT_EQ(o.errors->back(), err(std::string(kInternalError), std::nullopt, std::nullopt, std::nullopt));
}

void record_error(void* ctx, xmlErrorPtr) { ++*static_cast<int*>(ctx); }

TEST_F(XsdValidatorTest, ThreadErrorHandlersAreRestored) {
    int outside = 0;
    xmlSetStructuredErrorFunc(&outside, record_error);
    validate_xml_xsd("<a><c/></a>", path("missing.xsd"));
    EXPECT_EQ(xmlStructuredError, &record_error);
    EXPECT_EQ(xmlStructuredErrorContext, &outside);
    EXPECT_EQ(outside, 0);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST_F(XsdValidatorTest, ConcurrentCallsKeepTheirOwnReports) {
    const std::string sl = slurp(kSharedDir + "/samples/dvbi/example_2024_f364bb1.xml");
    const std::string r6 = kSharedDir + "/xsd/DVBI-A177r6/dvbi_v6.0.xsd";
    const std::string missing = path("missing.xsd");
    const std::string expected_sl = describe(validate_xml_xsd(sl, r6));
    const std::string expected_missing = describe(validate_xml_xsd("<a/>", missing));
    const std::string expected_small = describe(validate_xml_xsd("<a><c/></a>", path("small.xsd")));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                switch ((t + i) % 3) {
                    case 0: mismatches += describe(validate_xml_xsd(sl, r6)) != expected_sl; break;
                    case 1: mismatches += describe(validate_xml_xsd("<a/>", missing)) != expected_missing; break;
                    default:
                        mismatches += describe(validate_xml_xsd("<a><c/></a>", path("small.xsd"))) != expected_small;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace skerrow::xsd
