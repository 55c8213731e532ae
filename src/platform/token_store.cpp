/*
 * Keeps one process-wide credential store behind a mutex and forwards reads and writes to it,
 * failing with a configuration error while none is installed.
 */
#include "platform/token_store.h"

#include <mutex>

namespace parlavo::platform {

namespace {

std::mutex installed_mutex;
std::shared_ptr<TokenStore> installed;

std::shared_ptr<TokenStore> installed_store()
{
    // The copy keeps the store alive during a call, even if another is installed meanwhile, and
    // lets its blocking work run without this mutex.
    std::lock_guard lock(installed_mutex);
    return installed;
}

}

void install_token_store(std::shared_ptr<TokenStore> store)
{
    std::lock_guard lock(installed_mutex);
    installed = std::move(store);
}

Result<std::optional<TokenPair>> read_stored_tokens()
{
    auto store = installed_store();
    if (!store)
        return make_error(AppError::config("No credential store is available"));
    return store->read();
}

Result<void> write_stored_tokens(std::string_view access_token, std::string_view refresh_token)
{
    auto store = installed_store();
    if (!store)
        return make_error(AppError::config("No credential store is available"));
    return store->write(access_token, refresh_token);
}

}
