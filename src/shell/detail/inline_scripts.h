#pragma once

#include <string_view>
#include <vector>

// The inline scripts of an HTML page, whose hashes the page's content security policy must
// list for the web view to run them. Pure function; any thread.
namespace parlavo::shell::detail {

// The text of each script element without a "src" attribute, exactly as it stands between
// the opening and the closing tag (line breaks and indentation included), in page order.
// A script element that is never closed is left out: a browser would not run it either.
std::vector<std::string_view> inline_scripts(std::string_view html);

}
