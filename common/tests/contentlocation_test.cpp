#include <gtest/gtest.h>

#include "common/src/contentlocation.hpp"

namespace {

TEST(ContentLocationPath, GatewayHostKeepsPathAndQueryOtherHostsArePrefixed) {
    struct Case {
        const char* location;
        const char* path;
    } cases[] = {
        // No absolute URL: unchanged.
        {"", ""},
        {"bootstrap.multipart", "bootstrap.multipart"},
        {"dir/../a b.xml", "dir/../a b.xml"},
        {"/already/a/path?q", "/already/a/path?q"},
        {"http://", "http://"},
        {"http://bad host/x", "http://bad host/x"},
        // The gateway's own host: path and query, no port, no fragment.
        {"http://dvb.gw/nip/bootstrap.multipart", "/nip/bootstrap.multipart"},
        {"HTTP://DVB.GW:8080/a/./b/../c.mpd?x=1&y#frag", "/a/c.mpd?x=1&y"},
        {"http://dvb.gw/seg.m4s?", "/seg.m4s?"},
        {"http://dvb.gw", "/"},
        {"https://dvb.gw/x#only-fragment", "/x"},
        {"http://dvb.gw.example/x?q", "/dvb.gw.example/x"},
        // Other hosts: "/" + host + path; query, port and fragment dropped.
        {"http://cdn.example.com/live/seg-1.m4s?token=abc#f", "/cdn.example.com/live/seg-1.m4s"},
        {"HTTP://Example.COM:80", "/example.com/"},
        {"http://239.1.1.1:9000/x", "/239.1.1.1/x"},
        {"http://0x7f.1/x", "/127.0.0.1/x"},
        {"http://[2001:DB8::1]:8000/x", "/[2001:db8::1]/x"},
        // No host: the path alone.
        {"urn:dvb:metadata:cs:x", "dvb:metadata:cs:x"},
        {"tag:example.com,2024:stream/m.mpd?q", "example.com,2024:stream/m.mpd"},
        // Another scheme's host is a name too, compared as written.
        {"foo://dvb.gw/x?q", "/x?q"},
        {"foo://DVB.GW/x?q", "/DVB.GW/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::get_content_location_path(c.location), c.path) << c.location;
}

}  // namespace
