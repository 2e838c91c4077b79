// The core's view of the live windows and web views. The platform layer
// implements these; the core never sees GTK, WebKit or Win32.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vorlena::shell {

// A native window as the core sees it. Implementations guard their state with
// the window's own lock (taken inside the authority lock, never the reverse).
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
};

// A web view as the core sees it.
class Webview {
 public:
  virtual ~Webview() = default;
  virtual std::string label() const = 0;
  // The window that hosts this web view; null once it is gone.
  virtual std::shared_ptr<Window> window() const = 0;
  // Runs a script in the web view's current document. May be called from any
  // thread; the platform layer carries it to the UI thread.
  virtual void evaluate_script(std::string script) = 0;
  // Which top-level document the web view shows: a number that changes
  // whenever another document takes its place. Any thread.
  virtual std::uint64_t document() const { return 0; }
  // Runs a script in `document` only: dropped when another document has
  // taken its place by the time it would run (a reply to a page that is gone).
  virtual void evaluate_script_in(std::uint64_t document, std::string script) {
    (void)document;
    evaluate_script(std::move(script));
  }
};

}  // namespace vorlena::shell
