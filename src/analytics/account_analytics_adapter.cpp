/*
 * Forwards the account interface's calls to the free functions of the same names, moving the
 * arguments along.
 */
#include "analytics/account_analytics_adapter.h"

#include "analytics/analytics.h"

namespace parlavo::analytics {

void AccountAnalyticsAdapter::set_user_id(std::optional<std::string> user_id)
{
    // The namespace qualifier is needed: unqualified, the name would find this member function,
    // which would call itself.
    analytics::set_user_id(std::move(user_id));
}

void AccountAnalyticsAdapter::set_account_properties(std::string auth_mode, bool llm_correction_enabled)
{
    analytics::set_account_properties(std::move(auth_mode), llm_correction_enabled);
}

void AccountAnalyticsAdapter::identify(nlohmann::json person_properties)
{
    analytics::identify(std::move(person_properties));
}

void AccountAnalyticsAdapter::track(std::string event_name, nlohmann::json properties)
{
    analytics::track(std::move(event_name), std::move(properties));
}

}
