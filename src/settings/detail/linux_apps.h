#pragma once

#include <optional>
#include <string_view>

#include "settings/enums.h"

// The names under which the applications of the classifier's table are known on a Linux
// desktop: the file names of their executables as their Linux packages install them, and the
// window classes and Flatpak application ids their windows carry.
namespace parlavo::settings::detail {

// `lower_name`: the lower-cased file name of a Linux executable.
std::optional<AppCategory> linux_executable_category(std::string_view lower_name);

// `window_class`: the class part of a window's WM_CLASS, compared exactly with Flatpak
// application ids and in any letter case with the classes the applications choose.
std::optional<AppCategory> window_class_category(std::string_view window_class);

}
