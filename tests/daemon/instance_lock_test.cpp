// The instance lock's ways out: a lock file that is not the daemon's own private file makes way
// for a new one, and a lock file that cannot be opened at all is logged and the daemon runs
// without a lock rather than not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "instance_lock.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::string unlockedLine(const std::string &lock, int error) {
  return "[守护] 无法打开锁文件 " + lock + ": " + strerror(error) + "，不加锁继续运行";
}

TEST(InstanceLock, ALockFileOfAnyoneElseIsReplacedAndAnUnopenableOneLeavesTheDaemonUnlocked) {
  daemontest::LogCapture log;
  const fs::path run = fs::path(daemontest::jbroot()) / "var/run";
  fs::create_directories(run);
  const std::string lock = (run / "vantrelld.lock").string();

  // A second name for someone else's file: the lock is taken on a new private file, and the other
  // file is left as it was.
  const fs::path elsewhere = fs::path(daemontest::jbroot()) / "someone-elses-file";
  std::ofstream(elsewhere) << "theirs";
  fs::permissions(elsewhere, fs::perms(0600));
  fs::create_hard_link(elsewhere, lock);
  EXPECT_TRUE(holdInstanceLock());
  EXPECT_EQ(log.takeLines(), Lines{});
  struct stat held {};
  ASSERT_EQ(lstat(lock.c_str(), &held), 0);
  EXPECT_EQ(held.st_mode & 07777, 0600u);
  EXPECT_EQ(held.st_nlink, 1u);
  EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
  std::ifstream theirs(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
  // This process holds it now: a second daemon is turned away.
  EXPECT_FALSE(holdInstanceLock());
  EXPECT_EQ(log.takeLines(), Lines{"[守护] 另一个 vantrelld 已在运行 (锁: " + lock + ")，本进程退出"});

  const struct Case {
    const char *what;
    std::function<void()> plant;
    int error;
  } cases[] = {
      {"a link in the lock's place", [&] { fs::create_symlink(elsewhere, lock); }, ELOOP},
      {"a folder in the lock's place", [&] { fs::create_directory(lock); }, EISDIR},
  };
  for (const Case &c : cases) {
    fs::remove(lock);
    c.plant();
    EXPECT_TRUE(holdInstanceLock()) << c.what;
    EXPECT_EQ(log.takeLines(), Lines{unlockedLine(lock, c.error)}) << c.what;
  }
  fs::remove(lock);

  // No run folder to be had: a file where it should be.
  const fs::path aside = run.string() + ".aside";
  fs::rename(run, aside);
  std::ofstream(run) << "not a folder";
  EXPECT_TRUE(holdInstanceLock());
  EXPECT_EQ(log.takeLines(), Lines{unlockedLine(lock, ENOTDIR)});
  fs::remove(run);
  fs::rename(aside, run);
  fs::remove(elsewhere);
}

}  // namespace
