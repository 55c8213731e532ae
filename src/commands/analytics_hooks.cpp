/*
 * Fills the hook struct with lambdas that pass each call on to the process-wide analytics
 * functions, moving the texts and the property object through.
 */
#include "analytics/analytics.h"
#include "commands/command_context.h"

namespace parlavo::commands {

AnalyticsHooks AnalyticsHooks::process_wide()
{
    return AnalyticsHooks{
        .track = [](std::string event_name,
                    nlohmann::json properties) { analytics::track(std::move(event_name), std::move(properties)); },
        .set_account_properties =
            [](std::string auth_mode, bool llm_correction_enabled) {
                analytics::set_account_properties(std::move(auth_mode), llm_correction_enabled);
            },
    };
}

}
