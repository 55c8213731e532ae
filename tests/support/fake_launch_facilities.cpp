/*
 * Stands in for the system's launch services by remembering what was asked and answering from
 * settings the test has made. A call checks the configured failure text under the lock and either
 * returns it as an error or goes on with its work; the failure stays until it is replaced or set
 * to nullopt. What a refused call leaves behind differs: launch-at-login call counts and opened
 * URIs are noted before the check, claimed URLs and the registration count after it.
 */
#include "support/fake_launch_facilities.h"

namespace parlavo::testing {

namespace {

tl::unexpected<AppError> failure(std::string const& text) { return make_error(core::IoError::custom(text)); }

}

Result<platform::LaunchRole> FakeSingleInstance::claim(std::vector<std::string> urls, platform::LaunchHandler on_launch)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return failure(*m_failure);
    // Reached only when no failure is set, so a refused claim leaves the URLs of an earlier claim,
    // or nullopt, in place.
    m_claimed_urls = std::move(urls);
    // Only a primary claim stores its handler, and launch() can deliver to nothing else.
    if (m_role == platform::LaunchRole::Primary)
        m_on_launch = std::move(on_launch);
    return m_role;
}

void FakeSingleInstance::set_role(platform::LaunchRole role)
{
    std::lock_guard lock(m_mutex);
    m_role = role;
}

void FakeSingleInstance::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::optional<std::vector<std::string>> FakeSingleInstance::claimed_urls() const
{
    std::lock_guard lock(m_mutex);
    return m_claimed_urls;
}

bool FakeSingleInstance::launch(std::vector<std::string> urls)
{
    // The handler is copied under the lock and run after it is released, since it may call back
    // into this object and a std::mutex cannot be locked twice by one thread.
    platform::LaunchHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_on_launch;
    }
    if (!handler)
        return false;
    handler(std::move(urls));
    return true;
}

Result<void> FakeLaunchAtLogin::enable_launch_at_login()
{
    std::lock_guard lock(m_mutex);
    // Counted before the failure check: two refused calls and a good one give 3.
    ++m_enable_calls;
    if (m_failure)
        return failure(*m_failure);
    m_enabled = true;
    return {};
}

Result<void> FakeLaunchAtLogin::disable_launch_at_login()
{
    std::lock_guard lock(m_mutex);
    ++m_disable_calls;
    if (m_failure)
        return failure(*m_failure);
    m_enabled = false;
    return {};
}

Result<bool> FakeLaunchAtLogin::is_enabled()
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return failure(*m_failure);
    return m_enabled;
}

void FakeLaunchAtLogin::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

bool FakeLaunchAtLogin::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

int FakeLaunchAtLogin::enable_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_enable_calls;
}

int FakeLaunchAtLogin::disable_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_disable_calls;
}

Result<void> FakeUrlSchemeRegistration::register_url_scheme()
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return failure(*m_failure);
    ++m_registrations;
    return {};
}

void FakeUrlSchemeRegistration::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

int FakeUrlSchemeRegistration::registrations() const
{
    std::lock_guard lock(m_mutex);
    return m_registrations;
}

Result<void> FakeSystemHandler::open_with_system_handler(std::string_view uri)
{
    std::lock_guard lock(m_mutex);
    m_opened.emplace_back(uri);
    if (m_failure)
        return failure(*m_failure);
    return {};
}

void FakeSystemHandler::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::vector<std::string> FakeSystemHandler::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

}
