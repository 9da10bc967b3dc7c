#pragma once

// Owning handles for GLib objects, so every reference is dropped once.

#include <memory>
#include <string>

#include <glib-object.h>

namespace quarn::shell::desktop {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The message of an error filled in by a GLib call; "unknown error" when it left none.
inline std::string error_text(GError* error) { return error != nullptr ? error->message : "unknown error"; }

}  // namespace quarn::shell::desktop
