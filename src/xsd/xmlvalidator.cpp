#include "src/xsd/xmlvalidator.hpp"

#include <climits>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

#include "common/src/utf8.hpp"

namespace skerrow::xsd {

namespace {

// What a report of libxml2 leaves us: the file name, domain and code are not passed on.
struct Report {
    bool has_message = false;
    std::string message;
    int level = 0;
    int line = 0;
    int column = 0;
    const void* node = nullptr;  // the tree node a validation report is about, if any
};
using Reports = std::vector<Report>;

// The parser options of the posted document: recover what can be recovered, so that the schema
// still reports on the tree of a document that is not well-formed; never touch the network. No
// entity substitution and no DTD loading, so nothing outside the posted text is read. The
// parser's reports reach the thread's structured handler either way.
// The posted text is Unicode already (the JSON string, held as UTF-8): the encoding its
// declaration names is how the file was stored, not how these bytes are, so it is ignored and
// the text read as UTF-8. A service list saved in UTF-16 is then judged as xmllint judges the file.
constexpr int kDocumentOptions =
    XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC;
constexpr const char* kDocumentEncoding = "UTF-8";

// Where the start tag of each element of the posted document begins: libxml2 keeps a line per
// node but no column, and a document written on one line (as received service lists often are)
// would otherwise place every validation report at "line 1" and nothing more.
using ElementColumns = std::unordered_map<const void*, int>;

// The state of the validation running on this thread, for the external entity loader and the
// parser's element hook.
struct CallState {
    std::filesystem::path schema_dir;  // where remote schema locations are looked up
    Reports* sink = nullptr;           // where the loader's refusals go (null: dropped)
    bool refuse_all = false;           // the posted document loads nothing at all
    ElementColumns* columns = nullptr; // filled while the document is parsed
    startElementNsSAX2Func start_element = nullptr;  // the tree builder's own handler
};
thread_local CallState* t_call = nullptr;

void collect(void* ctx, xmlErrorPtr err) {
    if (ctx == nullptr || err == nullptr) return;
    try {
        Report r;
        r.has_message = err->message != nullptr;
        if (r.has_message) r.message = err->message;
        r.level = static_cast<int>(err->level);
        r.line = err->line;
        r.column = err->int2;
        r.node = err->node;
        static_cast<Reports*>(ctx)->push_back(std::move(r));
    } catch (...) {
        // Out of memory inside a C callback: the report is lost, libxml2 goes on.
    }
}

void add_own(Reports* sink, std::string message) {
    if (sink == nullptr) return;
    try {
        Report r;
        r.has_message = true;
        r.message = std::move(message);
        r.level = XML_ERR_ERROR;
        sink->push_back(std::move(r));
    } catch (...) {
    }
}

void ignore_generic(void*, const char*, ...) {}

// A URL with a scheme other than "file" ("http://…", "https://…", "ftp://…").
bool is_remote(std::string_view url) {
    std::size_t i = 0;
    while (i < url.size()) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(alpha || (i > 0 && other))) break;
        ++i;
    }
    if (i < 2 || i >= url.size() || url[i] != ':') return false;  // no scheme (one letter: a drive)
    std::string scheme(url.substr(0, i));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme != "file";
}

// The file name that a remote schema location ends with, when it is a plain name.
std::string remote_file_name(std::string_view url) {
    const std::size_t end = url.find_first_of("?#");
    if (end != std::string_view::npos) url = url.substr(0, end);
    const std::size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return {};
    }
    return std::string(name);
}

// Every external resource libxml2 loads passes here. Remote locations never reach the network:
// inside a validation they are served from the schema directory's file of the same name, or
// refused with a report; local files load as usual (through the no-network loader, which also
// refuses http and ftp outside a validation).
xmlParserInputPtr load_entity(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    CallState* st = t_call;
    const std::string_view u = url == nullptr ? std::string_view() : std::string_view(url);
    if (st != nullptr && st->refuse_all) {
        add_own(st->sink, fmt::format("Refused to load the external resource \"{}\" of the document\n", u));
        return nullptr;
    }
    if (url != nullptr && is_remote(u)) {
        if (st == nullptr) return xmlNoNetExternalEntityLoader(url, id, ctxt);
        try {
            const std::string name = remote_file_name(u);
            if (!name.empty()) {
                const std::filesystem::path local = st->schema_dir / name;
                std::error_code ec;
                if (std::filesystem::is_regular_file(local, ec)) {
                    return xmlNoNetExternalEntityLoader(local.c_str(), id, ctxt);
                }
            }
            add_own(st->sink, fmt::format("Refused to load \"{}\" from the network: no local copy{}{}{} in the "
                                          "schema directory \"{}\"\n",
                                          u, name.empty() ? "" : " \"", name, name.empty() ? "" : "\"",
                                          st->schema_dir.native()));
        } catch (...) {
        }
        return nullptr;
    }
    return xmlNoNetExternalEntityLoader(url, id, ctxt);
}

// The tree builder's start-element handler, then the column of the new element's start tag.
// libxml2 calls it with the input on the tag's closing ">" (or "/>"), on the line it gives the
// node; the tag's "<" is found backwards (no attribute value holds one), within what the input
// still buffers. A tag spread over lines gets the column of its end, on the node's line.
void start_element_with_column(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                               int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int nb_defaulted,
                               const xmlChar** attributes) {
    CallState* st = t_call;
    if (st == nullptr || st->start_element == nullptr) return;
    st->start_element(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted, attributes);
    auto* pctxt = static_cast<xmlParserCtxtPtr>(ctx);
    const xmlParserInputPtr in = pctxt->input;
    if (st->columns == nullptr || pctxt->node == nullptr || in == nullptr || in->cur == nullptr || in->base == nullptr ||
        in->col <= 0) {
        return;
    }
    int column = in->col;
    int chars = 0;
    for (const xmlChar* p = in->cur; p > in->base;) {
        --p;
        if (*p == '\n') break;
        if ((*p & 0xC0) != 0x80) ++chars;  // a character starts here (UTF-8)
        if (*p == '<') {
            if (chars <= column - 1) column -= chars;
            break;
        }
    }
    try {
        st->columns->emplace(pctxt->node, column);
    } catch (...) {
        // Out of memory inside a C callback: that element goes without a column.
    }
}

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // The built-in types table is made lazily and without a lock: two first validations
        // side by side would each make one.
        xmlSchemaInitTypes();
        xmlSetExternalEntityLoader(load_entity);
    });
}

// Routes this thread's libxml2 reports that no context catches (the parsing of imported schema
// documents, I/O failures) to one list while a validation runs, and silences the generic
// (unstructured) error channel; restores both afterwards.
class ThreadReports {
public:
    explicit ThreadReports(CallState& st)
        : prev_state_(t_call),
          prev_serror_(xmlStructuredError),
          prev_serror_ctx_(xmlStructuredErrorContext),
          prev_generic_(xmlGenericError),
          prev_generic_ctx_(xmlGenericErrorContext),
          state_(st) {
        t_call = &st;
        xmlSetGenericErrorFunc(nullptr, ignore_generic);
        to(st.sink);
    }
    ~ThreadReports() {
        xmlSetStructuredErrorFunc(prev_serror_ctx_, prev_serror_);
        xmlSetGenericErrorFunc(prev_generic_ctx_, prev_generic_);
        t_call = prev_state_;
    }
    ThreadReports(const ThreadReports&) = delete;
    ThreadReports& operator=(const ThreadReports&) = delete;

    // Sends the reports, and the entity loader's refusals, to `sink` (null: dropped).
    void to(Reports* sink) { to(sink, sink); }
    void to(Reports* reports, Reports* refusals) {
        state_.sink = refusals;
        xmlSetStructuredErrorFunc(reports, collect);
    }

private:
    CallState* prev_state_;
    xmlStructuredErrorFunc prev_serror_;
    void* prev_serror_ctx_;
    xmlGenericErrorFunc prev_generic_;
    void* prev_generic_ctx_;
    CallState& state_;
};

std::optional<std::string> level_text(int level) {
    switch (level) {
        case XML_ERR_WARNING: return std::string("warn");
        case XML_ERR_ERROR: return std::string("error");
        case XML_ERR_FATAL: return std::string("fatal");
        default: return std::nullopt;
    }
}

// The column of the element a report is about (of its element, for an attribute).
int element_column(const Report& r, const ElementColumns* columns) {
    if (columns == nullptr || r.node == nullptr) return 0;
    const auto* node = static_cast<const xmlNode*>(r.node);
    if (node->type == XML_ATTRIBUTE_NODE) node = node->parent;
    const auto it = columns->find(node);
    return it == columns->end() ? 0 : it->second;
}

// `columns` gives the reports of the document's validation a column where libxml2 gives none.
std::vector<XMLError> convert(const Reports& reports, const ElementColumns* columns = nullptr) {
    std::vector<XMLError> out;
    out.reserve(reports.size());
    for (const Report& r : reports) {
        if (!r.has_message) continue;
        XMLError e;
        e.message = common::utf8::decode_lossy(r.message);
        if (r.line != 0) e.line = r.line;
        const int column = r.column != 0 ? r.column : element_column(r, columns);
        if (column != 0) e.column = column;
        e.level = level_text(r.level);
        out.push_back(std::move(e));
    }
    return out;
}

XsdOutcome invalid(std::vector<XMLError> errors) { return XsdOutcome{std::move(errors)}; }

// The parser's errors of a document that is not well-formed (its warnings are no verdict).
Reports well_formedness_errors(Reports parsed) {
    std::erase_if(parsed, [](const Report& r) { return r.level < XML_ERR_ERROR; });
    return parsed;
}

XsdOutcome own_error(std::string message) {
    XMLError e;
    e.message = std::move(message);
    return invalid({std::move(e)});
}

struct ParserCtxtFree {
    void operator()(xmlSchemaParserCtxtPtr p) const { xmlSchemaFreeParserCtxt(p); }
};
struct SchemaFree {
    void operator()(xmlSchemaPtr p) const { xmlSchemaFree(p); }
};
struct ValidCtxtFree {
    void operator()(xmlSchemaValidCtxtPtr p) const { xmlSchemaFreeValidCtxt(p); }
};
struct DocFree {
    void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};
struct ParserFree {
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};

// Parses the posted document as xmlReadMemory would, noting each element's column on the way.
xmlDocPtr read_document(std::string_view xml, CallState& st, ElementColumns& columns) {
    std::unique_ptr<xmlParserCtxt, ParserFree> pctxt(xmlNewParserCtxt());
    if (!pctxt || pctxt->sax == nullptr) return nullptr;
    st.columns = &columns;
    st.start_element = pctxt->sax->startElementNs;
    pctxt->sax->startElementNs = start_element_with_column;
    xmlDocPtr doc = xmlCtxtReadMemory(pctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr,
                                      kDocumentEncoding, kDocumentOptions);
    st.columns = nullptr;
    st.start_element = nullptr;
    return doc;
}

}  // namespace

XsdOutcome validate_xml_xsd(std::string_view xml, const std::string& schema_path) {
    init_once();

    Reports schema_reports;  // schema loading and compilation
    Reports valid_reports;   // validation of the document
    CallState st;
    st.schema_dir = std::filesystem::path(schema_path).parent_path();
    if (st.schema_dir.empty()) st.schema_dir = ".";
    ThreadReports thread_reports(st);
    thread_reports.to(&schema_reports);

    // Declared in creation order: released in the reverse order (document first).
    std::unique_ptr<xmlSchemaParserCtxt, ParserCtxtFree> pctxt(xmlSchemaNewParserCtxt(schema_path.c_str()));
    if (!pctxt) return own_error("Fail to create the schema parser context\n");
    xmlSchemaSetParserStructuredErrors(pctxt.get(), collect, &schema_reports);

    std::unique_ptr<xmlSchema, SchemaFree> schema(xmlSchemaParse(pctxt.get()));
    if (!schema) return invalid(convert(schema_reports));

    std::unique_ptr<xmlSchemaValidCtxt, ValidCtxtFree> vctxt(xmlSchemaNewValidCtxt(schema.get()));
    if (!vctxt) return own_error("Fail to create the schema validation context\n");
    xmlSchemaSetValidStructuredErrors(vctxt.get(), collect, &valid_reports);

    if (xml.size() >= static_cast<std::size_t>(INT_MAX)) return own_error(std::string(kParsePrefix) + std::string(kTooLarge));
    // A document that is not well-formed is never valid: the parser's errors come first in the
    // answer, then what the schema says of the recovered tree. Nothing external may load (the
    // loader's refusals are not the document's faults).
    Reports parse_reports;
    thread_reports.to(&parse_reports, nullptr);
    st.refuse_all = true;
    ElementColumns columns;
    std::unique_ptr<xmlDoc, DocFree> doc(read_document(xml, st, columns));
    const Reports parse_errors = well_formedness_errors(std::move(parse_reports));
    if (!doc) {
        // The parser says why ("Document is empty" for the empty text), with the place.
        std::vector<XMLError> why = convert(parse_errors);
        if (why.empty()) return own_error(std::string(kParsePrefix) + std::string(kNullDocument));
        return invalid(std::move(why));
    }

    thread_reports.to(&valid_reports);
    const int rc = xmlSchemaValidateDoc(vctxt.get(), doc.get());
    if (rc == 0 && parse_errors.empty()) return XsdOutcome{};
    std::vector<XMLError> errors = convert(parse_errors);
    if (rc != 0) {
        std::vector<XMLError> schema_errors = convert(valid_reports, &columns);
        errors.insert(errors.end(), std::make_move_iterator(schema_errors.begin()),
                      std::make_move_iterator(schema_errors.end()));
    }
    if (rc < 0) {
        // An internal failure is no verdict on the document: say so rather than answer valid.
        XMLError e;
        e.message = std::string(kInternalError);
        errors.push_back(std::move(e));
    }
    return invalid(std::move(errors));
}

}  // namespace skerrow::xsd
