// One program per user and data folder on Linux: a locked file and a socket
// in the user's runtime folder (XDG_RUNTIME_DIR, else the data folder),
// named after the claim's name. The program that holds the lock listens on
// the socket; a later start sends it the activation request and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/single_instance.h"
#include "base/result.h"

namespace vorlena::platform::gtk {

class InstanceHolder;

// What a start got: the holder when it is the first, nothing when another
// program has been asked to come to the front.
struct InstanceStart {
  std::unique_ptr<InstanceHolder> holder;
};

// The folder the lock and the socket live in: XDG_RUNTIME_DIR when it names
// an absolute folder, else `data_folder`, made when missing.
Result<std::filesystem::path> instance_folder(const std::optional<std::filesystem::path>& data_folder);

// Takes the lock `name`.lock in `folder` (a stale one, whose program ended,
// is taken over) and listens on `name`.socket; when another program holds
// the lock, sends it `request` and waits for its answer.
Result<InstanceStart> claim_instance(const std::filesystem::path& folder, const std::string& name,
                                     const app::ActivationRequest& request);

// Holds the lock and the socket until it goes, and then removes both. Each
// request that arrives on the socket is handed to `on_request` on the GTK
// loop's thread; the later start hears the answer only when it returns true,
// and otherwise tries again (this program is ending: the next start is the
// first).
class InstanceHolder {
 public:
  InstanceHolder(int lock_fd, int listen_fd, std::filesystem::path lock_path, std::filesystem::path socket_path);
  ~InstanceHolder();
  InstanceHolder(const InstanceHolder&) = delete;
  InstanceHolder& operator=(const InstanceHolder&) = delete;

  void listen(std::function<bool(const app::ActivationRequest&)> on_request);

 private:
  struct Connection;
  static int on_listen(int fd, unsigned condition, void* data);
  static int on_readable(int fd, unsigned condition, void* data);
  void finish(Connection* connection);

  int lock_fd_;
  int listen_fd_;
  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;
  unsigned listen_source_ = 0;
  std::function<bool(const app::ActivationRequest&)> on_request_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace vorlena::platform::gtk
