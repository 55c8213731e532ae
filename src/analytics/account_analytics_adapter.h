#pragma once

#include "auth/account_analytics.h"

// What the account manager is given as its analytics link in the running program: each call
// goes to the process's analytics (analytics/analytics.h), so it does nothing before
// analytics::init. Stateless; any thread.
namespace parlavo::analytics {

class AccountAnalyticsAdapter final : public auth::AccountAnalytics {
public:
    void set_user_id(std::optional<std::string> user_id) override;
    void set_account_properties(std::string auth_mode, bool llm_correction_enabled) override;
    void identify(nlohmann::json person_properties) override;
    void track(std::string event_name, nlohmann::json properties) override;
};

}
