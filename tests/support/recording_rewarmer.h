#pragma once

#include <string>
#include <vector>

#include "auth/rewarm.h"
#include "settings/app_settings.h"

namespace parlavo::testing {

// Records each re-warm request: the access token it carried, in order.
class RecordingRewarmer final : public auth::Rewarmer {
public:
    boost::asio::awaitable<void> invalidate_and_rewarm(settings::AppSettings settings) override
    {
        m_access_tokens.push_back(settings.access_token);
        co_return;
    }

    std::vector<std::string> const& access_tokens() const { return m_access_tokens; }

private:
    std::vector<std::string> m_access_tokens;
};

}
