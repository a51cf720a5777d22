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
  const std::vector<std::string> files = {prefPath(vantrell::kStatusFileName), prefPath(kRestartRecordFileName)};

  // Atomic replacement gives each write a new inode: none may appear while the pass works.
  std::vector<std::vector<ino_t>> seen;
  simkernel::setBeforeCallHook([&](const simkernel::Call &) {
    std::vector<ino_t> now;
    for (const std::string &file : files) now.push_back(inodeOf(file));
    seen.push_back(now);
  });
  const Lines lines = pass();
  simkernel::setBeforeCallHook(nullptr);
  ASSERT_FALSE(seen.empty());
  for (const std::vector<ino_t> &inodes : seen) EXPECT_EQ(inodes, (std::vector<ino_t>{0, 0}));
  for (const std::string &file : files) EXPECT_NE(inodeOf(file), 0u) << file;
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
