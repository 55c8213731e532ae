/*
 * Copies the whole X root window into an RGB buffer and writes it as a PNG, so that a failed test
 * can show what was on the screen. save_screen opens its own connection to the X server for each
 * picture and reports failure as a Result. save_screen_for_failure wraps it for use inside an
 * error message and turns either outcome into a line of text.
 */
#include "screen_capture.h"

#include <memory>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace parlavo::e2e {

namespace {

AppError capture_failure(std::string message) { return core::OtherError{"screen: " + std::move(message), {}}; }

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The position of a colour channel in a pixel, from its mask (0xff0000 -> 16).
int shift_of(unsigned long mask)
{
    int shift = 0;
    // A zero mask has no lowest set bit and would loop forever, so it gives 0. For 0xff00 the loop
    // drops eight zero bits and returns 8.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}

Result<void> save_screen(std::filesystem::path const& path)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return make_error(capture_failure("no X server"));
    Window const root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), root, &attributes);
    std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    if (!image)
        return make_error(capture_failure("cannot read the screen"));

    int const red = shift_of(image->red_mask);
    int const green = shift_of(image->green_mask);
    int const blue = shift_of(image->blue_mask);
    // Three bytes per pixel with no padding between rows, which the row stride of width * 3 below
    // relies on.
    std::vector<guchar> pixels(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long const pixel = XGetPixel(image.get(), x, y);
            // With mask 0xff0000, pixel 0x336699 gives 0x330000, shifted by 16 to 0x33.
            pixels[at++] = static_cast<guchar>((pixel & image->red_mask) >> red);
            pixels[at++] = static_cast<guchar>((pixel & image->green_mask) >> green);
            pixels[at++] = static_cast<guchar>((pixel & image->blue_mask) >> blue);
        }
    }
    // The pixbuf borrows the buffer and has no destroy callback, so `pixels` must outlive it.
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, image->width,
                                                  image->height, image->width * 3, nullptr, nullptr);
    GError* error = nullptr;
    bool const saved = gdk_pixbuf_save(picture, path.c_str(), "png", &error, nullptr);
    g_object_unref(picture);
    if (!saved) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return make_error(capture_failure("cannot write " + path.string() + ": " + message));
    }
    return {};
}

std::string save_screen_for_failure(std::string const& name)
{
    std::filesystem::path const folder = PARLAVO_E2E_OUTPUT_DIR;
    // Taking the error code keeps this from throwing; a folder that could not be made shows up as
    // save_screen's write error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto const path = folder / (name + ".png");
    auto const saved = save_screen(path);
    if (!saved.has_value())
        return "(no screenshot: " + saved.error().to_string() + ")";
    return "(screenshot: " + path.string() + ")";
}

}
