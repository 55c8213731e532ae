#include "settings/load_settings_async.h"

#include "runtime/run_blocking.h"
#include "settings/load_settings.h"

namespace parlavo::settings {

boost::asio::awaitable<AppSettings> load_settings_async(core::AppHandle const& app,
                                                        boost::asio::thread_pool::executor_type blocking)
{
    try {
        co_return co_await runtime::run_blocking(blocking, [&app] { return load_settings(app); });
    } catch (...) {
        // The blocking work threw: the defaults, as for a file that cannot be read.
    }
    co_return AppSettings{};
}

}
