#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// URLs of the program's own scheme, as the desktop passes them on the command line, and their
// safe form for log lines: sign-in callbacks carry codes and tokens in the query and fragment.
namespace parlavo::platform {

inline constexpr std::string_view deep_link_scheme = "parlavo";

// True for "parlavo:..." in any letter case, as URL schemes are case-insensitive.
bool is_deep_link_url(std::string_view text);

// The arguments after the program name that are deep links, in order; everything else on the
// command line is not handed to the running instance.
std::vector<std::string> deep_link_urls_from_args(std::span<char const* const> args);

// The URL with every query and fragment value replaced by "***"; keys stay, so that a log
// still tells which parameters came. An item without "=" may itself be a token and is masked.
std::string mask_url_for_log(std::string_view url);

}
