/*
 * Runs tables of URLs through parsing and joining and compares the serialised result, or the kind
 * of error, with what is expected. Parsing cases also feed each normal form back in, so
 * normalising must be stable. A separate test reads the single components and removes the query
 * and fragment from a copy. Joining first parses the base, then resolves the reference against it,
 * for web schemes as well as for schemes with opaque paths.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/src/url.hpp"

namespace {

using common::Url;
using common::UrlError;
using common::UrlHostKind;

// One row of the parse table. The error is compared only when href is null, so rows that succeed
// leave it at its default.
struct ParseCase {
    const char* in;
    const char* href;  // nullptr: an error
    UrlError error = UrlError::InvalidSyntax;
};

TEST(Url, ParseNormalisesAsWhatwg) {
    const ParseCase cases[] = {
        {"HTTP://DVB.GW/a/b.mpd", "http://dvb.gw/a/b.mpd"},
        {"http://example.com", "http://example.com/"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"http://example.com:80/x", "http://example.com/x"},
        {"http://example.com:8080/x", "http://example.com:8080/x"},
        {"http://example.com:/x", "http://example.com/x"},
        {"http://example.com:00080/x", "http://example.com/x"},
        {"ws://h:80/", "ws://h/"},
        {"  http://h/a\t/b\n  ", "http://h/a/b"},
        {"http:\\\\h\\a\\b?x\\y", "http://h/a/b?x%5Cy"},
        {"http:h/p", "http://h/p"},
        {"http:///h/p", "http://h/p"},
        {"http://h/a/./b/../c/%2e%2E/d/.", "http://h/a/d/"},
        {"http://h/..", "http://h/"},
        {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
        {"http://h/%7e%zz", "http://h/%7e%25zz"},
        {"http://h/?", "http://h/?"},
        {"http://h/#", "http://h/#"},
        {"http://%41.com/", "http://a.com/"},
        {"http://user:pass@H/", "http://user:pass@h/"},
        {"http://@h/", "http://h/"},
        {"http://192.168.0.1/", "http://192.168.0.1/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://3232235521/", "http://192.168.0.1/"},
        {"http://010.0.0.1./", "http://8.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:8000/", "http://[::1]:8000/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        {"file:///C:/x", "file:///C:/x"},
        {"file:foo", "file:///foo"},
        {"file://localhost/etc", "file:///etc"},
        // Other schemes: opaque paths and hosts as written.
        {"TAG:Example.com,2024:Stream/Manifest.mpd", "tag:Example.com,2024:Stream/Manifest.mpd"},
        {"urn:dvb:metadata:x", "urn:dvb:metadata:x"},
        {"foo://Host:80/a/../b", "foo://Host:80/b"},
        {"foo://h", "foo://h"},
        {"foo:/a/./b", "foo:/a/b"},
        {"foo:/.//p", "foo:/.//p"},
        // Errors.
        {"", nullptr, UrlError::RelativeWithoutBase},
        {"segment.m4s", nullptr, UrlError::RelativeWithoutBase},
        {"/a/b", nullptr, UrlError::RelativeWithoutBase},
        {"1http://h/", nullptr, UrlError::RelativeWithoutBase},
        {"http://", nullptr, UrlError::EmptyHost},
        {"http://:80/", nullptr, UrlError::EmptyHost},
        {"http://h:65536/", nullptr, UrlError::InvalidPort},
        {"http://h:8a/", nullptr, UrlError::InvalidPort},
        {"http://256.0.0.1/", nullptr, UrlError::InvalidIpv4},
        {"http://1.2.3.4.5/", nullptr, UrlError::InvalidIpv4},
        {"http://[1::2::3]/", nullptr, UrlError::InvalidIpv6},
        {"http://[::1/", nullptr, UrlError::InvalidIpv6},
        {"http://a<b/", nullptr, UrlError::InvalidDomainCharacter},
        {"http://a%2fb/", nullptr, UrlError::InvalidDomainCharacter},
        {"http://caf\xc3\xa9.fr/", nullptr, UrlError::InvalidInternationalDomain},
        {"foo://a b/", nullptr, UrlError::InvalidDomainCharacter},
    };
    for (const auto& c : cases) {
        auto r = Url::parse(c.in);
        if (c.href) {
            // An assertion, since the lines below read the URL out of the result, which is there
            // only on success.
            ASSERT_TRUE(r.ok()) << c.in << ": " << r.message();
            EXPECT_EQ(r->href(), c.href) << c.in;
            // The normal form is a fixed point.
            auto again = Url::parse(r->href());
            ASSERT_TRUE(again.ok()) << r->href();
            EXPECT_EQ(again->href(), r->href());
        } else {
            ASSERT_FALSE(r.ok()) << c.in << " gave " << r->href();
            EXPECT_EQ(r.error(), c.error) << c.in << ": " << r.message();
        }
    }
    // A run of letters without a scheme would otherwise be a relative URL without a base, so
    // TooLong shows that the length is judged first.
    EXPECT_EQ(Url::parse(std::string(common::kMaxUrlLength + 1, 'a')).error(), UrlError::TooLong);
    EXPECT_EQ(common::url_error_text(UrlError::RelativeWithoutBase), "relative URL without a base");
}

TEST(Url, Components) {
    // Scheme and host are in mixed case to show that both are lowered, while the user name keeps
    // its capital. The port stays because 8443 is not the default of https.
    auto u = Url::parse("HTTPS://User@Dvb.GW:8443/a/b.m4s?x=1&y#frag");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_TRUE(u->is_special());
    EXPECT_EQ(u->host_kind(), UrlHostKind::Domain);
    EXPECT_EQ(u->domain(), "dvb.gw");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->path(), "/a/b.m4s");
    EXPECT_EQ(u->query(), "x=1&y");
    EXPECT_EQ(u->fragment(), "frag");

    // Works on a copy, so u keeps its query and fragment.
    Url q = *u;
    q.remove_query();
    EXPECT_EQ(q.href(), "https://User@dvb.gw:8443/a/b.m4s#frag");
    // The fragment follows the query in the text, so taking out ?x=1&y moves it forward. It must
    // still read as frag afterwards.
    EXPECT_EQ(q.fragment(), "frag");
    EXPECT_FALSE(q.query().has_value());
    q.remove_fragment();
    EXPECT_EQ(q.href(), "https://User@dvb.gw:8443/a/b.m4s");

    auto ip = Url::parse("http://10.0.0.1/p");
    EXPECT_EQ(ip->host_kind(), UrlHostKind::Ipv4);
    // A domain is reported for names only; a numeric host has none.
    EXPECT_FALSE(ip->domain().has_value());
    // The brackets are part of the host text of an IPv6 address.
    EXPECT_EQ(Url::parse("http://[::1]/")->host(), "[::1]");
    EXPECT_EQ(Url::parse("http://[::1]/")->host_kind(), UrlHostKind::Ipv6);
    auto urn = Url::parse("urn:a:b");
    EXPECT_FALSE(urn->has_host());
    // Without a host, everything after the scheme's colon is the path, further colons included.
    EXPECT_EQ(urn->path(), "a:b");
    // A scheme outside the special ones does not get its host interpreted, so even a plain name is
    // Opaque.
    EXPECT_EQ(Url::parse("foo://Host/x")->host_kind(), UrlHostKind::Opaque);
    EXPECT_EQ(Url::parse("http://h/")->query(), std::nullopt);
    EXPECT_EQ(Url::parse("http://h/?")->query(), "");
}

// One row of the join table: ref is resolved against base, and a null href means that the join
// must fail. The base itself must parse in either case.
struct JoinCase {
    const char* base;
    const char* ref;
    const char* href;  // nullptr: an error
};

TEST(Url, JoinResolvesReferences) {
    // The last segment, d;p, is dropped before a relative path is added, so g lands in /b/c/. Each
    // .. then removes one more directory, and surplus ones stop at the root: ../../../g gives /g.
    // A lone ?y keeps the whole path and replaces the query, and an empty reference keeps both.
    constexpr const char* b = "http://a/b/c/d;p?q";
    // For the tag base ending in live/manifest.mpd, ../x.m4s first drops manifest.mpd and then the
    // segment example.com,2024:live, leaving tag:x.m4s. The path has no leading slash, and none is
    // added.
    const JoinCase cases[] = {
        // The reference resolution examples of RFC 3986 section 5.4, in their WHATWG form.
        {b, "g:h", "g:h"},
        {b, "g", "http://a/b/c/g"},
        {b, "./g", "http://a/b/c/g"},
        {b, "g/", "http://a/b/c/g/"},
        {b, "/g", "http://a/g"},
        {b, "//g", "http://g/"},
        {b, "?y", "http://a/b/c/d;p?y"},
        {b, "g?y", "http://a/b/c/g?y"},
        {b, "#s", "http://a/b/c/d;p?q#s"},
        {b, "g#s", "http://a/b/c/g#s"},
        {b, ";x", "http://a/b/c/;x"},
        {b, "", "http://a/b/c/d;p?q"},
        {b, ".", "http://a/b/c/"},
        {b, "..", "http://a/b/"},
        {b, "../g", "http://a/b/g"},
        {b, "../..", "http://a/"},
        {b, "../../g", "http://a/g"},
        {b, "../../../g", "http://a/g"},
        {b, "/./g", "http://a/g"},
        {b, "/../g", "http://a/g"},
        {b, "g.", "http://a/b/c/g."},
        {b, "..g", "http://a/b/c/..g"},
        {b, "./../g", "http://a/b/g"},
        {b, "g/./h", "http://a/b/c/g/h"},
        {b, "g/../h", "http://a/b/c/h"},
        {b, "g;x=1/../y", "http://a/b/c/y"},
        {b, "g?y/./x", "http://a/b/c/g?y/./x"},
        {b, "http:g", "http://a/b/c/g"},
        // Web details.
        {b, "\\g\\h", "http://a/g/h"},
        {b, "///x/y", "http://x/y"},
        {b, "HTTPS://Other/p", "https://other/p"},
        {b, "seg 1.m4s", "http://a/b/c/seg%201.m4s"},
        {b, "a:b/c", "a:b/c"},
        {"http://dvb.gw/live/manifest.mpd", "video/seg-1.m4s?t=1", "http://dvb.gw/live/video/seg-1.m4s?t=1"},
        {"http://dvb.gw/live/", "1a:b", "http://dvb.gw/live/1a:b"},
        {"http://dvb.gw/live/", "http://[::1", nullptr},
        // Bases without a hierarchical path resolve by RFC 3986 too.
        {"tag:example.com,2024:live/manifest.mpd", "video/seg-1.m4s", "tag:example.com,2024:live/video/seg-1.m4s"},
        {"tag:example.com,2024:live/manifest.mpd", "../x.m4s", "tag:x.m4s"},
        {"tag:example.com,2024:manifest.mpd", "init.mp4", "tag:init.mp4"},
        {"urn:x", "y", "urn:y"},
        {"foo://h/a/b", "../c", "foo://h/c"},
    };
    for (const auto& c : cases) {
        auto base = Url::parse(c.base);
        ASSERT_TRUE(base.ok()) << c.base;
        auto r = base->join(c.ref);
        if (c.href) {
            ASSERT_TRUE(r.ok()) << c.base << " + " << c.ref << ": " << r.message();
            EXPECT_EQ(r->href(), c.href) << c.base << " + " << c.ref;
        } else {
            // Only the failure is checked here; unlike the parse table, these rows do not name an
            // error.
            EXPECT_FALSE(r.ok()) << c.base << " + " << c.ref << " gave " << r->href();
        }
    }
}

}  // namespace
