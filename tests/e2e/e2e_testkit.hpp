// What the end-to-end tests share: the bundled sample's description, reading a whole file, the
// carousel routes on a test server, and waiting for a carousel over them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/carousels/api.hpp"
#include "src/tests/http_testclient.hpp"

namespace skerrow::e2e_test {

inline const std::filesystem::path kDescription =
    std::filesystem::path(SKERROW_SOURCE_DIR) / "tools" / "capgen" / "samples" / "nip-sample.json";

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until context `ctx` has the carousel of `endpoint` (its JSON form): a download needs a
// session the context has seen. False when it did not come within 20 s.
inline bool wait_for_carousel(unsigned short port, std::uint32_t ctx, const std::string& endpoint) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string body = "{\"ctx\":" + std::to_string(ctx) + ",\"endpoint\":" + endpoint + "}";
    while (skerrow::testing::post_json(port, "/api/carousels/get_carousel", body).status != 200) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The carousel routes on a test server over a state of their own. A capture the test writes to
// `temporary_` is removed at the end.
class CarouselRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto router = std::make_shared<http::Router>();
        router->api().mount(carousels::api::service(state_));
        server_ = std::make_unique<skerrow::testing::TestServer>(router);
    }
    void TearDown() override {
        state_.stop_all();
        server_.reset();
        if (!temporary_.empty()) std::filesystem::remove(temporary_);
    }

    core::State state_;
    std::unique_ptr<skerrow::testing::TestServer> server_;
    std::filesystem::path temporary_;
};

}  // namespace skerrow::e2e_test
