/*
 * Runs a table of endpoints through the two channel predicates and clone_or_strip_source_address,
 * and expects a copy to keep its source address in exactly the rows where one of the predicates
 * holds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/endpointaddressextra.hpp"

namespace skerrow {
namespace {

// The fields of EndpointAddress, in its order.
struct Endpoint {
    // The cases fill these fields by position, so reordering them would change what each row
    // means.
    std::optional<std::string> network_source_address;
    std::string network_destination_group_address;
    std::uint16_t transport_destination_port = 0;
    std::optional<std::uint64_t> media_transport_session_identifier;
    bool operator==(const Endpoint&) const = default;
};

TEST(EndpointAddressExtra, BootstrapSessions) {
    struct Case {
        Endpoint e;
        bool announcement, naci;
        std::optional<std::string> copied_source;
    } cases[] = {
        {{"10.0.0.1", "224.0.23.14", 3937, 0}, true, false, "10.0.0.1"},
        {{"10.0.0.1", "224.0.23.14", 3937, 1}, false, true, "10.0.0.1"},
        {{"10.0.0.1", "224.0.23.14", 3937, std::nullopt}, false, false, std::nullopt},
        {{"10.0.0.1", "224.0.23.14", 3937, 2}, false, false, std::nullopt},
        {{std::nullopt, "224.0.23.14", 3938, 0}, false, false, std::nullopt},
        {{"10.0.0.1", "239.1.1.1", 3937, 0}, false, false, std::nullopt},
        {{"10.0.0.1", "224.000.023.014", 3937, 0}, false, false, std::nullopt},
        {{"10.0.0.1", " 224.0.23.14", 3937, 1}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.e.network_destination_group_address);
        EXPECT_EQ(is_announcement_channel(c.e), c.announcement);
        EXPECT_EQ(is_naci_channel(c.e), c.naci);
        Endpoint copy = clone_or_strip_source_address(c.e);
        EXPECT_EQ(copy.network_source_address, c.copied_source);
        // Whether or not the source is stripped, the other three fields come through unchanged.
        EXPECT_EQ(copy.network_destination_group_address, c.e.network_destination_group_address);
        EXPECT_EQ(copy.transport_destination_port, c.e.transport_destination_port);
        EXPECT_EQ(copy.media_transport_session_identifier, c.e.media_transport_session_identifier);
    }
}

}  // namespace
}  // namespace skerrow
