// Listing processes and threads: only entries that are ids, every one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "proc_listing.h"

namespace linux_util {
namespace {

TEST(ProcListing, OnlyPositiveIdsAreListed) {
  TempFolder folder;
  // "0" is numeric but not positive, and 2147483648 is one past what pid_t holds, so 12 and 7 are
  // what remains.
  for (const char *name : {"12", "self", "3x", "-4", "+5", "0", "2147483648", "7"}) {
    ASSERT_EQ(mkdir((folder / name).c_str(), 0700), 0) << name;
  }
  std::vector<pid_t> ids;
  ASSERT_TRUE(forEachListedId(folder.path().c_str(), [&](pid_t id) {
    ids.push_back(id);
    return true;
  }));
  // An ordinary folder lists its entries in no fixed order, while /proc is checked below for
  // ascending pids.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<pid_t>{7, 12}));
}

TEST(ProcListing, ProcessesThreadsAndGoneProcesses) {
  std::vector<pid_t> pids;
  ASSERT_TRUE(forEachPid([&](pid_t pid) {
    pids.push_back(pid);
    return true;
  }));
  EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));

  size_t visited = 0;
  // The third call returns false (3 < 3), which ends the walk early and still counts as success.
  ASSERT_TRUE(forEachPid([&](pid_t) { return ++visited < 3; }));
  EXPECT_EQ(visited, 3u);

  std::promise<void> done;
  // The thread blocks until set_value, so it is sure to exist while the tasks are listed.
  std::thread second([finished = done.get_future()] { finished.wait(); });
  std::vector<pid_t> tasks;
  ASSERT_TRUE(forEachTask(getpid(), [&](pid_t tid) {
    tasks.push_back(tid);
    return true;
  }));
  done.set_value();
  second.join();
  EXPECT_GE(tasks.size(), 2u);
  EXPECT_EQ(tasks.front(), getpid());

  pid_t gone = 0;
  {
    ChildProcess child("/bin/sleep");
    gone = child.pid();
  }
  // A zombie would still have its task folder, so ENOENT also needs the child to be reaped.
  EXPECT_EQ(forEachTask(gone, [](pid_t) { return true; }).error(), ENOENT);
}

}  // namespace
}  // namespace linux_util
