// Where the queue checks are compiled in (debug and sanitizer builds), a daemon function called
// off the queue it must run on ends the process, naming that queue.
#include <functional>

#include "daemon_fixture.h"
#include "process_events.h"
#include "restore_targets.h"
#include "strong_lock.h"

using namespace daemontest;

namespace {

constexpr const char *kDebounce = "not running on queue \"com.qel.vantrell.debounce\"";
constexpr const char *kWorker = "not running on queue \"com.qel.vantrell.worker\"";

using QueueRules = DaemonFixture;

TEST_F(QueueRules, ACallOffItsQueueEndsTheProcess) {
#if defined(NDEBUG) && !defined(VANTRELL_QUEUE_CHECKS)
  GTEST_SKIP() << "this build has no queue checks";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *title;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"the tables from the test's thread", [] { targetTables(); }, kDebounce},
      {"a pass on the worker", [] { dispatch::sync(workerQueue(), executeMemoryLimits); }, kDebounce},
      {"a patrol tick on the worker", [] { dispatch::sync(workerQueue(), runGlobalPatrol); }, kDebounce},
      {"the strong lock's look on the main thread", [] { runStrongLockLook(); }, kDebounce},
      {"the exits watched from the worker", [] { dispatch::sync(workerQueue(), watchExitsOfKnownTargets); }, kDebounce},
      {"a restore on the debounce queue", [] { dispatch::sync(debounceQueue(), [] { restoreTargets({}); }); }, kWorker},
  };
  for (const auto &c : cases) EXPECT_DEATH(c.call(), c.message) << c.title;
  // On their own queues the same calls pass.
  dispatch::sync(debounceQueue(), [] {
    targetTables();
    runStrongLockLook();
    watchExitsOfKnownTargets();
  });
  dispatch::sync(workerQueue(), [] { restoreTargets({}); });
}

}  // namespace
