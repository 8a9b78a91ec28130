/*
 * Pins down the behaviour of one endpoint value type: equality and hashing, debug text, JSON, and
 * XML as a list inside a record. Each test builds its expected values through one small helper and
 * compares them with what the type or the record reader returns. The input cases sit in local
 * tables, and every loop streams the offending input, so a failure names its row. Reader failures
 * are checked by message text, which makes that wording part of the contract. The tests share no
 * mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "common/src/record.hpp"
#include "signalling/src/dvbnip/endpointaddress.hpp"

namespace {

using signalling::dvbnip::EndpointAddress;
using signalling::dvbnip::EndpointAddressNs;

// Positional arguments follow the member order of the aggregate, so reordering the members of
// EndpointAddress would silently change what these tests build. A string literal converts to the
// optional source, and std::nullopt leaves it out.
EndpointAddress ep(std::optional<std::string> src, std::string dst, std::uint16_t port, std::optional<std::uint64_t> tsi) {
    return EndpointAddress{std::move(src), std::move(dst), port, tsi};
}

TEST(EndpointAddress, EqualityAndHashCoverEveryFieldAsWritten) {
    const auto base = ep(std::nullopt, "224.0.23.14", 3937, 1);
    // Each differs from `base` in one field; texts are compared as written, an empty source is
    // not an absent one, TSI 0 is not an absent TSI.
    const EndpointAddress others[] = {
        ep("10.0.0.1", "224.0.23.14", 3937, 1),
        ep("", "224.0.23.14", 3937, 1),
        ep(std::nullopt, "224.000.023.014", 3937, 1),
        ep(std::nullopt, "224.0.23.14", 3938, 1),
        ep(std::nullopt, "224.0.23.14", 3937, std::nullopt),
        ep(std::nullopt, "224.0.23.14", 3937, 0),
    };
    // The set starts with `base` and grows with each variant, so a later variant is looked up
    // against the earlier ones too, not only against `base`.
    std::unordered_set<EndpointAddress> set{base};
    for (const auto& o : others) {
        EXPECT_NE(o, base) << o.debug();
        // The lookup has to come before the insert, since afterwards it would find the variant
        // itself.
        EXPECT_FALSE(set.count(o)) << o.debug();
        set.insert(o);
    }
    // One base plus six variants. A smaller size would mean that two of them compared equal.
    EXPECT_EQ(set.size(), 7u);
    // A separately built endpoint with the same content must be found, so the lookup works by
    // value and not by object identity.
    EXPECT_TRUE(set.count(ep(std::nullopt, "224.0.23.14", 3937, 1)));
    // Equal values must hash equally, or an unordered container could miss a key it holds.
    EXPECT_EQ(std::hash<EndpointAddress>{}(base), std::hash<EndpointAddress>{}(EndpointAddress(base)));
    // Framed parts: moving text between source and destination changes the key.
    EXPECT_NE(std::hash<EndpointAddress>{}(ep("ab", "c", 1, 1)), std::hash<EndpointAddress>{}(ep("a", "bc", 1, 1)));
}

TEST(EndpointAddress, DebugText) {
    // Absent and present optionals print as None and Some(...), texts are quoted, and numbers are
    // bare.
    EXPECT_EQ(ep(std::nullopt, "224.0.23.14", 3937, 1).debug(),
              "EndpointAddress { network_source_address: None, network_destination_group_address: \"224.0.23.14\", "
              "transport_destination_port: 3937, media_transport_session_identifier: Some(1) }");
    // The fmt formatter gives the same form as debug(). A quote and a backslash inside a text are
    // escaped, so a\"b prints with a backslash before the quote, and port 0 is printed like any
    // other.
    EXPECT_EQ(fmt::format("{}", ep("a\"b", "x\\y", 0, std::nullopt)),
              "EndpointAddress { network_source_address: Some(\"a\\\"b\"), network_destination_group_address: "
              "\"x\\\\y\", transport_destination_port: 0, media_transport_session_identifier: None }");
}

TEST(EndpointAddress, JsonObjectLeavesAbsentFieldsOut) {
    EXPECT_EQ(ep(std::nullopt, "239.1.1.1", 5000, std::nullopt).to_json(),
              R"({"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000})");
    // 18446744073709551615 is the largest 64-bit unsigned value. It must come out digit for digit,
    // which a detour through a double would not manage.
    EXPECT_EQ(ep("10.0.0.1", "239.1.1.1", 5000, 18446744073709551615ull).to_json(),
              R"({"NetworkSourceAddress":"10.0.0.1","NetworkDestinationGroupAddress":"239.1.1.1",)"
              R"("TransportDestinationPort":5000,"MediaTransportSessionIdentifier":18446744073709551615})");
}

TEST(EndpointAddress, JsonReaderAcceptsObjectsAndArrays) {
    // Objects match by key in any order, treat null as absent and skip unknown keys, even nested
    // ones such as x. Arrays match by position in the order source, destination, port, session
    // identifier, with null marking an absent optional.
    struct Ok {
        const char* json;
        EndpointAddress want;
    } oks[] = {
        {R"({"NetworkSourceAddress":null,"NetworkDestinationGroupAddress":"239.1.1.1","TransportDestinationPort":5000,"x":[1,{}]})",
         ep(std::nullopt, "239.1.1.1", 5000, std::nullopt)},
        {R"({"TransportDestinationPort":1,"MediaTransportSessionIdentifier":7,"NetworkDestinationGroupAddress":"a","NetworkSourceAddress":"s"})",
         ep("s", "a", 1, 7)},
        {R"([null,"239.1.1.1",5000,7])", ep(std::nullopt, "239.1.1.1", 5000, 7)},
        {R"(["s","d",65535,null])", ep("s", "d", 65535, std::nullopt)},
    };
    for (const auto& c : oks) {
        auto r = EndpointAddress::from_json(c.json);
        // Stops before the dereference below, which needs a successful result.
        ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().message;
        EXPECT_EQ(*r, c.want) << c.json;
    }
    // Ports must fit 16 bits, so 70000 is an invalid value while the text \"5000\" is an invalid
    // type. Keys are case-sensitive, a repeated key fails even when the field is otherwise fine,
    // and an array of three is too short even though its missing last item is optional.
    struct Bad {
        const char* json;
        const char* starts;
    } bads[] = {
        {R"({})", "missing field `NetworkDestinationGroupAddress`"},
        {R"({"NetworkDestinationGroupAddress":"a"})", "missing field `TransportDestinationPort`"},
        {R"({"NetworkDestinationGroupAddress":"a","TransportDestinationPort":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"NetworkDestinationGroupAddress":"a","TransportDestinationPort":"5000"})", "invalid type: string \"5000\", expected u16"},
        {R"({"NetworkDestinationGroupAddress":"a","TransportDestinationPort":1,"MediaTransportSessionIdentifier":-1})", "invalid value"},
        {R"({"NetworkDestinationGroupAddress":"a","TransportDestinationPort":1,"MediaTransportSessionIdentifier":1.5})", "invalid type"},
        {R"({"NetworkDestinationGroupAddress":"a","NetworkDestinationGroupAddress":"b","TransportDestinationPort":1})", "duplicate field `NetworkDestinationGroupAddress`"},
        {R"({"networkdestinationgroupaddress":"a","TransportDestinationPort":1})", "missing field `NetworkDestinationGroupAddress`"},
        {R"([null,"239.1.1.1",5000])", "invalid length 3, expected struct EndpointAddress with 4 elements"},
        {R"([null,"239.1.1.1",5000,7,8])", ""},
        {R"("239.1.1.1")", "invalid type: string \"239.1.1.1\", expected struct EndpointAddress"},
        {R"(5)", "invalid type: integer `5`, expected struct EndpointAddress"},
        {R"(null)", "invalid type: null, expected struct EndpointAddress"},
    };
    for (const auto& c : bads) {
        auto r = EndpointAddress::from_json(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // rfind from position 0 tests for a prefix only, so whatever the reader appends after the
        // reason is left open.
        EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << c.json << ": " << r.error().message;
    }
}

// An endpoint inside a record, as the gateway configuration holds it.
struct EpHolder {
    // Repeated elements are collected here in document order. No element at all is not exercised.
    std::vector<EndpointAddress> endpoint;
    static constexpr std::string_view record_name = "EpHolder";
    // Ties the XML element name to the member. The reader and writer work from this list, so an
    // element not named here is skipped.
    static constexpr auto fields() { return std::tuple{common::record::field("EndpointAddress", &EpHolder::endpoint)}; }
};

TEST(EndpointAddress, XmlReadAnyOrderAnyPrefixAndWriteBack) {
    // The root is called H, not the record name, and is still accepted. Prefixes are ignored when
    // matching, the attribute a is dropped, and Other is skipped whole: were its inner port read,
    // the real one would be a duplicate.
    auto r = common::record::read_xml<EpHolder>(
        "<H><EndpointAddress a='1'><x:MediaTransportSessionIdentifier>9</x:MediaTransportSessionIdentifier>"
        "<Other><TransportDestinationPort>1</TransportDestinationPort></Other>"
        "<ns:TransportDestinationPort>50001</ns:TransportDestinationPort>"
        "<NetworkDestinationGroupAddress>225.80.232.176</NetworkDestinationGroupAddress></EndpointAddress>"
        "<EndpointAddress><NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress>"
        "<TransportDestinationPort>2</TransportDestinationPort></EndpointAddress></H>");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->endpoint.size(), 2u);
    EXPECT_EQ(r->endpoint[0], ep(std::nullopt, "225.80.232.176", 50001, 9));
    EXPECT_EQ(r->endpoint[1], ep(std::nullopt, "d", 2, std::nullopt));

    auto xml = common::record::write_xml(*r, "H");
    ASSERT_TRUE(xml.ok());
    // Writing is canonical rather than a copy of the input: prefixes and unknown content are gone,
    // children follow the field order, and absent optionals leave no element behind.
    EXPECT_EQ(*xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><H><EndpointAddress><NetworkDestinationGroupAddress>225.80.232.176"
              "</NetworkDestinationGroupAddress><TransportDestinationPort>50001</TransportDestinationPort>"
              "<MediaTransportSessionIdentifier>9</MediaTransportSessionIdentifier></EndpointAddress><EndpointAddress>"
              "<NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress><TransportDestinationPort>2"
              "</TransportDestinationPort></EndpointAddress></H>");

    // The duplicate case mixes a plain and a prefixed port, which count as the same field. 65536
    // is one past the 16-bit range, and since XML content is text, the error quotes it as a
    // string.
    struct Bad {
        const char* xml;
        const char* error;
    } bads[] = {
        {"<H><EndpointAddress><NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress></EndpointAddress></H>",
         "missing field `TransportDestinationPort`"},
        {"<H><EndpointAddress><TransportDestinationPort>1</TransportDestinationPort></EndpointAddress></H>",
         "missing field `NetworkDestinationGroupAddress`"},
        {"<H><EndpointAddress><NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress><TransportDestinationPort>1"
         "</TransportDestinationPort><ns:TransportDestinationPort>1</ns:TransportDestinationPort></EndpointAddress></H>",
         "duplicate field `TransportDestinationPort`"},
        {"<H><EndpointAddress><NetworkDestinationGroupAddress>d</NetworkDestinationGroupAddress><TransportDestinationPort>65536"
         "</TransportDestinationPort></EndpointAddress></H>",
         "invalid type: string \"65536\", expected u16"},
    };
    for (const auto& c : bads) {
        auto b = common::record::read_xml<EpHolder>(c.xml);
        ASSERT_FALSE(b.ok()) << c.xml;
        // Unlike the JSON cases, the whole message must match here.
        EXPECT_EQ(b.error().message, c.error);
    }
}

TEST(EndpointAddress, TwinConvertsFieldForField) {
    // The twin takes the same four values in the same order. into() is called on an rvalue, so
    // `ns` should not be read afterwards.
    EndpointAddressNs ns{"s", "d", 5, 6};
    EXPECT_EQ(std::move(ns).into(), ep("s", "d", 5, 6));
    common::record::SchemaSet s;
    // The twin's schema uses prefixed element names, while its converted value equals the plain
    // type.
    EXPECT_NE(common::record::schema<EndpointAddressNs>(s).find("ns:TransportDestinationPort"), std::string::npos);
}

}  // namespace
