#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "src/http/body.hpp"
#include "src/receiver/api.hpp"

namespace skerrow::receiver {
namespace {

http::Response call(const http::Scope& scope, const std::string& path, std::string body) {
    for (const auto& r : scope.routes) {
        if (r.path != path) continue;
        http::Request req;
        req.method = r.method;
        req.path = "/api/receiver" + path;
        req.body = std::move(body);
        boost::asio::io_context io;
        auto f = boost::asio::co_spawn(io, r.handler(std::move(req)), boost::asio::use_future);
        io.run();
        return f.get();
    }
    ADD_FAILURE() << "no route " << path;
    return http::Response::empty(500);
}

TEST(ReceiverApi, GetStatsAndListDevices) {
    PacketReaderInfo info;
    info.filesize = 1880;
    info.position = 376;
    info.status = PackerReaderStatus::Running;
    auto scope = api::service([info](core::ContextID id) -> std::optional<PacketReaderInfo> {
        if (id != 3) return std::nullopt;
        return info;
    });
    EXPECT_EQ(scope.prefix, "/receiver");
    ASSERT_EQ(scope.routes.size(), 2u);
    EXPECT_EQ(scope.routes[0].path, "/get_stats");
    EXPECT_EQ(scope.routes[1].path, "/list_devices");

    auto ok = call(scope, "/get_stats", R"({"ctx":3})");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, to_json(info));
    EXPECT_EQ(ok.headers.get("Content-Type"), "application/json");

    auto missing = call(scope, "/get_stats", R"({"ctx":999})");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "Context not found");

    auto bad = call(scope, "/get_stats", R"({"cx":3})");
    EXPECT_EQ(bad.status, 400u);

    auto devices = call(scope, "/list_devices", "");
    EXPECT_EQ(devices.status, 200u);
    EXPECT_EQ(devices.body, "[]");
    ASSERT_TRUE(scope.routes[0].doc.has_value());
    EXPECT_EQ(scope.routes[0].doc->operation_id, "get_stats");
    EXPECT_EQ(scope.routes[0].doc->responses[0].description, "Get PCAP Receiver stats");
    EXPECT_EQ(scope.routes[1].doc->responses[0].description, "List of Network Devices available on the server");
}

}  // namespace
}  // namespace skerrow::receiver
