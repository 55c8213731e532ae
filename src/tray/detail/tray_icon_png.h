#pragma once

#include <cstdint>
#include <span>

namespace parlavo::tray::detail {

// The tray icon: a 44 x 28 PNG, 8-bit grey with alpha, from src/tray/tray_icon.png (the
// build turns the file into this array).
std::span<std::uint8_t const> tray_icon_png();

}
