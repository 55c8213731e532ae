/*
 * Holds the data folder and a share of the token store, and resolves store file names against that
 * folder.
 */
#include "core/app_handle.h"

namespace parlavo::core {

AppHandle::AppHandle(std::filesystem::path data_dir, std::shared_ptr<platform::TokenStore> token_store)
    : m_data_dir(std::move(data_dir))
    , m_token_store(std::move(token_store))
{
}

StoreResult<std::shared_ptr<Store>> AppHandle::open_store(std::string_view file_name) const
{
    // The qualifier is needed: this member's name hides the free function.
    return core::open_store(m_data_dir / file_name);
}

}
