#pragma once

#include <memory>
#include <string>

#include <atspi/atspi.h>

// Owners of the objects libatspi hands out, and the one way its errors become texts.
namespace parlavo::platform::linux::accessibility_helper::detail {

struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct Free {
    void operator()(void* memory) const { g_free(memory); }
};

using AccessiblePtr = std::unique_ptr<AtspiAccessible, ObjectUnref>;
using TextPtr = std::unique_ptr<AtspiText, ObjectUnref>;
using EditableTextPtr = std::unique_ptr<AtspiEditableText, ObjectUnref>;
using CollectionPtr = std::unique_ptr<AtspiCollection, ObjectUnref>;
using StateSetPtr = std::unique_ptr<AtspiStateSet, ObjectUnref>;
using MatchRulePtr = std::unique_ptr<AtspiMatchRule, ObjectUnref>;
using CharsPtr = std::unique_ptr<gchar, Free>;
using RangePtr = std::unique_ptr<AtspiRange, Free>;

// The error slot of libatspi calls: pass `out()` to a call, then ask whether it failed.
class CallError {
public:
    CallError() = default;
    CallError(CallError const&) = delete;
    CallError& operator=(CallError const&) = delete;
    ~CallError() { g_clear_error(&m_error); }

    GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }
    std::string text(char const* what) const
    {
        std::string message = what;
        message += ": ";
        message += m_error != nullptr && m_error->message != nullptr ? m_error->message : "refused without a reason";
        return message;
    }

private:
    GError* m_error = nullptr;
};

}
