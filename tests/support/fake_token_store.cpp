/*
 * Holds one optional token pair in memory behind a mutex, with flags that make reads or writes
 * fail and a count of writes. Each method locks for its own access, so a test can change the state
 * from another thread.
 */
#include "support/fake_token_store.h"

namespace parlavo::testing {

Result<std::optional<platform::TokenPair>> FakeTokenStore::read()
{
    std::lock_guard lock(m_mutex);
    if (m_fail_reads)
        return make_error(AppError::config("fake credential store cannot be read"));
    return m_stored;
}

Result<void> FakeTokenStore::write(std::string_view access_token, std::string_view refresh_token)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        // The hook is copied under the lock but called without it: the mutex is not recursive, so
        // a hook that calls set_stored() or fail_writes() would otherwise deadlock.
        hook = m_write_hook;
    }
    if (hook)
        hook();
    std::lock_guard lock(m_mutex);
    // Counted before the failure check, so a refused write counts too, though it leaves the stored
    // pair as it was.
    ++m_write_count;
    if (m_fail_writes)
        return make_error(AppError::config("fake credential store cannot be written"));
    m_stored = platform::TokenPair{std::string(access_token), std::string(refresh_token)};
    return {};
}

void FakeTokenStore::set_stored(std::optional<platform::TokenPair> pair)
{
    std::lock_guard lock(m_mutex);
    m_stored = std::move(pair);
}

std::optional<platform::TokenPair> FakeTokenStore::stored() const
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

void FakeTokenStore::fail_reads(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_fail_reads = fail;
}

void FakeTokenStore::fail_writes(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_fail_writes = fail;
}

int FakeTokenStore::write_count() const
{
    std::lock_guard lock(m_mutex);
    return m_write_count;
}

void FakeTokenStore::on_write(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_write_hook = std::move(hook);
}

}
