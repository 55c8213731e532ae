#pragma once

#include "core/result.h"

// Makes the desktop hand URLs of the program's scheme ("parlavo:") to this executable, which
// then passes them to the running instance. Done at every start, so that a moved or updated
// executable stays the one that is called; registering again changes nothing.
namespace parlavo::platform {

class UrlSchemeRegistration {
public:
    virtual ~UrlSchemeRegistration() = default;

    virtual Result<void> register_url_scheme() = 0;
};

}
