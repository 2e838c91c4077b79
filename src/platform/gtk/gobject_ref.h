// One owned reference to a GObject, dropped when its holder goes.
#pragma once

#include <glib-object.h>

#include <utility>

namespace vorlena::platform::gtk {

// Holds one reference to a GObject (or to an object of a subclass, T being
// its C struct: GtkWidget, WebKitWebView, GDBusConnection, ...) and drops it
// on destruction. Move-only. How the reference was come by is said where the
// holder is made:
//   adopt(p)   the caller owns a reference (a _new() or a transfer-full
//              result) and hands it over; nothing is added.
//   retain(p)  the caller borrows `p` (a callback argument, a getter's
//              result); the holder adds a reference of its own.
//   sink(p)    `p` may be floating (a GTK widget not yet parented): the
//              floating reference becomes the holder's, else one is added.
template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  GObjectRef(std::nullptr_t) {}

  [[nodiscard]] static GObjectRef adopt(T* owned) { return GObjectRef(owned); }
  [[nodiscard]] static GObjectRef retain(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectRef(borrowed);
  }
  [[nodiscard]] static GObjectRef sink(T* maybe_floating) {
    if (maybe_floating) g_object_ref_sink(maybe_floating);
    return GObjectRef(maybe_floating);
  }

  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Gives the reference back to the caller, who must drop it.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  // Drops the held reference and adopts `owned` (an owned reference or null).
  void reset(T* owned = nullptr) {
    T* old = std::exchange(object_, owned);
    if (old) g_object_unref(old);
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}

  T* object_ = nullptr;
};

// The same, with T deduced: auto stream = adopt_ref(g_memory_input_stream_new());
template <typename T>
[[nodiscard]] GObjectRef<T> adopt_ref(T* owned) {
  return GObjectRef<T>::adopt(owned);
}
template <typename T>
[[nodiscard]] GObjectRef<T> retain_ref(T* borrowed) {
  return GObjectRef<T>::retain(borrowed);
}
template <typename T>
[[nodiscard]] GObjectRef<T> sink_ref(T* maybe_floating) {
  return GObjectRef<T>::sink(maybe_floating);
}

}  // namespace vorlena::platform::gtk
