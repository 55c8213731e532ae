#pragma once

#include <memory>

#include <glib-object.h>

// Owns one reference of a GObject: the reference is dropped when the pointer goes. The thread
// that drops it must be one the object tolerates (for GTK and WebKit objects, the UI thread).
namespace parlavo::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" return value).
template <typename T> GObjectPtr<T> adopt_ref(T* object) { return GObjectPtr<T>(object); }

}
