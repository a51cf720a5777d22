// Apply requests: the debounce that merges them into passes, and the notification that makes them,
// heard only from the users the daemon trusts.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../shared/post_as.h"
#include "apply_notification.h"
#include "apply_pass.h"
#include "configuration.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "debounce.h"
#include "manual_clock.h"
#include "manual_time.h"
#include "notify.h"
#include "scheduling_timings.h"
#include "target_tables.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Request times from `first` to `last` ms, `step` apart.
std::vector<int> every(int step, int first, int last) {
  std::vector<int> times;
  for (int at = first; at <= last; at += step) times.push_back(at);
  return times;
}

// The passes, in ms from the start, that requests at `requests` (ms, ascending) get with the
// daemon's own timings, the debounce timer firing exactly when due.
std::vector<int> passTimes(const std::vector<int> &requests) {
  const SchedulingTimings timings;
  const Debounce::Clock::time_point start{};
  Debounce debounce;
  std::optional<Debounce::Clock::time_point> due;
  std::vector<int> passes;
  const auto runPassDueBy = [&](Debounce::Clock::time_point now) {
    if (!due || *due > now) return;
    passes.push_back(int(std::chrono::duration_cast<milliseconds>(*due - start).count()));
    debounce.passStarted();
    due.reset();
  };
  for (int request : requests) {
    const Debounce::Clock::time_point now = start + milliseconds(request);
    runPassDueBy(now);
    due = debounce.request(now, timings.debounce, timings.debounceMaxWait);
  }
  runPassDueBy(Debounce::Clock::time_point::max());
  return passes;
}

TEST(DebounceTimeline, QuietPeriodMergesAndMaximumWaitBoundsABurst) {
  std::vector<int> twoBursts = every(100, 0, 1400);
  twoBursts.push_back(3000);
  const struct Case {
    const char *what;
    std::vector<int> requests;
    std::vector<int> passes;
  } cases[] = {
      {"one request", {0}, {150}},
      {"three within 100 ms", {0, 50, 100}, {250}},
      {"a burst shorter than the maximum wait", every(100, 0, 800), {950}},
      // The pass at 1 s ends the burst; the requests after it start a new count, and the last
      // burst's pass comes after the last request.
      {"10 s at 100 ms spacing", every(100, 0, 9900), every(1000, 1000, 10000)},
      {"a burst, a pause, one request", twoBursts, {1000, 1550, 3150}},
  };
  for (const Case &c : cases) EXPECT_EQ(passTimes(c.requests), c.passes) << c.what;
}

// The real debounce timer and passes, with shortened timings and no configuration (each pass is a
// cheap disabled one).
class ApplyRequests : public ::testing::Test {
 protected:
  void SetUp() override { daemontest::removeSharedFiles(); }
  static SchedulingTimings shortTimings() {
    SchedulingTimings timings;
    timings.debounce = 50ms;
    timings.debounceMaxWait = 250ms;
    timings.patrolPeriod = 1h;
    timings.checkIntervalUnit = 1h;
    return timings;
  }

  // The pass count once the requests made so far have reached the debounce.
  static uint64_t passesSoFar() {
    uint64_t count = 0;
    dispatch::sync(debounceQueue(), [&] { count = applyPassCountForTesting(); });
    return count;
  }

  // Several quiet periods on a clock of the test's own, so that a pass that is wrongly due has run
  // by then.
  void letDuePassesRun() const {
    dispatch::ManualClock clock;
    test_support::advance(clock, timings.debounce * 4, debounceQueue());
  }

  const SchedulingTimings timings = shortTimings();
  daemontest::LogCapture log;
  Daemon daemon{timings};
};

TEST_F(ApplyRequests, AStreamOfRequestsGetsPassesWhileItGoesAndOneAfterItEnds) {
  const uint64_t before = passesSoFar();
  // Requests far closer together than the quiet period, until passes have run among them.
  ASSERT_TRUE(daemontest::waitFor(
      [&] {
        applyMemoryLimits();
        return applyPassCountForTesting() >= before + 3;
      },
      30s));
  const uint64_t atEnd = passesSoFar();
  ASSERT_TRUE(daemontest::waitFor([&] { return applyPassCountForTesting() == atEnd + 1; }));
  letDuePassesRun();
  EXPECT_EQ(applyPassCountForTesting(), atEnd + 1);
}

TEST_F(ApplyRequests, OnlyPostsFromRootAndThePreferencesFolderOwnerAskForAPass) {
  constexpr uid_t kOwner = 4321;
  constexpr uid_t kNobody = 65534;
  const fs::path preferences = fs::path(daemontest::prefPath(vantrell::kConfigFileName)).parent_path();
  // Other users reach the notification folder through the test's root.
  fs::permissions(daemontest::jbroot(), fs::perms(0755));
  ASSERT_EQ(chown(preferences.c_str(), kOwner, kOwner), 0);

  const dispatch::QueuePtr queue = dispatch::queue_create("com.qel.test.apply-notification");
  daemontest::serveMainQueue();
  holdApplyNotification();
  // Hears every post, so the test knows when one has arrived.
  std::atomic<int> heard{0};
  int observerToken = 0;
  ASSERT_EQ(notify_register_dispatch(vantrell::kApplyNotification, &observerToken, queue, [&](int) { ++heard; }),
            NOTIFY_STATUS_OK);

  const struct Case {
    const char *who;
    uid_t uid;
    uint64_t passes;
  } cases[] = {{"nobody", kNobody, 0}, {"the folder's owner", kOwner, 1}, {"root", 0, 1}, {"nobody again", kNobody, 0}};
  int posts = 0;
  for (const Case &c : cases) {
    const uint64_t before = passesSoFar();
    ASSERT_TRUE(postAs(c.uid, vantrell::kApplyNotification)) << c.who;
    ++posts;
    ASSERT_TRUE(daemontest::waitFor([&] { return heard == posts; })) << c.who;
    if (c.passes != 0) {
      EXPECT_TRUE(daemontest::waitFor([&] { return applyPassCountForTesting() == before + c.passes; })) << c.who;
    }
    dispatch::sync(queue, [] {});
    letDuePassesRun();
    EXPECT_EQ(applyPassCountForTesting(), before + c.passes) << c.who;
  }

  notify_cancel(observerToken);
  dispatch::sync(dispatch::main_queue(), dropApplyNotification);
  dispatch::sync(queue, [] {});
  EXPECT_EQ(chown(preferences.c_str(), 0, 0), 0);
}

// A registration whose socket went (a cleaner emptied var/run) is made again at the next look; one
// that cannot be made again says so once, and the daemon keeps trying.
TEST_F(ApplyRequests, ALostRegistrationIsRenewedAndAFailedRenewalIsLoggedOnce) {
  daemontest::serveMainQueue();
  dispatch::sync(dispatch::main_queue(), holdApplyNotification);
  const auto lookNow = [] {
    renewApplyNotificationIfLost();
    dispatch::sync(dispatch::main_queue(), [] {});
  };
  const auto failures = [&] {
    const std::vector<std::string> lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
      return line.starts_with("[守护] 应用通知未在监听，重新注册失败: ");
    });
  };
  const fs::path notifyFolder = fs::path(daemontest::jbroot()) / "var/run/notify";
  const fs::path aside = notifyFolder.string() + ".aside";
  fs::rename(notifyFolder, aside);
  // A file where the folder was: no socket can be bound under it.
  std::ofstream(notifyFolder) << "not a folder";

  lookNow();
  lookNow();
  EXPECT_EQ(failures(), 1);
  EXPECT_FALSE(log.contains("[守护] 应用通知未在监听，已重新注册"));

  fs::remove(notifyFolder);
  fs::remove_all(aside);
  lookNow();
  EXPECT_TRUE(log.contains("[守护] 应用通知未在监听，已重新注册"));
  EXPECT_EQ(failures(), 1);
  const uint64_t before = passesSoFar();
  ASSERT_EQ(notify_post(vantrell::kApplyNotification), NOTIFY_STATUS_OK);
  EXPECT_TRUE(daemontest::waitFor([&] { return applyPassCountForTesting() == before + 1; }));
  dispatch::sync(dispatch::main_queue(), dropApplyNotification);
}

}  // namespace
