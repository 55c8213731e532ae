#pragma once

#include <memory>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/store.h"
#include "settings/app_settings.h"

// Writing the settings record of the commands into "app_settings" of "settings.json".
// Every writer of that key (the commands here, the account manager, the migrations) holds
// the store's lock from the read of the stored value to the save, so that no other writer's
// change is lost in between. Blocking; run on the blocking pool.
namespace parlavo::commands {

// The store of "settings.json"; "Failed to open store: {}" when it cannot be opened.
Result<std::shared_ptr<core::Store>> open_settings_store(core::AppHandle const& app);

// Sets and saves `record` under "app_settings"; the caller holds the store's lock. The
// settings file never receives the session's tokens; token texts it still holds from
// before the credential store took them over stay as they are, since until then they are
// the only copy. "Failed to save store: {}" when the file cannot be written.
Result<void> store_settings_record(core::Store& store, settings::AppSettings const& record);

// The stored record's proxy_url while the lock is held: the stored text when the record
// reads, the built-in default otherwise.
std::string stored_proxy_url(core::Store const& store);

}
