// A namespace-aware check of written XML, by a parser other than our own tokenizer (which does
// not resolve namespaces): libxml2 without recovery.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace signalling::testing {

namespace namespace_check_detail {

inline void collect_report(void* sink, xmlErrorPtr err) {
    if (sink == nullptr || err == nullptr || err->message == nullptr) return;
    *static_cast<std::string*>(sink) += err->message;
}

struct CtxtFree {
    void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};
struct DocFree {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

}  // namespace namespace_check_detail

// libxml2's reports on `xml` (one per line), empty when the text is a well-formed,
// namespace-well-formed document: every prefix declared, no prefix declared empty.
inline std::string namespace_errors(std::string_view xml) {
    using namespace namespace_check_detail;
    if (xml.size() >= static_cast<std::size_t>(INT_MAX)) return "too large";
    std::string reports;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) return "no parser context";
    xmlSetStructuredErrorFunc(&reports, collect_report);
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A namespace fault leaves a tree and only clears `nsWellFormed`.
    if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) return reports.empty() ? "not well-formed" : reports;
    return {};
}

// The same check for a record written on its own under `root`: the prefixes that documents
// declare on their roots (xsi, mpeg7, tva, dvbi-types, hls, tarvo) are declared on `root` first,
// where it does not declare them itself.
inline std::string fragment_namespace_errors(std::string xml, std::string_view root) {
    const std::string open = "<" + std::string(root);
    auto at = xml.find(open);
    if (at == std::string::npos) return "no element " + open;
    const std::string_view start_tag = std::string_view(xml).substr(at, xml.find('>', at) - at);
    std::string decls;
    for (auto [prefix, name] : {std::pair{"xsi", "http://www.w3.org/2001/XMLSchema-instance"}, {"mpeg7", "urn:tva:mpeg7:2008"},
                                {"tva", "urn:tva:metadata:2024"}, {"dvbi-types", "urn:dvb:metadata:servicediscovery-types:2025"},
                                {"hls", "urn:hls"}, {"tarvo", "urn:tarvo"}})
        if (start_tag.find(" xmlns:" + std::string(prefix) + "=") == std::string_view::npos)
            decls += " xmlns:" + std::string(prefix) + "='" + name + "'";
    xml.insert(at + open.size(), decls);
    return namespace_errors(xml);
}

}  // namespace signalling::testing
