#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

// The parts of an absolute URL that the auth callback reads: "parlavo://auth/callback?x=1#y"
// has the scheme "parlavo", the authority "auth", the path "/callback", the query "x=1" and
// the fragment "y". Nothing is decoded; the scheme is lower-cased, as schemes compare
// without case. Pure functions; any thread.
namespace parlavo::auth {

struct UrlParts {
    std::string scheme;
    std::string authority;  // between "//" and the path; empty without "//"
    std::string path;
    std::string query;     // after the first "?", without it
    std::string fragment;  // after the first "#", without it
};

// Fails with a short reason that never repeats the URL's text.
tl::expected<UrlParts, std::string> split_url(std::string_view url);

}
