// What a pass and a round of check ticks cost the system: the band of each target is read back for
// its own process only, the daemon's files are written once per pass, and ticks that fire together
// look at the processes once.
#include <sys/stat.h>

#include "check_round.h"
#include "daemon_fixture.h"
#include "memorystatus.h"

using namespace daemontest;
using plist::Dictionary;

namespace {

using PassCost = DaemonFixture;

ino_t inodeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(PassCost, ReadsEachBandForItsProcessAndWritesEachFileOnceAtTheEnd) {
  const std::string c = uniqueName('c');
  auto first = start(a);
  auto second = start(b);
  auto third = start(c);
  writeConfiguration(enabledWith({{a, Dictionary{{"JetsamPriority", 30}}}, {b, Dictionary{}}, {c, Dictionary{}}}));
  const std::string status = prefPath(vantrell::kStatusFileName);
  const std::string record = restartRecordPath();

  // Atomic replacement gives each write a new inode. The restart record is written once, before
  // the pass changes anything; the status file once, at the end.
  std::vector<std::pair<ino_t, ino_t>> seen;
  simkernel::setBeforeCallHook([&](const simkernel::Call &) { seen.emplace_back(inodeOf(status), inodeOf(record)); });
  const Lines lines = pass();
  simkernel::setBeforeCallHook(nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(inodeOf(status), 0u);
  EXPECT_NE(inodeOf(record), 0u);
  for (const auto &[statusInode, recordInode] : seen) {
    EXPECT_EQ(statusInode, 0u);
    EXPECT_EQ(recordInode, inodeOf(record));
  }
  for (const auto &[name, process] : {std::pair{a, first.get()}, {b, second.get()}, {c, third.get()}}) {
    EXPECT_TRUE(has(lines, done(name, process->pid())));
    EXPECT_EQ(statusEntry(name)->at("pid"), plist::Value(process->pid()));
  }

  for (const simkernel::Call &call : simkernel::calls()) {
    if (call.call == "memorystatus_control" && call.command == MEMORYSTATUS_CMD_GET_PRIORITY_LIST) {
      EXPECT_NE(call.pid, 0) << "a walk of every process";
    }
  }
}

TEST_F(PassCost, ChecksThatFireTogetherLookAtTheProcessesOnce) {
  std::unique_ptr<TargetProcess> process;
  dispatch::sync(debounceQueue(), [&] {
    EXPECT_EQ(pidInCheckRound(a), 0);
    process = start(a);
    EXPECT_EQ(pidInCheckRound(a), 0) << "the same round's look";
  });
  // Work queued behind the round ended it: the next round looks again.
  dispatch::sync(debounceQueue(), [&] { EXPECT_EQ(pidInCheckRound(a), process->pid()); });
}

}  // namespace
