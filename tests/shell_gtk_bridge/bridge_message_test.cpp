#include "shell/gtk/bridge_message.h"

#include <string>

#include <gtest/gtest.h>

#include "json/text.h"
#include "shell/gtk/gobject_ptr.h"

namespace parlavo::shell::gtk {
namespace {

// A message as the bridge script posts it, with `json` as the argument text.
GObjectPtr<JSCValue> message_with_arguments(JSCContext* context, std::string const& json)
{
    auto message = adopt_ref(jsc_value_new_object(context, nullptr, nullptr));
    auto command = adopt_ref(jsc_value_new_string(context, "track_event"));
    auto arguments = adopt_ref(jsc_value_new_string(context, json.c_str()));
    jsc_value_object_set_property(message.get(), "command", command.get());
    jsc_value_object_set_property(message.get(), "json", arguments.get());
    return message;
}

// {"event": "x", "properties": [[[...]]]} with the whole argument nested `depth` levels deep.
std::string arguments_nested(std::size_t depth)
{
    return R"({"event": "x", "properties": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// The arguments are copied and walked recursively once decoded; nesting past the store's limit
// would run the UI thread out of stack, so it is refused like text that is not JSON.
TEST(BridgeMessage, ArgumentsNestedPastTheLimitAreMalformed)
{
    struct Case {
        char const* name;
        std::size_t depth;
        bool accepted;
    };
    Case const cases[] = {
        {"at the limit", json::max_nesting_depth, true},
        {"one level deeper", json::max_nesting_depth + 1, false},
        {"a message of 100,001 levels", 100'001, false},
    };
    auto context = adopt_ref(jsc_context_new());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const message = message_with_arguments(context.get(), arguments_nested(c.depth));

        auto const decoded = decode_bridge_message(message.get());

        if (c.accepted) {
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            auto const* arguments = std::get_if<nlohmann::json>(&decoded->payload);
            ASSERT_NE(arguments, nullptr);
            EXPECT_EQ(json::nesting_depth(*arguments), c.depth);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), "malformed bridge message: arguments are not JSON");
        }
    }
}

}
}
