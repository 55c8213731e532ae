#pragma once

#include <boost/asio/awaitable.hpp>

// The one Asio header that the runtime's public headers need: coroutines are
// asio::awaitable<T> on the default (any_io_executor) executor.
namespace parlavo::runtime {

namespace asio = boost::asio;

}
