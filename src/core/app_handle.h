#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/store.h"

namespace parlavo::platform {
class TokenStore;
}

// What the program's parts reach through the running application: its data folder, the
// key-value store files in it, and the credential store of the user's tokens. `run` builds
// the one handle of the process; tests build one on a temporary folder with a fake token
// store. The handle is cheap to pass by reference and safe to use from any thread.
namespace parlavo::core {

class AppHandle {
public:
    // `token_store` must not be null; `run` installs the same store for read_stored_tokens.
    AppHandle(std::filesystem::path data_dir, std::shared_ptr<platform::TokenStore> token_store);

    std::filesystem::path const& data_dir() const { return m_data_dir; }

    // The store file `file_name` ("settings.json", ...) in the data folder.
    StoreResult<std::shared_ptr<Store>> open_store(std::string_view file_name) const;

    platform::TokenStore& token_store() const { return *m_token_store; }

private:
    std::filesystem::path m_data_dir;
    std::shared_ptr<platform::TokenStore> m_token_store;
};

}
