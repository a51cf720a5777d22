// Which Linux app a process belongs to: the rules on the texts they read, and the reads on real
// processes (a chroot standing in for a flatpak's root, an environment from a desktop launch).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "linux_app_id.h"
#include "wait_for.h"

namespace fs = std::filesystem;

namespace {

TEST(LinuxAppId, UnitNames) {
  const std::pair<const char *, const char *> cases[] = {
      // Desktop launches: the launcher segment and the random suffix are not part of the id.
      {"app-gnome-org.example.Editor-4242.scope", "org.example.Editor"},
      {"app-org.example.Editor-4242.scope", "org.example.Editor"},
      {"app-org.example.Editor.scope", "org.example.Editor"},
      {"app-kde-org.kde.konsole@a1b2c3.service", "org.kde.konsole"},
      {"app-org.kde.konsole@a1b2c3.service", "org.kde.konsole"},
      {"app-org.kde.konsole.service", "org.kde.konsole"},
      {"app-gnome-org.gnome.Terminal.service", "org.gnome.Terminal"},
      // Dashes inside an id are escaped.
      {"app-gnome-google\\x2dchrome-98765.scope", "google-chrome"},
      {"app-flatpak-com.visualstudio.code\\x2doss-12.scope", "com.visualstudio.code-oss"},
      // snap: the instance name.
      {"snap.firefox.firefox-2f1c3d.scope", "firefox"},
      {"snap.code_insiders.code-77.scope", "code_insiders"},
      // Not an app's unit.
      {"session-2.scope", ""},
      {"user@1000.service", ""},
      {"ssh.service", ""},
      {"apps-x-1.scope", ""},
      {"app-.scope", ""},
      {"app--1.scope", ""},
      {"app-a-b-c-d.scope", ""},
      {"app-a-b-c.service", ""},
      {"app-bad\\x2.scope", ""},
      {"app-x\\x2fy-1.scope", ""},  // a '/' is never part of an id
      {"app-org.example.Editor-4242.slice", ""},
      {"snap..x-1.scope", ""},
      {"snap.firefox.service", ""},
  };
  for (const auto &[unit, id] : cases) EXPECT_EQ(appIdFromUnitName(unit), id) << unit;
}

TEST(LinuxAppId, TheUnitIsTheDeepestScopeOrServiceOnASystemdLine) {
  EXPECT_EQ(unitFromCgroupText("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                               "app-gnome-org.example.Editor-4242.scope\n"),
            "app-gnome-org.example.Editor-4242.scope");
  EXPECT_EQ(unitFromCgroupText("12:memory:/vantrell/vantrell.1.2\n1:name=systemd:/system.slice/cron.service/sub\n"),
            "cron.service");
  // Hybrid: a line without a unit does not hide the next one.
  EXPECT_EQ(unitFromCgroupText("1:name=systemd:/\n0::/app.slice/app-x-1.scope\n"), "app-x-1.scope");
  EXPECT_EQ(unitFromCgroupText("4:memory:/app.slice/app-x-1.scope\n0::/\n"), "");
  EXPECT_EQ(unitFromCgroupText("garbage"), "");
}

TEST(LinuxAppId, FlatpakInfoAndEnvironment) {
  EXPECT_EQ(appIdFromFlatpakInfo("[Application]\nname=org.gimp.GIMP\nruntime=runtime/x\n\n[Instance]\nname=no\n"),
            "org.gimp.GIMP");
  EXPECT_EQ(appIdFromFlatpakInfo("[Runtime]\nname=org.gnome.Platform\n"), "");
  EXPECT_EQ(appIdFromFlatpakInfo("[Application]\r\nname=org.x.Y\r\n"), "org.x.Y");

  using namespace std::string_literals;
  const std::string launched = "HOME=/root\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.x.Y.desktop\0"
                               "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s;
  EXPECT_EQ(appIdFromEnvironment(launched, 4242), "org.x.Y");
  // A child inherits both variables: the pid is its parent's.
  EXPECT_EQ(appIdFromEnvironment(launched, 4243), "");
  EXPECT_EQ(appIdFromEnvironment("GIO_LAUNCHED_DESKTOP_FILE=/a/b.txt\0GIO_LAUNCHED_DESKTOP_FILE_PID=7\0"s, 7), "");
}

// A child that runs `sleep` after `prepare` (run in the child), killed on destruction.
class Child {
 public:
  template <typename Prepare>
  explicit Child(Prepare prepare) {
    pid_ = fork();
    if (pid_ == 0) {
      prepare();
      execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool execed(pid_t pid) {
  return test_support::waitFor(
      [&] {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        return std::getline(comm, name) && name == "sleep";
      },
      std::chrono::seconds(2));
}

TEST(LinuxAppId, ReadsTheFlatpakInfoInsideTheProcessesRootOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "chroot needs root";
  const fs::path root = fs::temp_directory_path() / ("vantrell-flatpak-" + std::to_string(getpid()));
  fs::create_directories(root);
  std::ofstream(root / ".flatpak-info") << "[Application]\nname=org.example.Flat\n";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // A process whose root is that folder, as a flatpak's is its sandbox.
  const pid_t flat = fork();
  if (flat == 0) {
    const char done = chroot(root.c_str()) == 0 && chdir("/") == 0 ? 'y' : 'n';
    if (write(ready[1], &done, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char done = 'n';
  EXPECT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  EXPECT_EQ(done, 'y');
  EXPECT_EQ(linuxAppIdOf(flat), "org.example.Flat");

  // A link out of the process's root is resolved inside it, never to the host's file.
  fs::remove(root / ".flatpak-info");
  const fs::path hostFile = fs::temp_directory_path() / ("vantrell-host-info-" + std::to_string(getpid()));
  std::ofstream(hostFile) << "[Application]\nname=org.example.Host\n";
  fs::create_symlink(hostFile, root / ".flatpak-info");
  EXPECT_EQ(linuxAppIdOf(flat), "");
  // Nor is a file that is not a regular one opened for reading.
  fs::remove(root / ".flatpak-info");
  ASSERT_EQ(mkfifo((root / ".flatpak-info").c_str(), 0644), 0);
  EXPECT_EQ(linuxAppIdOf(flat), "");

  kill(flat, SIGKILL);
  waitpid(flat, nullptr, 0);
  fs::remove(hostFile);
  fs::remove_all(root);
}

TEST(LinuxAppId, ADesktopLaunchCountsForTheLaunchedProcessOnly) {
  Child launched([] {
    const std::string pid = std::to_string(getpid());
    setenv("GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/org.example.Launched.desktop", 1);
    setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", pid.c_str(), 1);
  });
  ASSERT_TRUE(execed(launched.pid()));
  EXPECT_EQ(linuxAppIdOf(launched.pid()), "org.example.Launched");

  Child inheriting([] {
    setenv("GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/org.example.Launched.desktop", 1);
    setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(getppid()).c_str(), 1);
  });
  ASSERT_TRUE(execed(inheriting.pid()));
  EXPECT_EQ(linuxAppIdOf(inheriting.pid()), "");
}

}  // namespace
