#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os_random.h"

namespace vorlena::shell {

void fill_os_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Blocks only until the kernel's pool is first initialised, as early in boot.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "unable to read the OS random source: %s\n", std::strerror(errno));
      std::fflush(stderr);
      std::_Exit(101);
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace vorlena::shell
