// The Linux process connector on real processes (as root): what is reported, in which order,
// and how an overflow shows.
#include <gtest/gtest.h>
#include <spawn.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <vector>

#include "proc_connector.h"
#include "procevents.h"
#include "wait_for.h"

// Starts real processes and checks what a procevents monitor reports about them. A Recorder owns a
// dispatch queue and a monitor whose handler appends each batch to a locked vector, while the test
// thread waits on that vector before it asserts. Since events arrive in order, seeing the last
// expected one is enough to judge those before it. Tests that need a backlog park a task on the
// queue, run processes meanwhile and then release it.
extern char **environ;

using procevents::Event;
using procevents::Kind;

namespace {

// Loss marks concern the stream and not a process, so they are dropped whatever pid they carry;
// every other kind counts when its pid matches.
std::vector<Kind> kindsOf(const std::vector<Event> &events, pid_t pid) {
  std::vector<Kind> kinds;
  for (const Event &event : events) {
    if (event.pid == pid && event.kind != Kind::lost) kinds.push_back(event.kind);
  }
  return kinds;
}

bool sawLost(const std::vector<Event> &events) {
  return std::any_of(events.begin(), events.end(), [](const Event &event) { return event.kind == Kind::lost; });
}

// Every event a monitor delivers, and the batches they came in.
class Recorder {
 public:
  Recorder() : queue_(dispatch::queue_create("procevents.test")) {
    // Created in the body, not the initializer list: lock_, events_ and largestBatch_ are declared
    // after monitor_, and the handler uses them as soon as a batch comes.
    monitor_ = procevents::monitor_create(queue_, [this](std::span<const Event> batch) {
      std::lock_guard<std::mutex> guard(lock_);
      events_.insert(events_.end(), batch.begin(), batch.end());
      largestBatch_ = std::max(largestBatch_, batch.size());
    });
    // Read straight after creation, before another call can overwrite errno; it means something
    // only when monitor_ is null.
    error_ = errno;
  }

  bool listening() const { return monitor_ != nullptr; }
  const procevents::MonitorPtr &monitor() const { return monitor_; }
  int error() const { return error_; }
  const dispatch::QueuePtr &queue() const { return queue_; }

  // The events of one process, in order.
  std::vector<Kind> of(pid_t pid) {
    std::lock_guard<std::mutex> guard(lock_);
    return kindsOf(events_, pid);
  }

  // Waits (generously) until the events so far satisfy `condition`.
  bool waitFor(const std::function<bool(const std::vector<Event> &)> &condition) {
    return test_support::waitFor(
        [&] {
          // The condition runs with lock_ held, and the mutex is not recursive, so it must not
          // call of(), all() or largestBatch(); it gets the events as its argument instead.
          std::lock_guard<std::mutex> guard(lock_);
          return condition(events_);
        },
        std::chrono::seconds(30));
  }

  std::vector<Event> all() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }

  size_t largestBatch() {
    std::lock_guard<std::mutex> guard(lock_);
    return largestBatch_;
  }

 private:
  dispatch::QueuePtr queue_;
  procevents::MonitorPtr monitor_;
  int error_ = 0;
  std::mutex lock_;
  std::vector<Event> events_;
  size_t largestBatch_ = 0;
};

// `program` is a path, as posix_spawn does not search PATH. The arguments are taken by value
// because argv needs writable strings that outlive the call. Returns 0 on failure, which no
// child's pid can be.
pid_t spawn(const std::string &program, std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

void runToEnd(const std::string &program) {
  const pid_t pid = spawn(program, {program});
  waitpid(pid, nullptr, 0);
}

class NetlinkMonitor : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all.
    if (geteuid() != 0) GTEST_SKIP() << "the process connector answers only privileged listeners";
  }
};

}  // namespace

TEST_F(NetlinkMonitor, ReportsWholeProcessesOnly) {
  Recorder recorder;
  ASSERT_TRUE(recorder.listening()) << recorder.error();
  const pid_t child = spawn(RENAMING_CHILD, {"renaming_child", "vt-renamed"});
  ASSERT_GT(child, 0);
  // exec of the helper; its thread's rename and exit are not events; the main thread's rename;
  // exec of sleep.
  ASSERT_TRUE(recorder.waitFor([&](const auto &events) { return kindsOf(events, child).size() >= 3; }));
  // Killed only after three events, since an earlier kill could cut the sequence off before sleep
  // is executed. The exit is then the fourth, and the exact comparison below would show any extra
  // event from the helper's thread.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(recorder.waitFor([&](const auto &events) { return kindsOf(events, child).size() >= 4; }));
  EXPECT_EQ(recorder.of(child), (std::vector<Kind>{Kind::start, Kind::rename, Kind::start, Kind::exit}));
}

TEST_F(NetlinkMonitor, OnceWatchedExitsAreGivenOnlyTheirsComeUnlessThereAreTooMany) {
  Recorder recorder;
  ASSERT_TRUE(recorder.listening()) << recorder.error();
  const pid_t watched = spawn("/bin/sleep", {"sleep", "600"}), other = spawn("/bin/sleep", {"sleep", "600"});
  ASSERT_EQ(procevents::watch_exits(recorder.monitor(), std::vector<int32_t>{watched}), 0);
  // The unwatched process dies first, so a report of its exit would come ahead of the watched
  // one's and of the marker's start.
  for (const pid_t pid : {other, watched}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Events come in order: once a later start is seen, both exits would have been.
  const pid_t marker = spawn("/bin/true", {"true"});
  waitpid(marker, nullptr, 0);
  ASSERT_TRUE(recorder.waitFor([&](const auto &events) { return !kindsOf(events, marker).empty(); }));
  EXPECT_EQ(recorder.of(watched), (std::vector<Kind>{Kind::start, Kind::exit}));
  EXPECT_EQ(recorder.of(other), (std::vector<Kind>{Kind::start}));

  std::vector<int32_t> tooMany(procevents::kMaxWatchedExits + 1);
  // The numbers begin at 4194304, the highest value pid_max can take on 64-bit Linux, and real
  // pids stay below pid_max. The process started next is therefore not on the list, and its exit
  // is heard only because the list is one entry too long.
  std::iota(tooMany.begin(), tooMany.end(), 1 << 22);
  ASSERT_EQ(procevents::watch_exits(recorder.monitor(), tooMany), 0);
  const pid_t any = spawn("/bin/true", {"true"});
  waitpid(any, nullptr, 0);
  EXPECT_TRUE(recorder.waitFor([&](const auto &events) { return kindsOf(events, any).size() == 2; }));
}

TEST_F(NetlinkMonitor, EventsThatPiledUpComeInBatches) {
  Recorder recorder;
  ASSERT_TRUE(recorder.listening()) << recorder.error();
  std::promise<void> release;
  // Occupies the queue so that the handler cannot run until release is set. The shared future can
  // be copied, and so can the lambda that holds it.
  dispatch::async(recorder.queue(), [done = release.get_future().share()] { done.wait(); });
  std::vector<pid_t> pids;
  for (int i = 0; i < 40; ++i) {
    pids.push_back(spawn("/bin/true", {"true"}));
    waitpid(pids.back(), nullptr, 0);
  }
  release.set_value();
  // The last process's start and exit close the backlog, so the batch sizes and the other 39
  // processes can be checked without further waiting.
  ASSERT_TRUE(recorder.waitFor([&](const auto &events) { return kindsOf(events, pids.back()).size() == 2; }));
  EXPECT_GT(recorder.largestBatch(), 1u);
  EXPECT_LE(recorder.largestBatch(), procevents::kMaxBatch);
  for (pid_t pid : pids) EXPECT_EQ(recorder.of(pid), (std::vector<Kind>{Kind::start, Kind::exit})) << pid;
}

TEST_F(NetlinkMonitor, AnOverflowIsReportedAndEventsGoOn) {
  procevents::linux_backend::setReceiveBufferForTesting(4096);
  Recorder recorder;
  // The size is a global setting: it is raised again as soon as this monitor exists, before a
  // failing ASSERT can leave the test and pass the small buffer on to later ones.
  procevents::linux_backend::setReceiveBufferForTesting(8 * 1024 * 1024);
  ASSERT_TRUE(recorder.listening()) << recorder.error();
  std::promise<void> release;
  dispatch::async(recorder.queue(), [done = release.get_future().share()] { done.wait(); });
  // At least 400 events, a start and an exit for each run, meet a 4096-byte buffer while the queue
  // is held.
  for (int i = 0; i < 200; ++i) runToEnd("/bin/true");
  release.set_value();
  ASSERT_TRUE(recorder.waitFor(sawLost));

  const pid_t after = spawn("/bin/true", {"true"});
  waitpid(after, nullptr, 0);
  ASSERT_TRUE(recorder.waitFor([&](const auto &events) { return kindsOf(events, after).size() == 2; }));
}

// The kernel tells of no further drop until the socket has been emptied: each loss is followed,
// once everything waiting has been read, by the mark that says so, and a later overflow is told
// again. Other programs' execs may overflow the small buffer too, so only the order is asserted.
TEST_F(NetlinkMonitor, EachOverflowIsFollowedByTheMarkThatEverythingWaitingWasRead) {
  procevents::linux_backend::setReceiveBufferForTesting(4096);
  Recorder recorder;
  procevents::linux_backend::setReceiveBufferForTesting(8 * 1024 * 1024);
  ASSERT_TRUE(recorder.listening()) << recorder.error();
  auto marks = [](const std::vector<Event> &events) {
    std::vector<Kind> kinds;
    for (const Event &event : events) {
      if (event.kind == Kind::lost || event.kind == Kind::drained) kinds.push_back(event.kind);
    }
    return kinds;
  };
  for (size_t overflow = 1; overflow <= 2; ++overflow) {
    std::promise<void> release;
    dispatch::async(recorder.queue(), [done = release.get_future().share()] { done.wait(); });
    for (int i = 0; i < 200; ++i) runToEnd("/bin/true");
    release.set_value();
    ASSERT_TRUE(recorder.waitFor([&](const auto &events) {
      const std::vector<Kind> kinds = marks(events);
      // At least, not exactly, because other programs may cause more overflows. In the second
      // round lost, drained, lost has one mark and keeps waiting; a further drained ends it. The
      // count is tested first, so back() is never called on an empty list.
      return std::count(kinds.begin(), kinds.end(), Kind::drained) >= long(overflow) && kinds.back() == Kind::drained;
    })) << overflow;
  }
  const std::vector<Kind> kinds = marks(recorder.all());
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Losses may repeat before a mark, but a mark may not: lost, lost, drained passes, while lost,
    // drained, drained fails at index 2.
    if (kinds[i] == Kind::drained) {
      EXPECT_TRUE(i > 0 && kinds[i - 1] == Kind::lost) << "a mark without a loss before it, at " << i;
    }
  }
}

TEST_F(NetlinkMonitor, DroppingTheMonitorStopsItsHandler) {
  dispatch::QueuePtr queue = dispatch::queue_create("procevents.drop");
  std::atomic<int> runs{0};
  procevents::MonitorPtr monitor = procevents::monitor_create(queue, [&](std::span<const Event>) { ++runs; });
  ASSERT_TRUE(monitor) << errno;
  // Reset on the handler's own queue, so that no handler run is under way when the monitor goes
  // and the count read next is final.
  dispatch::sync(queue, [&] { monitor.reset(); });
  const int before = runs.load();
  for (int i = 0; i < 5; ++i) runToEnd("/bin/true");
  // An empty task waits behind whatever was queued earlier, so a late handler run would already be
  // counted. The comparison is with `before`, not 0, as other processes may have been heard while
  // the monitor lived.
  dispatch::sync(queue, [] {});
  EXPECT_EQ(runs.load(), before);
}

// Root without CAP_NET_ADMIN, as in a container or a hardened service: the kernel refuses.
TEST_F(NetlinkMonitor, WithoutTheRightToListenItFailsWithEPERM) {
  // Capabilities are dropped in a forked child, so the test process keeps its own for the tests
  // that follow.
  const pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the capability sets into two 32-bit halves, hence two elements; the index
    // and the shift below pick the half and the bit. Pid 0 in the header means the caller.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) _exit(100);
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    // Cleared together with the effective bit, because capset refuses an effective capability that
    // is not permitted.
    data[CAP_NET_ADMIN / 32].permitted &= ~(1u << (CAP_NET_ADMIN % 32));
    if (syscall(SYS_capset, &header, data) != 0) _exit(101);
    const int fd = procevents::linux_backend::openProcConnector();
    // The exit status carries errno to the parent: 0 means the connector opened, and 100 or 101
    // that the capability calls failed. _exit skips the exit handlers inherited from the test
    // program.
    _exit(fd < 0 ? errno : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), EPERM);
}
