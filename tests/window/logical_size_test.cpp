// Device-pixel sizes of the window turned into the logical sizes its log lines and browser view
// use: divided by the scale factor, rounded half away from zero, clamped to 32 bits.
#include <gtest/gtest.h>

#include <limits>

#include "src/webview.hpp"

namespace skerrow::webview {
namespace {

TEST(WindowLogicalSize, DividesRoundsAndClamps) {
    constexpr unsigned kMax = std::numeric_limits<unsigned>::max();
    const struct {
        double width, height, scale;
        unsigned logical_width, logical_height;
    } cases[] = {
        {1920, 1080, 1.0, 1920, 1080},
        {1001, 600, 1.5, 667, 400},  // 667.33 rounds to the nearest
        {3, 5, 2.0, 2, 3},           // halves away from zero
        {800, 600, 0.0, 800, 600},   // no usable scale factor: taken as 1
        {-10, 1e12, 1.0, 0, kMax},   // clamped to the unsigned 32-bit range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scale));
        const LogicalSize s = to_logical(c.width, c.height, c.scale);
        EXPECT_EQ(s.width, c.logical_width);
        EXPECT_EQ(s.height, c.logical_height);
    }
}

}  // namespace
}  // namespace skerrow::webview
