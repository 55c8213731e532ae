#include "shell/gtk/webkit_command_reply.h"

namespace parlavo::shell::gtk {

struct WebKitCommandReply::Target {
    Target(JSCContext* context_, WebKitScriptMessageReply* reply_)
        : ui_thread(std::this_thread::get_id())
        , context(JSC_CONTEXT(g_object_ref(context_)))
        , reply(webkit_script_message_reply_ref(reply_))
    {
    }
    ~Target()
    {
        // Away from the UI thread only when the shell has gone before the command answered:
        // WebKit's objects may be released only on the UI thread, so they are left as they are.
        if (std::this_thread::get_id() != ui_thread)
            return;
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    Target(Target const&) = delete;
    Target& operator=(Target const&) = delete;

    std::thread::id const ui_thread;
    JSCContext* context;
    WebKitScriptMessageReply* reply;
};

WebKitCommandReply::WebKitCommandReply(std::weak_ptr<UiQueue> queue, JSCContext* context,
                                       WebKitScriptMessageReply* reply)
    : m_ui_thread(std::this_thread::get_id())
    , m_queue(std::move(queue))
    , m_target(std::make_shared<Target>(context, reply))
{
}

WebKitCommandReply::~WebKitCommandReply()
{
    // The last reference to WebKit's reply may be dropped only on the UI thread.
    on_ui_thread(std::move(m_target), [](Target&) {});
}

void WebKitCommandReply::deliver(bool resolved, nlohmann::json value)
{
    nlohmann::json answer = {{"ok", resolved}, {"value", std::move(value)}};
    auto text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    on_ui_thread(m_target, [text = std::move(text)](Target& target) {
        PARLAVO_ASSERT_THREAD(std::this_thread::get_id() == target.ui_thread, "the UI thread");
        JSCValue* value = jsc_value_new_string(target.context, text.c_str());
        webkit_script_message_reply_return_value(target.reply, value);
        g_object_unref(value);
    });
}

void WebKitCommandReply::on_ui_thread(std::shared_ptr<Target> target, std::function<void(Target&)> fn)
{
    if (std::this_thread::get_id() == m_ui_thread) {
        fn(*target);
        return;
    }
    // A shell that is gone drops the answer (and the target with it, see ~Target).
    if (auto queue = m_queue.lock())
        queue->post([target = std::move(target), fn = std::move(fn)] { fn(*target); });
}

}
