#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_event.h"
#include "runtime/boot_clock.h"

// Everything analytics knows for the life of the process: who this installation and user
// are, the current analytics session, the machine's description, and the events waiting
// for the next batch. Built once at start-up (initial_state) and owned by the tracker,
// which guards it with one mutex; a plain value.
namespace parlavo::analytics {

struct AnalyticsState {
    std::string device_id;   // never empty; "analytics_device_id" of the settings file
    std::string session_id;  // never empty; a new UUID per analytics session
    std::string app_version;
    std::string platform;
    std::string os_version;
    std::string arch;
    std::string locale;
    std::string timezone;
    std::string auth_mode = "proxy";
    std::vector<AnalyticsEvent> queue;  // oldest first
    // Where batches go, and what authorises them: both chosen at start-up and never changed.
    std::string base_url;
    std::optional<std::string> access_token;
    std::optional<std::string> user_id;  // the "sub" claim of the signed-in user's token
    // Boot time: a suspended laptop is as idle as one left alone.
    runtime::BootClock::time_point session_last_activity;
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
    bool llm_correction_enabled = false;

    // The identity events are recorded under: the user when signed in, else the device.
    std::string const& distinct_id() const { return user_id ? *user_id : device_id; }
};

}
