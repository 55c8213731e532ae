#include "auth/manager.h"

#include "auth/jwt.h"
#include "runtime/run_blocking.h"
#include "settings/settings_record.h"

namespace parlavo::auth {

namespace {

Result<void> write_session(core::AppHandle const& app, TokenPair const& tokens, settings::AuthMode auth_mode)
{
    auto write_tokens = [&] { return app.token_store().write(tokens.access_token, tokens.refresh_token); };
    bool file_opened = false;
    auto stored = settings::SettingsRecord(app).modify([&](settings::SettingsFile& file) -> Result<void> {
        file_opened = true;
        // The settings loader takes tokens over from an old settings file under this lock:
        // the pair is written under it too, so that a load cannot overwrite it with the
        // file's tokens.
        RETURN_IF_ERROR(write_tokens());
        auto record = file.stored_record();
        record.auth_mode = auth_mode;
        return file.store_record(record, settings::FileTokens::Clear);
    });
    // The session's home is the credential store: a settings file that cannot be opened does
    // not keep the pair from it.
    if (!file_opened)
        RETURN_IF_ERROR(write_tokens());
    return stored;
}

}

AuthManager::AuthManager(core::AppHandle const& app, Links links)
    : m_app(app)
    , m_links(links)
{
    auto record = settings::SettingsRecord(app).stored_record();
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
    auto read = [&app = m_app] { return settings::SettingsRecord(app).stored_record(); };
    auto record = co_await runtime::run_blocking(m_links.blocking, std::move(read));
    record.auth_mode = m_session.auth_mode;
    record.access_token = m_session.access_token;
    record.refresh_token = m_session.refresh_token;
    co_return record;
}

}
