#include "shell/built_in_context.h"

#include <cstdio>
#include <cstdlib>

#include "built_in_data.h"
#include "devlog/log.h"

namespace parlavo::shell {

namespace {
constexpr std::string_view log_target = "parlavo_lib";
}

ApplicationContext build_application_context()
{
    auto context = assemble_application_context(built_in::built_in_sources());
    if (!context.has_value()) {
        // The build ran the same checks, so this is a program built around them; it cannot
        // show a window without its configuration.
        PLOG_ERROR(log_target, "The built-in configuration does not parse: {}", context.error());
        std::fprintf(stderr, "The built-in configuration does not parse: %s\n", context.error().to_string().c_str());
        std::abort();
    }
    return std::move(context).value();
}

}
