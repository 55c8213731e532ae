/*
 * Turns the JavaScript object a page posts into a command with its payload, and separately checks
 * the key it carries. Both read members through the same two helpers, which give nothing for a
 * missing member or one that is not a string. Decoding does not look at the key, so a caller that
 * needs that assurance has to ask for it.
 */
#include "shell/gtk/bridge_message.h"

#include <cstdint>
#include <vector>

#include "json/text.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gobject_ptr.h"

namespace parlavo::shell::gtk {

namespace {

GObjectPtr<JSCValue> property(JSCValue* object, char const* name)
{
    if (!jsc_value_object_has_property(object, name))
        return nullptr;
    // The getter returns a new reference, which the pointer adopts and releases.
    return adopt_ref(jsc_value_object_get_property(object, name));
}

std::optional<std::string> text_of(JSCValue* value)
{
    // Checked first because the conversion below would also turn numbers and objects into text.
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    char* text = jsc_value_to_string(value);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

}

tl::expected<BridgeMessage, std::string> decode_bridge_message(JSCValue* message)
{
    if (!jsc_value_is_object(message))
        return tl::unexpected(std::string("malformed bridge message"));
    auto command = text_of(property(message, "command").get());
    if (!command)
        return tl::unexpected(std::string("malformed bridge message: no command"));

    // Bytes win when both members are present. "AQI=" becomes the two bytes 1 and 2; the length
    // comes from the decoder, as the data may contain zeros.
    if (auto bytes = text_of(property(message, "bytes").get())) {
        gsize length = 0;
        guchar* data = g_base64_decode(bytes->c_str(), &length);
        std::vector<std::uint8_t> payload(data, data + length);
        g_free(data);
        return BridgeMessage{std::move(*command), std::move(payload)};
    }

    // Without JSON text the call is still valid and carries a null argument.
    auto json_text = text_of(property(message, "json").get());
    if (!json_text)
        return BridgeMessage{std::move(*command), nlohmann::json(nullptr)};
    // Depth-limited: the arguments are copied and walked recursively on the UI thread, and a
    // page could otherwise nest them deep enough to exhaust its stack.
    auto args = json::parse(*json_text);
    if (!args.has_value())
        return tl::unexpected(std::string("malformed bridge message: arguments are not JSON"));
    return BridgeMessage{std::move(*command), std::move(*args)};
}

bool carries_bridge_key(JSCValue* message, std::string_view key)
{
    if (!jsc_value_is_object(message))
        return false;
    auto const sent = text_of(property(message, bridge_key_member).get());
    // The sizes must match before the loop indexes both texts, and an empty key matches no
    // message.
    if (!sent || sent->size() != key.size() || key.empty())
        return false;
    unsigned char difference = 0;
    // Collects differing bits without stopping early: 'a' against 'c' leaves 0x02, which later
    // equal characters cannot clear.
    for (std::size_t i = 0; i < key.size(); ++i)
        difference |= static_cast<unsigned char>((*sent)[i] ^ key[i]);
    return difference == 0;
}

}
