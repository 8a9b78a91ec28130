// The /api/xsd routes through the real server on loopback, against the schema sets of the
// shared folder (those present and those missing), and their OpenAPI operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/src/json_writer.hpp"
#include "common/src/utf8.hpp"
#include "src/core/webapp.hpp"
#include "src/http/openapi.hpp"
#include "src/tests/http_testclient.hpp"
#include "src/xsd/api.hpp"

namespace skerrow::xsd {
namespace {

namespace json = boost::json;
using testing::Reply;

const std::string kShared = SKERROW_SHARED_DIR;
const std::string kXsdDir = kShared + "/xsd";

std::string sample(const std::string& rel) {
    std::ifstream f(kShared + "/samples/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string body_of(const std::string& xml) { return "{\"xml\":" + common::json_string(xml) + "}"; }

std::shared_ptr<const http::Router> router_for(const std::string& xsd_dir) {
    auto r = std::make_shared<http::Router>();
    r->api().mount(service(ServiceOptions{xsd_dir}));
    return r;
}

class XsdApiTest : public ::testing::Test {
protected:
    // The pool lets go of the server's executors before the server goes.
    ~XsdApiTest() override { EXPECT_TRUE(wait_validations_idle(std::chrono::seconds(10))); }
    testing::TestServer server{router_for(kXsdDir)};
    Reply post(const std::string& name, const std::string& body) {
        return testing::post_json(server.port(), "/api/xsd/" + name, body);
    }
    json::value validate(const std::string& name, const std::string& xml) {
        Reply r = post(name, body_of(xml));
        EXPECT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        return json::parse(r.body);
    }
};

// Every route whose schema set is in the shared folder: a valid and an invalid document.
struct RouteCase {
    const char* route;
    std::function<std::string()> valid;
    std::function<std::string()> invalid;
    std::size_t errors;     // reports for the invalid document
    std::int64_t line;      // of the first report
    const char* message;    // of the first report
};

// No public A177r7 document validates, nor any 2023 TV-Anytime document: those valid cases are
// public samples moved to the newer (older) namespaces.
std::string r7_service_list() {
    std::string s = replace_all(sample("dvbi/example_2025_8fdd279.xml"), "servicediscovery-types:2023",
                                "servicediscovery-types:2025");
    const std::size_t cmcd = s.find("<CMCD version");  // the element of an earlier draft
    s.erase(cmcd, s.find("/>", cmcd) + 2 - cmcd);
    return s;
}
std::string r7_entry_points() {
    return replace_all(replace_all(sample("dvbi/slepr-master_2024_bd6fcae.xml"), "servicelistdiscovery:2024",
                                   "servicelistdiscovery:2025"),
                       "servicediscovery-types:2023", "servicediscovery-types:2025");
}
std::string r5_tva() {
    return replace_all(sample("tva/nownext_2024_b3c0b15.xml"), "urn:tva:metadata:2024", "urn:tva:metadata:2023");
}
std::string bad_mpd() { return replace_all(sample("dash/example_G1.mpd"), "type=\"static\"", "type=\"bogus\""); }
auto file(const char* rel) {
    return [rel] { return sample(rel); };
}

const RouteCase kCases[] = {
    {"validate_slep_dvbi_a177r6", file("nip/test-197/test-197.slep.xml"), file("dvbi/slepr-master_2023_fa8f11a.xml"), 1,
     2,
     "Element '{urn:dvb:metadata:servicelistdiscovery:2023}ServiceListEntryPoints': No matching global declaration "
     "available for the validation root.\n"},
    {"validate_sl_dvbi_a177r6", file("nip/test-197/test-197.out.4.xml"), file("dvbi/example_2024_f364bb1.xml"), 1, 76,
     "Element '{urn:dvb:metadata:servicediscovery:2024}CMCD': This element is not expected. Expected is one of ( "
     "{urn:dvb:metadata:servicediscovery:2024}MinimumBitRate, {urn:dvb:metadata:servicediscovery:2024}Extension ).\n"},
    {"validate_tvamain_dvbi_a177r6", file("tva/nownext_2024_b3c0b15.xml"),
     file("tva/extended_program_information_2024_b3c0b15.xml"), 1, 61,
     "Element '{urn:tva:metadata:2024}ScheduleEvent': This element is not expected. Expected is one of ( "
     "{urn:tva:metadata:2024}Schedule, {urn:tva:metadata:2024}BroadcastEvent, {urn:tva:metadata:2024}OnDemandProgram, "
     "{urn:tva:metadata:2024}OnDemandService, {urn:tva:metadata:2024}PushDownloadProgram ).\n"},
    {"validate_slep_dvbi_a177r5", file("dvbi/slepr-master_2023_fa8f11a.xml"), file("dvbi/slepr-master_2024_bd6fcae.xml"),
     1, 2,
     "Element '{urn:dvb:metadata:servicelistdiscovery:2024}ServiceListEntryPoints': No matching global declaration "
     "available for the validation root.\n"},
    {"validate_sl_dvbi_a177r5", file("dvbi/example_2023_199e29b.xml"), file("nip/test-197/test-197.out.4.xml"), 1, 1,
     "Element '{urn:dvb:metadata:servicediscovery:2024}ServiceList': No matching global declaration available for the "
     "validation root.\n"},
    {"validate_tvamain_dvbi_a177r5", r5_tva, file("tva/nownext_2024_b3c0b15.xml"), 1, 4,
     "Element '{urn:tva:metadata:2024}TVAMain': No matching global declaration available for the validation root.\n"},
    {"validate_slep_dvbi_a177r7", r7_entry_points, file("nip/test-197/test-197.slep.xml"), 1, 2,
     "Element '{urn:dvb:metadata:servicelistdiscovery:2024}ServiceListEntryPoints': No matching global declaration "
     "available for the validation root.\n"},
    // The document valid under A177r6 above is not under A177r7.
    {"validate_sl_dvbi_a177r7", r7_service_list, file("nip/test-197/test-197.out.4.xml"), 1, 1,
     "Element '{urn:dvb:metadata:servicediscovery:2024}ServiceList': No matching global declaration available for the "
     "validation root.\n"},
    {"validate_dashmpd2011", file("dash/example_G1.mpd"), bad_mpd, 1, 9,
     "Element '{urn:mpeg:dash:schema:mpd:2011}MPD', attribute 'type': [facet 'enumeration'] The value 'bogus' is not an "
     "element of the set {'static', 'dynamic'}.\n"},
};

TEST_F(XsdApiTest, RoutesWithTheirSchemaSet) {
    for (const RouteCase& c : kCases) {
        SCOPED_TRACE(c.route);
        const std::string valid = c.valid();
        ASSERT_FALSE(valid.empty());
        EXPECT_EQ(json::serialize(validate(c.route, valid)), R"({"success":true,"errors":null})");

        const json::value bad = validate(c.route, c.invalid());
        ASSERT_TRUE(bad.is_object());
        EXPECT_EQ(bad.at("success"), false);
        const json::array& errors = bad.at("errors").as_array();
        ASSERT_EQ(errors.size(), c.errors) << json::serialize(bad);
        const json::object& first = errors.front().as_object();
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first.at("message"), c.message);
        EXPECT_EQ(first.at("line"), c.line);
        ASSERT_TRUE(first.at("column").is_int64());  // where the element's start tag lies on its line
        EXPECT_GE(first.at("column").as_int64(), 1);
        EXPECT_EQ(first.at("level"), "error");
    }
}

// A service list that validates, made not well-formed three ways: never "success", and the
// parser's errors come first with their line and column.
TEST_F(XsdApiTest, NotWellFormedDocumentsAreInvalid) {
    const std::string good = sample("nip/test-197/test-197.out.4.xml");
    ASSERT_GT(good.size(), 20u);
    const struct {
        const char* name;
        std::string xml;
        const char* message;
    } cases[] = {
        {"cut 20 bytes short", good.substr(0, good.size() - 20), "Premature end of data in tag ServiceList"},
        {"stray < in a text", replace_all(good, "<ServiceName>B1</ServiceName>", "<ServiceName>B1 < B2</ServiceName>"),
         "StartTag: invalid element name"},
        {"element after the root", good + "\n<ServiceList/>", "Extra content at the end of the document"},
    };
    EXPECT_EQ(validate("validate_sl_dvbi_a177r6", good).at("success"), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json::value v = validate("validate_sl_dvbi_a177r6", c.xml);
        EXPECT_EQ(v.at("success"), false);
        const json::array& errors = v.at("errors").as_array();
        ASSERT_FALSE(errors.empty()) << json::serialize(v);
        const json::object& first = errors.front().as_object();
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const json::value& e) {
            return std::string_view(e.at("message").as_string()).find(c.message) != std::string_view::npos;
        })) << json::serialize(v);
        EXPECT_TRUE(first.at("line").is_int64()) << json::serialize(v);
        EXPECT_TRUE(first.at("column").is_int64()) << json::serialize(v);
        EXPECT_EQ(first.at("level"), "fatal");
    }
}

// A document as a file in another encoding: UTF-16 of either byte order with its byte order mark,
// or ISO-8859-1 (characters beyond it as "?").
enum class Stored { Utf16LE, Utf16BE, Latin1 };
std::string stored_as(const std::string& utf8, Stored how) {
    const bool big_endian = how == Stored::Utf16BE;
    std::string out = how == Stored::Latin1 ? "" : big_endian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (std::string_view rest = utf8; !rest.empty();) {
        const common::utf8::Step st = common::utf8::step(rest);
        rest.remove_prefix(st.length);
        const std::uint32_t cp = st.valid ? static_cast<std::uint32_t>(st.code_point) : 0xFFFD;
        if (how == Stored::Latin1) {
            out += cp < 0x100 ? static_cast<char>(cp) : '?';
        } else if (cp < 0x10000) {
            unit(cp);
        } else {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// The text with an XML declaration that names `encoding`.
std::string declared_as(const std::string& xml, const std::string& encoding) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
    if (!xml.starts_with("<?xml")) return decl + "\n" + xml;
    return decl + xml.substr(xml.find("?>") + 2);
}

// xmllint's verdict on a file: valid or not, and each validity error as line and message.
struct LintVerdict {
    bool valid = false;
    std::vector<std::pair<std::int64_t, std::string>> errors;
};
std::optional<LintVerdict> xmllint(const std::string& schema, const std::string& path) {
    const std::string cmd = "xmllint --noout --nonet --schema '" + schema + "' '" + path + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) == -1 || out.find(path + " ") == std::string::npos) return std::nullopt;
    LintVerdict v;
    v.valid = out.find(path + " validates") != std::string::npos;
    std::istringstream lines(out);
    const std::string marker = " Schemas validity error : ";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(marker);
        if (!line.starts_with(path + ":") || at == std::string::npos) continue;
        v.errors.emplace_back(std::stoll(line.substr(path.size() + 1)), line.substr(at + marker.size()) + "\n");
    }
    return v;
}

// A document stored in UTF-16 or ISO-8859-1 (a file opened on the validation page, or pasted) is
// posted as the Unicode it holds: the verdict and the reports are xmllint's on the file itself,
// whatever encoding its declaration names.
TEST_F(XsdApiTest, DocumentsDeclaredInAnotherEncoding) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("skerrow-xsd-utf16-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const struct {
        const char* what;
        const char* route;
        const char* schema;
        std::string xml;
    } cases[] = {
        {"valid service list", "validate_sl_dvbi_a177r6", "/DVBI-A177r6/dvbi_v6.0.xsd",
         replace_all(sample("nip/test-197/test-197.out.4.xml"), "<ServiceName>B1</ServiceName>",
                     "<ServiceName>B\xC3\xA9</ServiceName>")},
        {"invalid service list", "validate_sl_dvbi_a177r6", "/DVBI-A177r6/dvbi_v6.0.xsd", sample("dvbi/example_2024_f364bb1.xml")},
        {"valid MPD", "validate_dashmpd2011", "/DASH-MPD/DASH-MPD.xsd", sample("dash/example_G1.mpd")},
        {"invalid MPD", "validate_dashmpd2011", "/DASH-MPD/DASH-MPD.xsd", bad_mpd()},
    };
    std::size_t checked = 0;
    const struct {
        Stored how;
        const char* declared;
        const char* name;
    } encodings[] = {
        {Stored::Utf16LE, "UTF-16", "utf-16le"}, {Stored::Utf16BE, "UTF-16", "utf-16be"}, {Stored::Latin1, "ISO-8859-1", "latin1"}};
    for (const auto& c : cases) {
        for (const auto& enc : encodings) {
            SCOPED_TRACE(std::string(c.what) + ", " + enc.name);
            const std::string text = declared_as(c.xml, enc.declared);
            const std::string path = (dir / (std::string(c.route) + "-" + enc.name + ".xml")).string();
            std::ofstream(path, std::ios::binary) << stored_as(text, enc.how);
            const std::optional<LintVerdict> lint = xmllint(kXsdDir + c.schema, path);
            if (!lint) continue;  // no xmllint here
            const json::value v = validate(c.route, text);
            EXPECT_EQ(v.at("success"), lint->valid) << json::serialize(v);
            std::vector<std::pair<std::int64_t, std::string>> ours;
            if (v.at("errors").is_array()) {
                for (const auto& e : v.at("errors").as_array()) {
                    ours.emplace_back(e.at("line").is_int64() ? e.at("line").as_int64() : 0, std::string(e.at("message").as_string()));
                }
            }
            EXPECT_EQ(ours, lint->errors);
            ++checked;
        }
    }
    std::filesystem::remove_all(dir);
    if (checked == 0) GTEST_SKIP() << "xmllint is not installed";
}

TEST_F(XsdApiTest, DvbiR7ListWithManyReports) {
    const json::value bad = validate("validate_sl_dvbi_a177r7", sample("dvbi/example_2025_8fdd279.xml"));
    const json::array& errors = bad.at("errors").as_array();
    ASSERT_EQ(errors.size(), 17u);
    EXPECT_EQ(errors[0].at("line"), 24);
    EXPECT_EQ(errors[0].at("message"),
              "Element '{urn:dvb:metadata:servicediscovery-types:2023}URI': This element is not expected. Expected is "
              "( {urn:dvb:metadata:servicediscovery-types:2025}URI ).\n");
    std::int64_t last = 0;
    for (const auto& e : errors) {  // in document order
        EXPECT_GE(e.at("line").as_int64(), last);
        last = e.at("line").as_int64();
    }
}

TEST_F(XsdApiTest, RoutesWithoutTheirSchemaFile) {
    const std::set<std::string> present = {"validate_slep_dvbi_a177r6",  "validate_sl_dvbi_a177r6",
                                           "validate_tvamain_dvbi_a177r6", "validate_slep_dvbi_a177r5",
                                           "validate_sl_dvbi_a177r5",    "validate_tvamain_dvbi_a177r5",
                                           "validate_slep_dvbi_a177r7",  "validate_sl_dvbi_a177r7",
                                           "validate_dashmpd2011"};
    // The list of sets tells the same apart, with each route's set and file.
    const json::array sets = json::parse(testing::get(server.port(), "/api/xsd/schema_sets").body).as_array();
    ASSERT_EQ(sets.size(), schema_routes().size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const SchemaRoute& r = schema_routes()[i];
        const std::string schema(r.schema);
        EXPECT_EQ(sets[i], json::parse(R"({"name":)" + common::json_string(r.name) + R"(,"description":)" +
                                       common::json_string(r.description) + R"(,"set":)" +
                                       common::json_string(schema.substr(0, schema.find('/'))) + R"(,"schema":)" +
                                       common::json_string(schema) + R"(,"installed":)" +
                                       (present.count(std::string(r.name)) ? "true" : "false") + "}"));
    }
    std::size_t missing = 0;
    for (const SchemaRoute& r : schema_routes()) {
        if (present.count(std::string(r.name))) continue;
        SCOPED_TRACE(r.name);
        ++missing;
        const std::string path = kXsdDir + "/" + std::string(r.schema);
        // The document is not looked at: an empty one gets the schema's load reports too.
        for (const char* xml : {"<a/>", ""}) {
            const json::value v = validate(std::string(r.name), xml);
            const json::value expected = json::parse(
                R"({"success":false,"errors":[{"message":)" + common::json_string("failed to load external entity \"" + path + "\"\n") +
                R"(,"line":null,"column":null,"level":"warn"},{"message":)" +
                common::json_string("Failed to locate the main schema resource at '" + path + "'.\n") +
                R"(,"line":null,"column":null,"level":"error"}]})");
            EXPECT_EQ(v, expected);
        }
    }
    EXPECT_EQ(missing, 9u);
}

TEST(XsdApiSchemaDir, FilePutInPlaceIsUsedWithoutRestart) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("skerrow-xsd-api-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "DASH-MPD");
    testing::TestServer server{router_for(dir.string())};
    // The list of sets says which are in place, looked at on every request.
    const auto installed = [&] {
        std::set<std::string> out;
        const json::value sets = json::parse(testing::get(server.port(), "/api/xsd/schema_sets").body);
        for (const json::value& v : sets.as_array()) {
            if (v.at("installed").as_bool()) out.insert(std::string(v.at("name").as_string()));
        }
        return out;
    };
    EXPECT_TRUE(installed().empty());
    const std::string body = body_of(sample("dash/example_G1.mpd"));
    Reply before = testing::post_json(server.port(), "/api/xsd/validate_dashmpd2011", body);
    EXPECT_EQ(before.status, 200u);
    EXPECT_NE(before.body.find(R"("success":false)"), std::string::npos);
    for (const char* f : {"DASH-MPD.xsd", "xlink.xsd", "xml.xsd"}) {
        fs::copy_file(kXsdDir + "/DASH-MPD/" + f, dir / "DASH-MPD" / f);
    }
    EXPECT_EQ(installed(), std::set<std::string>{"validate_dashmpd2011"});
    EXPECT_EQ(testing::post_json(server.port(), "/api/xsd/validate_dashmpd2011", body).body,
              R"({"success":true,"errors":null})");
    fs::remove_all(dir);
    EXPECT_TRUE(wait_validations_idle(std::chrono::seconds(10)));
}

TEST_F(XsdApiTest, RequestBodies) {
    const std::string route = "validate_dashmpd2011";
    // The empty text, the array form and an extra key.
    EXPECT_EQ(post(route, R"({"xml":""})").body,
              R"({"success":false,"errors":[{"message":"Document is empty\n","line":1,"column":1,"level":"fatal"}]})");
    EXPECT_EQ(post(route, "[" + common::json_string(sample("dash/example_G2.mpd")) + "]").body,
              R"({"success":true,"errors":null})");
    EXPECT_EQ(post(route, R"({"other":[1,{"x":2}],"xml":"<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"/>"})").body,
              R"({"success":false,"errors":[{"message":"Element '{urn:mpeg:dash:schema:mpd:2011}MPD': The attribute )"
              R"('profiles' is required but missing.\n","line":1,"column":1,"level":"error"},{"message":"Element )"
              R"('{urn:mpeg:dash:schema:mpd:2011}MPD': The attribute 'minBufferTime' is required but missing.\n",)"
              R"("line":1,"column":1,"level":"error"},{"message":"Element '{urn:mpeg:dash:schema:mpd:2011}MPD': )"
              R"(Missing child element(s). Expected is one of ( {urn:mpeg:dash:schema:mpd:2011}ProgramInformation, )"
              R"({urn:mpeg:dash:schema:mpd:2011}BaseURL, {urn:mpeg:dash:schema:mpd:2011}Location, )"
              R"({urn:mpeg:dash:schema:mpd:2011}PatchLocation, {urn:mpeg:dash:schema:mpd:2011}ServiceDescription, )"
              R"({urn:mpeg:dash:schema:mpd:2011}InitializationSet, {urn:mpeg:dash:schema:mpd:2011}InitializationGroup, )"
              R"({urn:mpeg:dash:schema:mpd:2011}InitializationPresentation, )"
              R"({urn:mpeg:dash:schema:mpd:2011}ContentProtection, {urn:mpeg:dash:schema:mpd:2011}Period ).\n",)"
              R"("line":1,"column":1,"level":"error"}]})");

    struct Bad {
        std::string body;
        std::string answer;
    };
    const Bad bad[] = {
        {R"({})", "Json deserialize error: missing field `xml` at line 1 column 2"},
        {R"({"xml":"<a/>","xml":"<b/>"})", "Json deserialize error: duplicate field `xml` at line 1 column 19"},
        {R"({"xml":5})", "Json deserialize error: invalid type: integer `5`, expected a string at line 1 column 8"},
        {R"([])", "Json deserialize error: invalid length 0, expected struct XMLDocumentInput with 1 element at line 1 column 2"},
        {R"("<a/>")", "Json deserialize error: invalid type: string \"<a/>\", expected struct XMLDocumentInput at line 1 column 6"},
        {R"({"xml":)", "Json deserialize error: EOF while parsing an object at line 1 column 7"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.body);
        Reply r = post(route, b.body);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body, b.answer);
    }
    // No JSON content type; a GET on the path.
    Reply plain = testing::Client(server.port()).request(boost::beast::http::verb::post, "/api/xsd/" + route,
                                                         R"({"xml":"<a/>"})", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(plain.status, 400u);
    EXPECT_EQ(plain.body, "Content type error");
    EXPECT_EQ(testing::get(server.port(), "/api/xsd/" + route).status, 404u);
}

TEST(XsdApiDoc, OperationsAndRecords) {
    http::Router router;
    router.api().mount(service());
    const json::value doc = http::openapi::build_document(router, {});
    const json::object& paths = doc.at("paths").as_object();
    std::size_t n = 0;
    for (const SchemaRoute& r : schema_routes()) {
        SCOPED_TRACE(r.name);
        ++n;
        const json::value& item = paths.at("/api/xsd/" + std::string(r.name));
        ASSERT_EQ(item.as_object().size(), 1u);
        const json::value expected = json::parse(
            R"({"operationId":)" + common::json_string(r.name) +
            R"(,"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/XMLDocumentInput"}}},)"
            R"("required":true},"responses":{"200":{"description":)" + common::json_string(r.description) +
            R"(,"content":{"application/json":{"schema":{"$ref":"#/components/schemas/ValidationOutput"}}}}}})");
        json::value post = item.at("post");
        // The body rules' answers, which every JSON route gives.
        json::object& responses = post.as_object().at("responses").as_object();
        EXPECT_EQ(responses.at("400").at("content"), json::parse(R"({"text/plain":{"schema":{"type":"string"}}})"));
        EXPECT_TRUE(responses.contains("413"));
        responses.erase("400");
        responses.erase("413");
        EXPECT_EQ(post, expected);
    }
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(paths.size(), 19u);  // and the list of schema sets
    EXPECT_EQ(paths.at("/api/xsd/schema_sets").at("get").at("responses").at("200").at("content").at("application/json"),
              json::parse(R"({"schema":{"type":"array","items":{"$ref":"#/components/schemas/SchemaSet"}}})"));
    const json::object& schemas = doc.at("components").at("schemas").as_object();
    EXPECT_EQ(schemas.at("XMLDocumentInput"),
              json::parse(R"({"type":"object","required":["xml"],"properties":{"xml":{"type":"string"}}})"));
    EXPECT_EQ(schemas.at("ValidationOutput"),
              json::parse(R"({"type":"object","required":["success"],"properties":{"success":{"type":"boolean"},)"
                          R"("errors":{"type":["array","null"],"items":{"$ref":"#/components/schemas/XMLError"}}}})"));
    EXPECT_EQ(schemas.at("XMLError"),
              json::parse(R"({"type":"object","required":["message"],"properties":{"message":{"type":"string"},)"
                          R"("line":{"type":["integer","null"],"format":"int32"},)"
                          R"("column":{"type":["integer","null"],"format":"int32"},)"
                          R"("level":{"type":["string","null"]}}})"));
}

TEST(XsdApiDoc, MountedInTheWebApplication) {
    core::State state;
    const core::WebApp app = core::create_web_app(state);
    const json::object& paths = app.openapi.at("paths").as_object();
    for (const SchemaRoute& r : schema_routes()) {
        EXPECT_TRUE(paths.contains("/api/xsd/" + std::string(r.name))) << r.name;
    }
    EXPECT_TRUE(app.router->match(http::Method::Post, "/api/xsd/validate_dashmpd2011").route != nullptr);
}

TEST_F(XsdApiTest, ConcurrentRequests) {
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            const RouteCase& c = kCases[i % 3];
            Reply r = post(c.route, body_of(i % 2 ? c.valid() : c.invalid()));
            const bool ok = r.body.find(R"("success":true)") != std::string::npos;
            wrong += r.status != 200 || ok != (i % 2 == 1);
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace skerrow::xsd
