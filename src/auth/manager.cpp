#include "auth/manager.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/jwt.h"
#include "runtime/run_blocking.h"

namespace parlavo::auth {

namespace {

constexpr std::string_view settings_file = "settings.json";
constexpr std::string_view settings_key = "app_settings";

// The record as stored, read without migration; anything missing or unreadable gives the
// defaults, silently.
settings::AppSettings stored_record(core::Store const& store)
{
    auto value = store.get(settings_key);
    if (!value)
        return {};
    auto record = settings::AppSettings::from_json_value(*value);
    return record.has_value() ? std::move(record).value() : settings::AppSettings{};
}

settings::AppSettings stored_record(core::AppHandle const& app)
{
    auto store = app.open_store(settings_file);
    return store.has_value() ? stored_record(**store) : settings::AppSettings{};
}

Result<void> write_session(core::AppHandle const& app, TokenPair const& tokens, settings::AuthMode auth_mode)
{
    auto opened = app.open_store(settings_file);
    if (!opened.has_value()) {
        RETURN_IF_ERROR(app.token_store().write(tokens.access_token, tokens.refresh_token));
        return make_error(AppError::config(fmt::format("Failed to open store: {}", opened.error().message)));
    }
    auto& store = **opened;
    // The settings loader takes tokens over from an old settings file under this lock: the
    // pair is written under it too, so that a load cannot overwrite it with the file's tokens.
    auto guard = store.lock();
    RETURN_IF_ERROR(app.token_store().write(tokens.access_token, tokens.refresh_token));
    auto record = stored_record(store);
    record.auth_mode = auth_mode;
    store.set(settings_key, record.to_json_value());
    auto saved = store.save();
    if (!saved.has_value())
        return make_error(AppError::config(fmt::format("Failed to save store: {}", saved.error().message)));
    return {};
}

}

AuthManager::AuthManager(core::AppHandle const& app, Links links)
    : m_app(app)
    , m_links(links)
{
    auto record = stored_record(app);
    // An unreadable credential store counts as holding nothing. Without an entry, a settings
    // file from before the tokens moved to the credential store still holds them; the
    // settings loader moves them over right after start-up.
    auto stored = app.token_store().read();
    if (stored.has_value() && stored->has_value()) {
        m_session.access_token = (*stored)->access_token;
        m_session.refresh_token = (*stored)->refresh_token;
    } else {
        m_session.access_token = record.access_token;
        m_session.refresh_token = record.refresh_token;
    }
    if (!m_session.access_token.empty())
        m_session.email = jwt_email_claim(m_session.access_token);
    m_session.auth_mode = record.auth_mode;
    m_session.onboarding_completed = record.onboarding_completed;
}

boost::asio::awaitable<bool> AuthManager::is_authenticated() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return !m_session.access_token.empty();
}

boost::asio::awaitable<std::string> AuthManager::access_token() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return m_session.access_token;
}

boost::asio::awaitable<std::string> AuthManager::refresh_token() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return m_session.refresh_token;
}

boost::asio::awaitable<settings::AuthMode> AuthManager::auth_mode() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return m_session.auth_mode;
}

boost::asio::awaitable<bool> AuthManager::onboarding_completed() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return m_session.onboarding_completed;
}

boost::asio::awaitable<AuthState> AuthManager::auth_state() const
{
    auto guard = co_await m_lock.async_read_lock();
    co_return AuthState{
        .is_signed_in = !m_session.access_token.empty(),
        .email = m_session.email,
        .onboarding_completed = m_session.onboarding_completed,
    };
}

boost::asio::awaitable<Result<void>> AuthManager::persist() const
{
    // Held shared across the file work so that no token change slips in between the
    // credential store and the settings file.
    auto guard = co_await m_lock.async_read_lock();
    auto write = [&app = m_app, tokens = TokenPair{m_session.access_token, m_session.refresh_token},
                  auth_mode = m_session.auth_mode] { return write_session(app, tokens, auth_mode); };
    co_return co_await runtime::run_blocking(m_links.blocking, std::move(write));
}

boost::asio::awaitable<settings::AppSettings> AuthManager::settings_with_tokens() const
{
    auto guard = co_await m_lock.async_read_lock();
    auto read = [&app = m_app] { return stored_record(app); };
    auto record = co_await runtime::run_blocking(m_links.blocking, std::move(read));
    record.auth_mode = m_session.auth_mode;
    record.access_token = m_session.access_token;
    record.refresh_token = m_session.refresh_token;
    co_return record;
}

}
