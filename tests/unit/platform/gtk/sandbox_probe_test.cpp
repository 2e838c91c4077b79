#include "platform/gtk/webkit/sandbox_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace vorlena::platform::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kNoSandbox[] = "bwrap cannot make a sandbox here (user namespaces off?)";
// What the probe asks of bwrap: the namespaces a web process's sandbox unshares.
constexpr char kProbeArguments[] =
    "--ro-bind / / --unshare-user-try --unshare-pid --unshare-ipc --unshare-uts --unshare-net --proc /proc "
    "--dev /dev --die-with-parent true";

struct Case {
  const char* name;
  std::optional<std::string> bwrap;  // the stand-in's shell script body; none: no bwrap on PATH
  bool proxy;                        // an xdg-dbus-proxy on PATH
  bool status_taken;                 // another waiter reaps the bwrap before the answer is asked
  std::string reason;
};

// A case by its name in test listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SandboxProbeTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("desk-sandbox-probe-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(folder_);
  }

  void tool(const char* name, const std::string& body) {
    const fs::path file = folder_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }

  fs::path folder_;
  std::string saved_path_;
};

TEST_P(SandboxProbeTest, AnswersWhyTheSandboxCannotRun) {
  const Case& c = GetParam();
  if (c.bwrap) tool("bwrap", *c.bwrap);
  if (c.proxy) tool("xdg-dbus-proxy", "exit 1");  // found, never run by the probe
  SandboxProbe probe;
  if (c.status_taken) {
    int status = 0;
    ASSERT_GT(::waitpid(-1, &status, 0), 0);
  }
  EXPECT_EQ(probe.finish(), c.reason);
  EXPECT_EQ(probe.finish(), c.reason) << "asked again";
}

// A bwrap that cannot be executed (its interpreter is missing) is an answer
// too, with the system's reason, and leaves nothing to wait for.
TEST_F(SandboxProbeTest, AnswersWhenBwrapCannotBeStarted) {
  tool("xdg-dbus-proxy", "exit 1");
  const fs::path bwrap = folder_ / "bwrap";
  std::ofstream(bwrap) << "#!/nonexistent/interpreter\n";
  fs::permissions(bwrap, fs::perms::owner_all);
  SandboxProbe probe;
  EXPECT_EQ(probe.finish(), "bwrap could not be started: No such file or directory");
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child left behind";
}

// What the bwrap is given: nothing on its standard input, its standard
// output thrown away, and no descriptor of the program's beyond the three.
TEST_F(SandboxProbeTest, GivesBwrapOnlyItsThreeDescriptors) {
  tool("xdg-dbus-proxy", "exit 1");
  tool("bwrap",
       "read line && exit 3; echo out;"
       " for fd in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && echo \"fd $fd\" >&2; done; exit 1");
  const int leaked = ::open("/dev/null", O_RDONLY);  // inheritable, as a launcher's descriptor may be
  ASSERT_GE(leaked, 3);
  ASSERT_LE(leaked, 9);
  SandboxProbe probe;
  const std::string reason = probe.finish();
  ::close(leaked);
  EXPECT_EQ(reason, kNoSandbox);
}

INSTANTIATE_TEST_SUITE_P(
    Stand_ins, SandboxProbeTest,
    ::testing::Values(
        Case{"NoBwrap", std::nullopt, true, false, "bwrap (bubblewrap) is not installed"},
        Case{"NoProxy", "exit 0", false, false, "xdg-dbus-proxy is not installed"},
        Case{"Runs", "[ \"$*\" = \"" + std::string(kProbeArguments) + "\" ]", true, false, ""},
        // Its own words end the answer; what it writes to stdout does not.
        Case{"FailsInItsOwnWords", "echo out; echo \"  $*\" >&2; exit 1", true, false,
             std::string(kNoSandbox) + ": " + kProbeArguments},
        Case{"FailsSilently", "exit 1", true, false, kNoSandbox},
        Case{"KilledBySignal", "kill -9 $$", true, false, kNoSandbox},
        // More than a pipe holds before it ends: read to the end, no deadlock.
        Case{"FailsAtLength", "/usr/bin/head -c 200000 /dev/zero | /usr/bin/tr '\\0' x >&2; exit 1", true, false,
             std::string(kNoSandbox) + ": " + std::string(200000, 'x')},
        // The status is lost: the probe runs again in line rather than guess.
        Case{"StatusTakenRuns", "exit 0", true, true, ""},
        Case{"StatusTakenFails", "echo no namespaces >&2; exit 1", true, true,
             std::string(kNoSandbox) + ": no namespaces"}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vorlena::platform::gtk
