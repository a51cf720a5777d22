// The status file in a temporary jailbreak root: entries, removals and concurrent writers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "../shared/plist_print.h"
#include "../shared/temp_jbroot.h"
#include "configuration.h"
#include "daemon.h"
#include "../support/preferences_path.h"
#include "plist_file.h"
#include "status_file.h"

using plist::Dictionary;

namespace {

TempJbrootEnvironment *const environment = addTempJbrootEnvironment(BUILT_LIBROOT);

class StatusFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(environment->jbroot()->loaded());
    path_ = environment->jbroot()->preferences() + "/" + vantrell::kStatusFileName;
    ASSERT_EQ(getPrefPath(vantrell::kStatusFileName), path_);
    std::filesystem::remove(path_);
  }
  Dictionary onDisk() const { return plist::readDictionaryFile(path_); }
  static Dictionary entry(int pid, int nice, int jetsam) { return {{"pid", pid}, {"n", nice}, {"p", jetsam}}; }

  std::string path_;
  Daemon daemon;
};

}  // namespace

TEST_F(StatusFile, EntriesAreWrittenReplacedAndRemoved) {
  updateStatusFile("SpringBoard", 120, -19, 210);
  EXPECT_EQ(onDisk(), (Dictionary{{"SpringBoard", entry(120, -19, 210)}}));
  EXPECT_EQ(fileMode(path_), vantrell::kSharedFileMode);

  updateStatusFile("backboardd", 77, -20, -999);
  updateStatusFile("SpringBoard", 121, -19, 200);
  EXPECT_EQ(onDisk(), (Dictionary{{"SpringBoard", entry(121, -19, 200)}, {"backboardd", entry(77, -20, -999)}}));

  updateStatusFile("SpringBoard", 0, 5, 5);
  EXPECT_EQ(onDisk(), (Dictionary{{"backboardd", entry(77, -20, -999)}}));

  // Removing what is not there still rewrites the file, and puts its mode right.
  writeText(path_, "stale");
  chmod(path_.c_str(), 0666);
  updateStatusFile("kbd", 0, 0, 0);
  EXPECT_EQ(onDisk(), (Dictionary{{"backboardd", entry(77, -20, -999)}}));
  EXPECT_EQ(fileMode(path_), vantrell::kSharedFileMode);

  updateStatusFile("backboardd", 0, 0, 0);
  EXPECT_EQ(readText(path_), plist::toXml(Dictionary{}));
}

TEST_F(StatusFile, FirstChangeOfARunReplacesTheOldRunsFile) {
  ASSERT_TRUE(plist::writeFileAtomically(path_, Dictionary{{"dasd", entry(9, 1, 3)}, {"kbd", entry(8, -18, 3)}}, 0644));
  updateStatusFile("sharingd", 300, -16, 3);
  EXPECT_EQ(onDisk(), (Dictionary{{"sharingd", entry(300, -16, 3)}}));
}

TEST_F(StatusFile, ConcurrentWritersLeaveWholeOrderedStates) {
  constexpr int kUpdates = 200;
  std::atomic<bool> writing{true};
  int unreadable = 0, wentBack = 0;
  std::thread reader([&] {
    int64_t lastSeen = 0;
    while (writing) {
      // Once there, the file is only ever replaced, never missing.
      if (!std::filesystem::exists(path_)) continue;
      const Dictionary file = plist::readDictionaryFile(path_);
      if (file.empty()) {
        ++unreadable;
        continue;
      }
      const Dictionary *a = plist::findDictionary(file, "A");
      if (a == nullptr) continue;
      const int64_t pid = plist::find(*a, "pid")->integerValue().value_or(0);
      if (pid < lastSeen) ++wentBack;
      lastSeen = pid;
    }
  });
  auto writer = [](const char *name) {
    return [name] {
      for (int pid = 1; pid <= kUpdates; ++pid) updateStatusFile(name, pid, -pid, pid % 7);
    };
  };
  std::thread a(writer("A")), b(writer("B"));
  a.join();
  b.join();
  writing = false;
  reader.join();

  EXPECT_EQ(onDisk(), (Dictionary{{"A", entry(kUpdates, -kUpdates, kUpdates % 7)}, {"B", entry(kUpdates, -kUpdates, kUpdates % 7)}}));
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(wentBack, 0);
}

// A pass writes the table once, when its batch ends; nested batches wait for the outermost.
TEST_F(StatusFile, ABatchWritesOnceAtItsEnd) {
  {
    StatusFileBatch pass;
    updateStatusFile("SpringBoard", 120, -19, 210);
    {
      StatusFileBatch inner;
      updateStatusFile("kbd", 8, -18, 3);
    }
    updateStatusFile("dasd", 0, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  EXPECT_EQ(onDisk(), (Dictionary{{"SpringBoard", entry(120, -19, 210)}, {"kbd", entry(8, -18, 3)}}));

  // A batch with no change writes nothing.
  writeText(path_, plist::toXml(Dictionary{{"x", 1}}));
  { StatusFileBatch quiet; }
  EXPECT_EQ(onDisk(), (Dictionary{{"x", 1}}));
}

// A write that failed is made again at the end of the next batch, with nothing changed there.
TEST_F(StatusFile, AFailedWriteIsRetriedAtTheNextBatch) {
  // A folder in the file's place makes the final rename fail, as a full disk would fail the write.
  std::filesystem::create_directories(path_ + "/blocker");
  updateStatusFile("SpringBoard", 120, -19, 210);
  { StatusFileBatch pass; }
  EXPECT_TRUE(std::filesystem::is_directory(path_));

  std::filesystem::remove_all(path_);
  { StatusFileBatch nextPass; }
  EXPECT_EQ(onDisk(), (Dictionary{{"SpringBoard", entry(120, -19, 210)}}));
}

TEST_F(StatusFile, StaleTemporariesOfOursGoAtStart) {
  const std::string folder = environment->jbroot()->preferences() + "/";
  const std::string ours = folder + "." + vantrell::kStatusFileName + ".a1B2c3";
  const std::string others[] = {folder + "." + vantrell::kConfigFileName + ".a1B2c3",  // the pane may be writing it
                                folder + "." + vantrell::kStatusFileName + ".toolong1", folder + "x.plist"};
  writeText(ours, "partial");
  for (const std::string &other : others) writeText(other, "keep");
  removeStaleStatusFileTemporaries();
  EXPECT_FALSE(std::filesystem::exists(ours));
  for (const std::string &other : others) {
    EXPECT_TRUE(std::filesystem::exists(other)) << other;
    std::filesystem::remove(other);
  }
}
