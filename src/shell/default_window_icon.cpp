/*
 * Paints the icon from shapes given in pixel units. For each pixel a grid of sample points is
 * tested against the rounded square and then against the pulse and bars, and the hit counts give
 * both the colour and the alpha.
 */
#include "shell/default_window_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace parlavo::shell {

namespace {

constexpr int size = 32;
// Each pixel is the average of samples x samples points, which smooths the edges.
constexpr int samples = 4;

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour square_colour{0x07, 0x07, 0x07};
constexpr Colour accent_colour{0xF9, 0x73, 0x16};

struct Point {
    double x, y;
};

constexpr double square_inset = 1.0;
constexpr double square_radius = 7.0;
// Also how far the round ends reach past a line's end points: the pulse ending at x 20.5 and the
// middle bar starting at 22.5 meet at 21.5.
constexpr double line_half_width = 1.0;

// The pulse: flat, a beat up and down, flat again, ending before the bars.
constexpr std::array pulse{
    Point{6.0, 16.0}, Point{10.0, 16.0}, Point{12.0, 11.0}, Point{15.0, 22.0},
    Point{17.5, 9.0}, Point{19.5, 16.0}, Point{20.5, 16.0},
};

struct Bar {
    double left, right, y;
};
constexpr std::array bars{
    Bar{22.5, 26.0, 12.0},
    Bar{22.5, 26.0, 16.0},
    Bar{22.5, 26.0, 20.0},
};

// Measures how far the point lies outside an inner square from 8 to 24, which handles edges and
// corners in one test. (1.5, 16) gives 6.5 squared, 42.25, within 49; (1.5, 1.5) gives 84.5 and is
// cut off by the corner.
bool in_rounded_square(Point p)
{
    double const low = square_inset + square_radius;
    double const high = size - square_inset - square_radius;
    double const dx = std::max({low - p.x, 0.0, p.x - high});
    double const dy = std::max({low - p.y, 0.0, p.y - high});
    return dx * dx + dy * dy <= square_radius * square_radius;
}

double distance_to_segment(Point p, Point a, Point b)
{
    double const vx = b.x - a.x;
    double const vy = b.y - a.y;
    // The nearest point's position along the segment, 0 at a and 1 at b; the clamp gives the line
    // its round ends. The divisor is the squared length, so a and b must differ, as they do in the
    // tables above.
    double const t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

bool on_accent(Point p)
{
    for (std::size_t i = 0; i + 1 < pulse.size(); ++i) {
        if (distance_to_segment(p, pulse[i], pulse[i + 1]) <= line_half_width)
            return true;
    }
    return std::any_of(bars.begin(), bars.end(), [&](Bar const& bar) {
        return distance_to_segment(p, {bar.left, bar.y}, {bar.right, bar.y}) <= line_half_width;
    });
}

}

WindowIcon draw_default_window_icon()
{
    WindowIcon icon{.width = size, .height = size, .rgba = std::vector<std::uint8_t>(size * size * 4)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int square_hits = 0;
            int accent_hits = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // The half step centres the samples in their cells, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    Point const p{x + (sx + 0.5) / samples, y + (sy + 0.5) / samples};
                    if (!in_rounded_square(p))
                        continue;
                    // The accent lies inside the square and covers it.
                    if (on_accent(p))
                        ++accent_hits;
                    else
                        ++square_hits;
                }
            }
            int const covered = square_hits + accent_hits;
            auto* pixel = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            // Leaves the pixel at the vector's zeros, fully transparent, and keeps mix from
            // dividing by zero.
            if (covered == 0)
                continue;
            // Averages over the covered samples only, so edge pixels do not darken; their
            // transparency is in the alpha alone. With 4 square and 12 accent hits, red is (28 +
            // 2988 + 8) / 16 = 189.
            auto const mix = [&](std::uint8_t square, std::uint8_t accent) {
                return static_cast<std::uint8_t>((square * square_hits + accent * accent_hits + covered / 2) / covered);
            };
            pixel[0] = mix(square_colour.r, accent_colour.r);
            pixel[1] = mix(square_colour.g, accent_colour.g);
            pixel[2] = mix(square_colour.b, accent_colour.b);
            // Rounded share of covered samples: 8 of 16 give 128, and 16 of 16 give 255.
            pixel[3] = static_cast<std::uint8_t>((covered * 255 + samples * samples / 2) / (samples * samples));
        }
    }
    return icon;
}

}
