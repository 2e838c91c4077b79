// The desktop's light or dark preference, and its changes.
#pragma once

#include <gio/gio.h>

#include <functional>

#include "engine/engine.h"
#include "platform/gtk/gobject_ref.h"

namespace vorlena::platform::gtk {

// Follows the desktop's colour-scheme preference: the settings portal's
// org.freedesktop.appearance color-scheme when a session bus offers it, else
// a GTK theme whose name marks it dark, else the user's GTK preference for
// dark themes as the session started. The portal is asked without blocking:
// until it answers, the GTK theme decides.
class DesktopTheme {
 public:
  // `changed` runs on the UI thread whenever the preference flips.
  explicit DesktopTheme(std::function<void(engine::Theme)> changed);
  ~DesktopTheme();
  DesktopTheme(const DesktopTheme&) = delete;
  DesktopTheme& operator=(const DesktopTheme&) = delete;

  engine::Theme current() const { return current_; }

 private:
  struct Sources;
  void update();
  void portal_ready(GObjectRef<GDBusProxy> portal);
  void read_portal(const char* method);

  std::function<void(engine::Theme)> changed_;
  engine::Theme current_ = engine::Theme::Light;
  Sources* sources_;
};

}  // namespace vorlena::platform::gtk
