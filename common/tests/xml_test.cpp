/*
 * Parses small XML documents and compares a text rendering of the resulting tree, or the error
 * message, with the expected string. The helper tree() parses and hands the root to dump(), which
 * walks the nodes recursively, so most tests are tables of input and output. Further tests cover
 * the scanning in blocks, the configurable limits, documents that own their text, and storage
 * reused between parses. The last ones read sample files from disk and check escaping. Messages
 * are compared in full, so rewording an error in the parser means changing these tables.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/src/xml.hpp"

namespace {

using common::xml::Document;
using common::xml::Node;

// A compact dump of the tree: elements as name[attr=value,...]{children}, text as "text".
std::string dump(const Document& d, const Node& n) {
    // Text nodes are quoted, which keeps a text b apart from an element named b.
    if (n.is_text()) return "'" + std::string(n.text) + "'";
    std::string s(n.name);
    if (n.attr_count) {
        s += "[";
        for (auto* a = d.attrs_begin(n); a != d.attrs_end(n); ++a) {
            if (a != d.attrs_begin(n)) s += ",";
            s += std::string(a->name) + "=" + std::string(a->value);
        }
        s += "]";
    }
    // An element without children gets no braces, so <a/> and <a></a> give the same dump.
    if (n.first_child != common::xml::npos) {
        s += "{";
        for (const Node* c = d.first_child(n); c; c = d.next_sibling(*c)) {
            if (c != d.first_child(n)) s += " ";
            s += dump(d, *c);
        }
        s += "}";
    }
    return s;
}

// Renders any outcome as one string, with a prefix for everything that is not a tree: ERR: for a
// failure, TEXT: for character data found where the root should be, and NOROOT when there is
// neither. The tables can then hold all outcomes in a single column.
std::string tree(std::string_view xml, const common::xml::Limits& lim = {}) {
    auto r = common::xml::parse(xml, lim);
    if (!r.ok()) return "ERR:" + r.error().message;
    // The root is read only after has_root() has said that there is one; a document without a root
    // is still a successful parse.
    if (!r->has_root()) return r->leading_text() ? "TEXT:" + std::string(*r->leading_text()) : "NOROOT";
    return dump(*r, r->root());
}

TEST(XmlTokenizer, Accepts) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a/>", "a"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c --><?pi x?>\n<a/>", "a"},
        {"<p:a xmlns:p='u' x = \"1\" y='a\"b'/>", "p:a[xmlns:p=u,x=1,y=a\"b]"},
        // Attribute values kept as written apart from references (no normalisation).
        {"<a x=\"  a\tb\nc  \"/>", "a[x=  a\tb\nc  ]"},
        {"<a x=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x20AC;\"/>", "a[x=<>&'\"AB\xE2\x82\xAC]"},
        // Text runs: CDATA joins, comments are transparent, blank runs dropped, nothing trimmed.
        {"<a> x <![CDATA[<y>&amp;]]> &amp; z <!-- c --> w </a>", "a{' x <y>&amp; & z  w '}"},
        {"<a>\n  <b/>\n  <c>t</c>\n</a>", "a{b c{'t'}}"},
        {"<a>1<b/>2</a>", "a{'1' b '2'}"},
        // Reading stops at the root's end: whatever follows is never looked at.
        {"<a/><b>", "a"},
        {"<a></a>\xFF\xFE garbage &bogus; <", "a"},
        {"", "NOROOT"},
        {"<!-- only -->  ", "NOROOT"},
        {"  hello <a/>", "TEXT:hello "},
        {"<a>\xC3\xA9</a>", "a{'\xC3\xA9'}"},
    };
    for (const auto& c : cases) EXPECT_EQ(tree(c.in), c.out) << c.in;
}

TEST(XmlTokenizer, Refuses) {
    struct {
        const char* in;
        const char* err;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "syntax error: a document type declaration is not allowed at line 1, column 1"},
        {"<a>&e;</a>", "unrecognized entity `&e;`"},
        {"<a x='&nbsp;'/>", "unrecognized entity `&nbsp;`"},
        {"<a>&amp</a>", "syntax error: `&` without a terminating `;`"},
        {"<a>&#0;</a>", "invalid character reference `&#0;`"},
        {"<a>&#xD800;</a>", "invalid character reference `&#xD800;`"},
        {"<a>&#x110000;</a>", "invalid character reference `&#x110000;`"},
        {"<a x='1' x='2'/>", "duplicated attribute `x`"},
        {"<a>", "ill-formed document: start tag not closed: `</a>` not found before end of input"},
        {"<a><b>text", "ill-formed document: start tag not closed: `</b>` not found before end of input"},
        {"<a x='1", "ill-formed document: start tag not closed: `</a>` not found before end of input"},
        {"<a></b>", "ill-formed document: expected `</a>`, but `</b>` was found"},
        {"<a><!-- x", "syntax error: unclosed comment"},
        {"<a><![CDATA[x</a>", "syntax error: unclosed CDATA section"},
        {"<a x=1/>", "syntax error: expected a quoted attribute value at line 1, column 6"},
        {"<a x='<'/>", "syntax error: `<` in an attribute value at line 1, column 7"},
        {"<a>\xC3(</a>", "invalid UTF-8 in document"},
        {"<a x='\xED\xA0\x80'/>", "invalid UTF-8 in document"},
        {"</a>", "syntax error: end tag without a start tag at line 1, column 1"},
        {"<a>\n  <b x='1'y='2'/></a>", "syntax error: expected white space before an attribute at line 2, column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(tree(c.in), std::string("ERR:") + c.err) << c.in;
}

// Names, white space, attribute values and text are scanned 16 bytes at a time while that many
// remain, byte by byte near the end: both must read a document the same way. Padding after the
// root (never looked at) moves every byte of these documents into the 16-byte scans.
TEST(XmlTokenizer, SameReadingWhateverFollowsTheRoot) {
    // Longer than several 16-byte blocks, with references in the middle, so a scan has to stop
    // inside the value, decode, and carry on.
    const std::string long_value = "a value long enough to span more than one block &amp; then &lt; more";
    const char* accepted[] = {
        "<a/>",
        "<p:a xmlns:p='u' x = \"1\" y='a\"b'/>",
        "<a> x <![CDATA[<y>&amp;]]> &amp; z <!-- c --> w </a>",
        "<a>\n  <b/>\n  <c>t</c>\n</a>",
        "<averyveryverylongprefix:andalonglocalname attribute-with.dots_and:colon='v'/>",
        "<:leading/>",
        "<a:b:c/>",
        "<abcdefghijklmnopqrstuvwxyz0123456789-._:local/>",
        "<\xC3\xA9l\xC3\xA9mentAuNomAssezLongPourDeuxBlocs:\xC3\xA9/>",
        "<a>                                   text &amp; more                                   </a>",
        "<a>\n                                      <!-- c -->x\t\r\n                        <b/></a>",
        "<a>\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t<b/>\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r</a>",
    };
    std::vector<std::string> docs(std::begin(accepted), std::end(accepted));
    // The same value goes through all three places where references are decoded: single quotes,
    // double quotes and element text.
    docs.push_back("<a x='" + long_value + "' y=\"" + long_value + "\">" + long_value + "</a>");
    // 64 spaces are four whole blocks, so at least 16 bytes remain after every byte of the
    // document proper.
    const std::string padding(64, ' ');
    for (const auto& doc : docs) {
        const std::string plain = tree(doc), padded = tree(doc + padding);
        EXPECT_EQ(plain, padded) << doc;
        // Equal results are not enough, as both readings could fail in the same way; these
        // documents must also be accepted.
        EXPECT_EQ(plain.rfind("ERR:", 0), std::string::npos) << doc << ": " << plain;
        // The local name the tokenizer notes is the name after the first colon.
        const std::string kept = doc + padding;  // the document refers into it
        auto r = common::xml::parse(kept);
        ASSERT_TRUE(r.ok());
        // Goes through the nodes by index rather than along the tree, which reaches elements at
        // every depth. Text nodes have no name to compare.
        for (std::uint32_t i = 0; i < r->node_count(); ++i) {
            const Node& n = r->node(i);
            if (n.is_element()) {
                EXPECT_EQ(n.local(), common::xml::local_name(n.name)) << n.name;
            }
        }
    }
    EXPECT_EQ(tree("<averyveryverylongprefix:andalonglocalname/>"), "averyveryverylongprefix:andalonglocalname");
    // The last document is the one built from long_value, with its references now decoded in both
    // attributes and in the text.
    EXPECT_EQ(tree(docs.back()), "a[x=" + std::string("a value long enough to span more than one block & then < more") +
                                     ",y=a value long enough to span more than one block & then < more]{'a value long "
                                     "enough to span more than one block & then < more'}");
    struct {
        std::string in;
        const char* err;
    } refused[] = {
        {"<a x='a value longer than sixteen bytes < there'/>", "syntax error: `<` in an attribute value at line 1, column 7"},
        {"<a x='a value longer than sixteen bytes &bogus; there'/>", "unrecognized entity `&bogus;`"},
        {"<a>a text longer than sixteen bytes &bogus; there</a>", "unrecognized entity `&bogus;`"},
        {"<a x='a value longer than sixteen bytes, never closed", "ill-formed document: start tag not closed: `</a>` not found before end of input"},
        {"<a>\n                                  <b x='1'y='2'/></a>", "syntax error: expected white space before an attribute at line 2, column 43"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(tree(c.in), std::string("ERR:") + c.err) << c.in;
        // Padding is only added behind a complete document. In the row with the unclosed quote it
        // would become part of the attribute value instead of following the root.
        if (c.in.ends_with('>')) {
            EXPECT_EQ(tree(c.in + padding), std::string("ERR:") + c.err) << c.in;
        }
    }
}

TEST(XmlTokenizer, Bounds) {
    common::xml::Limits lim;
    // The root counts as the first level, so a, b and c just fit and d is the fourth.
    lim.max_depth = 3;
    EXPECT_EQ(tree("<a><b><c/></b></a>", lim), "a{b{c}}");
    EXPECT_EQ(tree("<a><b><c><d/></c></b></a>", lim), "ERR:document nested deeper than 3 elements");
    lim.max_document_size = 10;
    // The size is that of the whole input: 3 bytes of start tag, 10 of text and 4 of end tag make
    // 17.
    EXPECT_EQ(tree("<a>0123456789</a>", lim), "ERR:document too large: 17 bytes (limit 10)");
    common::xml::Limits few;
    // Text counts as a node as well: a, b and the text t fill the limit of 3, and c goes over it.
    few.max_nodes = 3;
    few.max_attributes = 2;
    EXPECT_EQ(tree("<a><b/>t</a>", few), "a{b 't'}");
    EXPECT_EQ(tree("<a><b/>t<c/></a>", few), "ERR:document has more than 3 nodes");
    EXPECT_EQ(tree("<a x='1' y='2' z='3'/>", few), "ERR:document has more than 2 attributes");
    // A deep document with the default limit fails cleanly instead of exhausting the stack.
    std::string deep;
    // None of these elements is closed, yet the depth is what gets reported, because parsing stops
    // at the limit long before the end of input.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(tree(deep), "ERR:document nested deeper than 256 elements");
    // Many attributes take the sorted duplicate check.
    std::string many = "<a";
    // Adds a0 to a39, all different; the second a7 comes last, far from the first one, so
    // comparing neighbours in document order would miss it.
    for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "='1'";
    EXPECT_EQ(tree(many + " a7='2'/>"), "ERR:duplicated attribute `a7`");
}

TEST(XmlTokenizer, OwnedDocumentOutlivesItsSource) {
    std::string src = "<a x='&amp;'>short</a>";
    auto d = common::xml::parse_owned(src);
    // Overwrites the source with the same number of characters, so a view still pointing into it
    // would show z instead of the document.
    src.assign(src.size(), 'z');
    ASSERT_TRUE(d.ok());
    // The name, the decoded value and the text are read after the move, so they must all stay
    // valid when the document changes owner.
    Document moved = std::move(*d);
    EXPECT_EQ(dump(moved, moved.root()), "a[x=&]{'short'}");
}

// The thread's kept storage: each parse reads as a fresh document would, whatever the one before
// left (a root, leading text, a failure), and a parse while it is in use gets storage of its own.
TEST(XmlTokenizer, ScratchDocumentReadsAsFresh) {
    // Shows leading text, root and node count together, so that anything left from an earlier
    // parse becomes visible even if the tree looks right.
    auto show = [](const Document& d) {
        std::string s = d.leading_text() ? "TEXT:" + std::string(*d.leading_text()) + " " : "";
        return s + (d.has_root() ? dump(d, d.root()) : "NOROOT") + " nodes:" + std::to_string(d.node_count());
    };
    auto scratch_tree = [&](std::string_view xml) {
        // Made anew for each call and destroyed on return, so the next call can take over the
        // storage this one used.
        common::xml::ScratchDocument d;
        auto r = d.parse(xml);
        return r.ok() ? show(*d) : "ERR:" + r.error().message;
    };
    auto fresh_tree = [&](std::string_view xml) {
        auto r = common::xml::parse(xml);
        return r.ok() ? show(*r) : "ERR:" + r.error().message;
    };
    // The order matters: a failed parse and an empty input come right before documents that must
    // not show traces of them, and leading text is followed by a document without any.
    const char* docs[] = {"<a x='&amp;'><b/>t<c>u</c></a>", "lead<r/>", "<a/>", "<a><b></a>", "", "<z y='1'/>", "text"};
    // The second round starts with the storage as the last document left it, so the first one is
    // also tried after another parse.
    for (int round = 0; round < 2; ++round)
        for (const char* x : docs) EXPECT_EQ(scratch_tree(x), fresh_tree(x)) << x;

    common::xml::ScratchDocument outer;
    ASSERT_TRUE(outer.parse("<a x='&lt;'>one</a>").ok());
    {
        // Created while outer is alive and holds a parsed document; sharing storage would
        // overwrite outer, which is read again after this block.
        common::xml::ScratchDocument inner;
        ASSERT_TRUE(inner.parse("<b y='2'>two &amp; more</b>").ok());
        EXPECT_EQ(dump(*inner, inner->root()), "b[y=2]{'two & more'}");
    }
    EXPECT_EQ(dump(*outer, outer->root()), "a[x=<]{'one'}");
}

// Every public sample document tokenizes.
TEST(XmlTokenizer, PublicSamples) {
    int n = 0;
    for (const char* sub : {"dvbi", "tva", "dash", "nip/test-197", "nip/test-198"}) {
        std::string dir = std::string(SKERROW_SHARED_DIR) + "/samples/" + sub;
        DIR* dp = opendir(dir.c_str());
        // A missing sample directory is passed over; the count at the end catches the case where
        // hardly anything was found.
        if (!dp) continue;
        while (auto* e = readdir(dp)) {
            std::string name = e->d_name;
            // The suffix test also drops the . and .. entries that readdir returns.
            if (!(name.ends_with(".xml") || name.ends_with(".mpd"))) continue;
            std::ifstream f(dir + "/" + name, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            auto doc = common::xml::parse(ss.str());
            EXPECT_TRUE(doc.ok()) << name << ": " << (doc.ok() ? "" : doc.error().message);
            if (doc.ok()) {
                EXPECT_TRUE(doc->has_root()) << name;
            }
            ++n;
        }
        closedir(dp);
    }
    EXPECT_GT(n, 10);
}

TEST(XmlEscape, TextAndAttributes) {
    std::string t, a;
    common::xml::escape_text(t, "a<b>&\"'");
    // Attribute escaping adds the double quote but leaves the single quote, so its result belongs
    // between double quotes. Text escaping leaves both quotes as they are.
    common::xml::escape_attr(a, "a<b>&\"'");
    EXPECT_EQ(t, "a&lt;b&gt;&amp;\"'");
    EXPECT_EQ(a, "a&lt;b&gt;&amp;&quot;'");
}

}  // namespace
