#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// What the account manager tells analytics when a user signs in or out: who the user is,
// the account's properties, and the "sign_in" / "sign_out" events. The program's adapter
// forwards each call to the process-wide analytics functions (which only change analytics
// state and spawn their sending tasks, so none of them waits); tests pass a recorder.
// Called from the runtime thread.
namespace parlavo::auth {

class AccountAnalytics {
public:
    virtual ~AccountAnalytics() = default;

    // None clears the user id.
    virtual void set_user_id(std::optional<std::string> user_id) = 0;
    virtual void set_account_properties(std::string auth_mode, bool llm_correction_enabled) = 0;
    virtual void identify(nlohmann::json person_properties) = 0;
    virtual void track(std::string event_name, nlohmann::json properties) = 0;
};

}
