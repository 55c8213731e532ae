/*
 * Draws the icon in memory and samples its pixels, so the picture is checked by shape and colour
 * without a stored image to compare with.
 */
#include "shell/default_window_icon.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace parlavo::shell {
namespace {

std::array<std::uint8_t, 4> pixel(WindowIcon const& icon, int x, int y)
{
    // Rows are stored one after another with four bytes per pixel. At width 32, pixel (16, 2)
    // starts at byte (2 * 32 + 16) * 4 = 320.
    auto const* p = &icon.rgba[static_cast<std::size_t>((y * icon.width + x) * 4)];
    return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultWindowIcon, IsADarkRoundedSquareWithAnOrangeMark)
{
    auto const icon = draw_default_window_icon();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 4096u);

    // Rounded: the corners stay transparent while the middle of each edge is covered.
    for (auto const& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {1, 1}})
        EXPECT_EQ(pixel(icon, x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(pixel(icon, 16, 2), (std::array<std::uint8_t, 4>{7, 7, 7, 255}));
    EXPECT_EQ(pixel(icon, 2, 16)[3], 255);

    // Only fully opaque pixels of the exact colour count; blended ones do not. The lower bound
    // leaves room for small changes to the mark.
    int orange = 0;
    for (int y = 8; y < 24; ++y) {
        for (int x = 4; x < 28; ++x) {
            if (pixel(icon, x, y) == std::array<std::uint8_t, 4>{0xF9, 0x73, 0x16, 255})
                ++orange;
        }
    }
    EXPECT_GT(orange, 20);
    EXPECT_EQ(draw_default_window_icon().rgba, icon.rgba);
}

}
}
