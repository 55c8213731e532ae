#pragma once

#include <memory>
#include <optional>

#include <boost/asio/thread_pool.hpp>

#include "context/extractor.h"
#include "runtime/awaitable.h"

namespace parlavo::platform {
class Accessibility;
}

// What the user is writing in when a corrected dictation starts: the focused field's text
// around the caret, read through the accessibility service on the blocking pool and cut to
// a context window. Runs on the runtime; the start of a dictation bounds it with a time
// limit of its own.
namespace parlavo::context {

// None when the field cannot be read, holds no text, or leaves too little after cleaning.
runtime::asio::awaitable<std::optional<ContextWindow>> capture_field_context(
    std::shared_ptr<platform::Accessibility> accessibility, boost::asio::thread_pool::executor_type blocking);

}
