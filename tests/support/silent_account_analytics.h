#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/account_analytics.h"

// Account analytics that drop every call, for tests that build an AuthManager but do not
// look at what it tells analytics.
namespace parlavo::testing {

class SilentAccountAnalytics final : public auth::AccountAnalytics {
public:
    void set_user_id(std::optional<std::string>) override { }
    void set_account_properties(std::string, bool) override { }
    void identify(nlohmann::json) override { }
    void track(std::string, nlohmann::json) override { }
};

}
