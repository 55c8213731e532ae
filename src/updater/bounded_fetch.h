#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/result.h"

// One GET of an update file, held to a time limit and a size: an answer that announces or
// delivers more than `max_bytes` is stopped as soon as that shows, so a hostile or broken
// server cannot fill the memory. Only a 2xx answer counts; its body comes back whole.
namespace parlavo::updater {

struct FetchLimits {
    std::chrono::milliseconds timeout;
    std::size_t max_bytes;
};

// Called on the HTTP thread: `started` once the first body bytes of a 2xx answer arrive
// (with the length the server announced, if any), `received` with each chunk's length.
// Both must return quickly.
struct FetchProgress {
    std::function<void(std::optional<std::uint64_t> announced_length)> started;
    std::function<void(std::size_t chunk_length)> received;
};

// The error's text is the reason alone ("http://host/x answered 404 Not Found"); callers
// say what was being fetched.
boost::asio::awaitable<Result<std::string>> fetch_bounded(std::string url, FetchLimits limits,
                                                          FetchProgress progress = {});

}
