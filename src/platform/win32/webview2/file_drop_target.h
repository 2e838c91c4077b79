// The shell's own drop handling for a web view: it takes the place of the
// engine's drop targets, recognises file drags only (CF_HDROP), and turns
// every step into a DragEvent with the cursor in the host window's client
// coordinates. The page never sees the files and the engine never opens them.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "platform/win32/webview2/com.h"

namespace vorlena::platform::win32 {

// The full paths a drag carries as CF_HDROP, in the source's order; empty
// when it carries no files.
std::vector<std::string> dropped_file_paths(IDataObject* data);

class FileDrops {
 public:
  // `host` is the web view's host window; `announce` gets each step.
  FileDrops(HWND host, std::function<void(const engine::DragEvent&)> announce);
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;
  // Gives the windows back (without the engine's targets: the view is going).
  ~FileDrops();

  // Revokes the drop targets of every window inside the host and registers
  // the shell's in their place. Windows registered before are skipped.
  // False when some window could not be taken (one of another process, as
  // the engine's are when its browser process owns them).
  bool take_over();

 private:
  HWND host_;
  bool ole_ = false;
  ComRef<IDropTarget> target_;
  std::vector<HWND> windows_;
};

}  // namespace vorlena::platform::win32
