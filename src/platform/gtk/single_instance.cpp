/*
 * Decides whether this start is the first program or hands its request to the one already running.
 * claim_instance tries the lock: the winner opens the socket and gets an InstanceHolder, while a
 * loser forwards its request and retries until it is answered or time runs out. The holder answers
 * requests through GLib sources once listen is called, so nobody is answered before that. The lock
 * is taken before the socket path is touched and released after it is removed.
 */
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/web_view_factory.h"

namespace vorlena::platform::gtk {
namespace {

// How long a later start keeps trying: the first program may be between its
// lock and its socket, or ending.
constexpr auto kClaimPatience = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// At most this many later starts are heard at once.
constexpr std::size_t kConnectionLimit = 8;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its closing zero too: with Linux's 108-byte sun_path, 107 bytes is the
  // longest that fits.
  if (text.size() >= sizeof(address.sun_path)) return Error{"the socket path " + text + " is too long"};
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The lock on `path`, held by the returned descriptor; -1 when another
// program holds it.
Result<int> take_lock(const std::filesystem::path& path) {
  for (;;) {
    // An flock lock belongs to the open file, so a descriptor inherited by a child program would
    // keep it held after this one ends; O_CLOEXEC prevents that. O_NOFOLLOW makes the open fail
    // when the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Error{"could not open the lock " + path.string() + ": " + std::strerror(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return -1;
      return Error{"could not lock " + path.string() + ": " + std::strerror(error)};
    }
    // The program that ended removed the file after this one opened it: the
    // lock is on a file nobody else will open. Take the one at the path.
    struct stat held {};
    struct stat named {};
    // Comparing device and inode tells whether the locked file is still the one at the path. If
    // the path is gone, stat fails, and the loop opens a new file in the same way.
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
}

// Sends `request` to the program on `path`; true when it answered.
bool forward(const std::filesystem::path& path, const std::string& request) {
  auto address = socket_address(path);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string answer;
    pollfd waiting{fd, POLLIN, 0};
    char buffer[16];
    // The answer may come in pieces, so reading goes on until enough bytes are there. Each wait
    // has its own 5000 ms limit; a timeout, an error or a closed connection leaves the answer
    // short and the result false.
    while (answer.size() < app::kActivationAnswer.size() &&
           ::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kClaimPatience).count())) == 1) {
      const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    answered = answer == app::kActivationAnswer;
  }
  ::close(fd);
  return answered;
}

Result<int> listen_on(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return address.error();
  // A socket left by a program that ended; the lock says none listens on it.
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{std::string("could not make the instance socket: ") + std::strerror(errno)};
  // bind creates the socket file under the umask, so 0077 keeps group and others out from the
  // moment it exists. The umask belongs to the whole process and is put back at once.
  const mode_t previous = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  const int bind_error = errno;
  ::umask(previous);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    ::close(fd);
    return Error{"could not listen on " + path.string() + ": " + std::strerror(error)};
  }
  return fd;
}

}  // namespace

Result<std::filesystem::path> instance_folder(const std::optional<std::filesystem::path>& data_folder) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::filesystem::path folder(runtime);
    std::error_code error;
    // The error_code form makes a folder that can't be examined count as absent instead of
    // throwing, and the data folder is used.
    if (folder.is_absolute() && std::filesystem::is_directory(folder, error)) return folder;
  }
  if (!data_folder) return Error{"neither a runtime folder nor a data folder can be named"};
  if (auto made = engine::create_data_folder(*data_folder); !made) return made.error();
  return *data_folder;
}

Result<InstanceStart> claim_instance(const std::filesystem::path& folder, const std::string& name,
                                     const app::ActivationRequest& request) {
  const std::filesystem::path lock_path = folder / (name + ".lock");
  const std::filesystem::path socket_path = folder / (name + ".socket");
  const std::string message = app::format_activation_request(request);
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    auto lock = take_lock(lock_path);
    if (!lock) return lock.error();
    if (*lock >= 0) {
      auto listening = listen_on(socket_path);
      // The lock file is removed while its lock is still held, so the path can't yet belong to a
      // later start.
      if (!listening) {
        ::unlink(lock_path.c_str());
        ::close(*lock);
        return listening.error();
      }
      return InstanceStart{std::make_unique<InstanceHolder>(*lock, *listening, lock_path, socket_path)};
    }
    // A failed forward can mean the other program isn't listening yet or is ending. The next round
    // tries the lock again, so this start may become the first after all.
    if (forward(socket_path, message)) return InstanceStart{};
    // The deadline is checked only after an attempt, so the request is tried at least once, and a
    // slow answer can carry the wait past five seconds.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"another program holds " + lock_path.string() + " but does not answer on " + socket_path.string()};
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

// One later start being heard. Its GLib source keeps a raw pointer to it, so it lives behind a
// unique_ptr and stays put when the vector grows.
struct InstanceHolder::Connection {
  InstanceHolder* holder;
  int fd;
  unsigned source = 0;
  std::string received;
};

// Takes over both descriptors, which the destructor closes. Later starts can already connect, but
// they wait in the socket's queue until listen is called.
InstanceHolder::InstanceHolder(int lock_fd, int listen_fd, std::filesystem::path lock_path,
                               std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), lock_path_(std::move(lock_path)), socket_path_(std::move(socket_path)) {}

// Sources are removed before their descriptors are closed, so the loop never watches a closed
// descriptor or calls back into a destroyed holder.
InstanceHolder::~InstanceHolder() {
  for (auto& connection : connections_) {
    if (connection->source) g_source_remove(connection->source);
    ::close(connection->fd);
  }
  if (listen_source_) g_source_remove(listen_source_);
  // Both go while the lock is held, so a later start finds either this
  // program or nothing.
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::unlink(lock_path_.c_str());
  ::close(lock_fd_);
}

void InstanceHolder::listen(std::function<bool(const app::ActivationRequest&)> on_request) {
  on_request_ = std::move(on_request);
  // A second call only replaces the callback; the socket keeps its one source.
  if (!listen_source_) {
    listen_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceHolder::on_listen),
                                   this);
  }
}

int InstanceHolder::on_listen(int fd, unsigned, void* data) {
  auto* self = static_cast<InstanceHolder*>(data);
  // The listening socket doesn't block, so this takes every waiting connection and stops when
  // accept4 fails.
  for (;;) {
    const int connection_fd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection_fd < 0) break;
    // Only this user's own programs are heard.
    ucred peer{};
    socklen_t length = sizeof(peer);
    // A connection turned away here is closed without an answer; its sender sees the end of the
    // stream and tries again.
    if (self->connections_.size() >= kConnectionLimit ||
        ::getsockopt(connection_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
      ::close(connection_fd);
      continue;
    }
    auto connection = std::make_unique<Connection>(Connection{self, connection_fd, 0, {}});
    connection->source = g_unix_fd_add(connection_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       reinterpret_cast<GUnixFDSourceFunc>(&InstanceHolder::on_readable),
                                       connection.get());
    self->connections_.push_back(std::move(connection));
  }
  return G_SOURCE_CONTINUE;
}

int InstanceHolder::on_readable(int fd, unsigned, void* data) {
  auto* connection = static_cast<Connection*>(data);
  InstanceHolder* self = connection->holder;
  char buffer[256];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (got <= 0) break;  // the other end went before a whole request
    connection->received.append(buffer, static_cast<std::size_t>(got));
    // A request may arrive over several calls and is parsed once a newline is in or the limit is
    // passed, which also bounds the memory one sender can take. Text that doesn't parse gets no
    // answer.
    if (connection->received.find('\n') != std::string::npos ||
        connection->received.size() > app::kActivationRequestLimit) {
      const auto request = app::parse_activation_request(connection->received);
      if (request) {
        // When the callback is missing or returns false, the connection closes in silence, and the
        // sender's forward fails and is retried.
        if (self->on_request_ && self->on_request_(*request)) {
          ::send(fd, app::kActivationAnswer.data(), app::kActivationAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        connection->source = 0;  // removed by the return below
        self->finish(connection);
        return G_SOURCE_REMOVE;
      }
      break;
    }
  }
  connection->source = 0;
  self->finish(connection);
  return G_SOURCE_REMOVE;
}

// Erasing the entry frees the connection, so callers must not touch it afterwards. They return
// G_SOURCE_REMOVE to drop the source themselves.
void InstanceHolder::finish(Connection* connection) {
  ::close(connection->fd);
  std::erase_if(connections_, [connection](const auto& owned) { return owned.get() == connection; });
}

}  // namespace vorlena::platform::gtk
