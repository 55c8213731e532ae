#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "backend/replies.h"
#include "core/result.h"
#include "settings/app_settings.h"

// A signed-in user's preferences follow the account: after each local save the
// synchronised part of the settings record is pushed to the maker's API, and on request the
// server's copy is pulled and merged into the local record. Fourteen keys travel; the
// hotkey, the API base, the account mode, the tokens, the silence limit, the input device,
// the permissions flag and the device identifier stay on this machine.
//
// The push runs in a detached task of its own (the settings-save command spawns it) and only
// logs; the pull is awaited by the sync command, which stores the merged record itself.
// Nothing here keeps state; any thread.
namespace parlavo::config {

// The 14 synchronised keys with the JSON forms the settings record gives them.
nlohmann::json build_settings_payload(settings::AppSettings const& settings);

// `local` with each synchronised key of `remote` that reads as that key's type; any other
// value (and every key of a remote value that is not an object) leaves the local one.
settings::AppSettings apply_remote_settings(settings::AppSettings local, nlohmann::json const& remote);

// PUT {"settings": payload} to "/v1/settings" under `base_url`; the outcome is logged.
boost::asio::awaitable<void> push_settings(std::string base_url, std::string access_token,
                                           settings::AppSettings settings, std::chrono::milliseconds request_timeout);

// GET "/v1/settings" under `base_url`: the server's copy, or a config error that names the
// status ("Failed to fetch remote settings: status 401 Unauthorized"), the transport failure
// or the unreadable reply.
boost::asio::awaitable<Result<backend::SettingsResponse>> fetch_remote_settings(
    std::string base_url, std::string access_token, std::chrono::milliseconds request_timeout);

}
