#pragma once

#include <memory>
#include <thread>

#include <webkit2/webkit2.h>

#include "shell/command_call.h"
#include "shell/gtk/ui_queue.h"

// The answer path of one page call: the script message's reply, answered on the UI thread
// whichever thread resolves or rejects. The page gets the JSON text {"ok", "value"}, which the
// bridge script turns into the resolution or the rejection of its promise.
//
// Created on the UI thread with the message; answered and dropped on any thread. WebKit's
// objects are touched only on the UI thread: an answer or a release from elsewhere is posted.
namespace parlavo::shell::gtk {

class WebKitCommandReply final : public CommandReply {
public:
    // `context` is the JavaScript context the message value lives in; the answer is made there.
    WebKitCommandReply(std::weak_ptr<UiQueue> queue, JSCContext* context, WebKitScriptMessageReply* reply);
    ~WebKitCommandReply() override;

protected:
    void deliver(bool resolved, nlohmann::json value) override;

private:
    struct Target;

    // Runs `fn` with the target on the UI thread: now when already there, else posted. When the
    // shell is gone the answer cannot be given and is dropped.
    void on_ui_thread(std::shared_ptr<Target> target, std::function<void(Target&)> fn);

    std::thread::id const m_ui_thread;
    std::weak_ptr<UiQueue> m_queue;
    std::shared_ptr<Target> m_target;
};

}
