#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "settings/app_settings.h"
#include "support/test_jwt.h"

// Access tokens and stored settings records for the account tests.
namespace parlavo::auth::fixtures {

// A signed token with `claims` that expires in an hour.
inline std::string token_for(nlohmann::json claims)
{
    claims["exp"] = parlavo::testing::unix_now() + 3600;
    return parlavo::testing::make_test_jwt(claims);
}

inline std::string ana_token() { return token_for({{"sub", "user-1"}, {"email", "ana@example.com"}}); }

// The default record with `changes` merged over it, as "app_settings" stores it.
inline nlohmann::json record_with(nlohmann::json const& changes)
{
    auto record = settings::AppSettings{}.to_json_value();
    record.merge_patch(changes);
    return record;
}

inline nlohmann::json settings_file_with(nlohmann::json app_settings)
{
    return {{"app_settings", std::move(app_settings)}, {"launch_at_login_migrated_v1", true}};
}

}
