#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/store.h"
#include "json/error.h"

// A stored value that its reader rejected is about to be replaced (by a migration, a save or
// a new history). Before that happens a copy goes to a side file beside the store, so that
// nothing the user had is lost silently:
//     "history.json.dictation_history.unreadable-<hash>"
// The name is derived from the copied text, so the same value is copied once however often
// it is met. Blocking file work; any thread.
namespace parlavo::settings {

// True when the copy is on disk (written now or by an earlier call). On a new copy a
// warning naming the side file and the reader's error is logged under `log_target`; when the
// copy cannot be written an error is logged and the caller must not replace the value.
bool keep_unreadable_value(core::Store const& store, std::string_view key, nlohmann::json const& value,
                           json::JsonError const& error, std::string_view log_target);

}
