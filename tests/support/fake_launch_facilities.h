#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch_at_login.h"
#include "platform/single_instance.h"
#include "platform/system_handler.h"
#include "platform/url_scheme_registration.h"

// Fakes of the launch facilities: single instance, launch at login, link registration and the
// system handler. Each keeps its state behind a mutex, since the shell calls them from its
// threads while the test reads them. `fail_with` makes every later call fail with that text.
namespace parlavo::testing {

// Claims with the configured role; `launch` plays a later launch handing over its URLs,
// calling the handler as the real instance does on its own thread.
class FakeSingleInstance final : public platform::SingleInstance {
public:
    Result<platform::LaunchRole> claim(std::vector<std::string> urls, platform::LaunchHandler on_launch) override;

    void set_role(platform::LaunchRole role);
    void fail_with(std::optional<std::string> text);
    // The URLs this process's own claim offered; nullopt before a claim.
    std::optional<std::vector<std::string>> claimed_urls() const;
    // False when nobody claimed as the instance, as a real later launch would find nobody.
    bool launch(std::vector<std::string> urls);

private:
    mutable std::mutex m_mutex;
    platform::LaunchRole m_role = platform::LaunchRole::Primary;
    std::optional<std::string> m_failure;
    std::optional<std::vector<std::string>> m_claimed_urls;
    platform::LaunchHandler m_on_launch;
};

class FakeLaunchAtLogin final : public platform::LaunchAtLogin {
public:
    Result<void> enable_launch_at_login() override;
    Result<void> disable_launch_at_login() override;
    Result<bool> is_enabled() override;

    void fail_with(std::optional<std::string> text);
    bool enabled() const;
    int enable_calls() const;
    int disable_calls() const;

private:
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    int m_enable_calls = 0;
    int m_disable_calls = 0;
    std::optional<std::string> m_failure;
};

class FakeUrlSchemeRegistration final : public platform::UrlSchemeRegistration {
public:
    Result<void> register_url_scheme() override;

    void fail_with(std::optional<std::string> text);
    int registrations() const;

private:
    mutable std::mutex m_mutex;
    int m_registrations = 0;
    std::optional<std::string> m_failure;
};

// Records every URI it is asked to open, refused or not.
class FakeSystemHandler final : public platform::SystemHandler {
public:
    Result<void> open_with_system_handler(std::string_view uri) override;

    void fail_with(std::optional<std::string> text);
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
};

}
