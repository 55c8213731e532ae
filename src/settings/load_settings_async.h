#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/app_handle.h"
#include "settings/app_settings.h"

namespace parlavo::settings {

// load_settings for coroutines: the file and credential-store reads run on the blocking pool
// `blocking`, never on the runtime thread. Never fails: when the blocking work ends without a
// record (it threw), the defaults are the answer.
boost::asio::awaitable<AppSettings> load_settings_async(core::AppHandle const& app,
                                                        boost::asio::thread_pool::executor_type blocking);

}
