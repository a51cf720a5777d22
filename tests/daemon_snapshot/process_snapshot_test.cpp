// Finding targets among real child processes by name and by app bundle identifier: one lookup
// rule for every key, processes that may not be targets (zombies, other users'), and app folders
// whose Info.plist is hostile.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "../shared/temp_jbroot.h"
#include "bundle_identifiers.h"
#include "libproc.h"
#include "plist_file.h"
#include "process_snapshot.h"
#include "wait_for.h"

namespace fs = std::filesystem;

namespace {

// Runs real child processes from temporary app folders and checks which pid two lookups give for a
// name or bundle identifier: buildProcessSnapshot, which maps them all at once, and
// getPIDForBundleID, which looks for one. The helpers create the processes, set their users,
// change the Preferences folder's owner and count Info.plist reads, undoing their effect on
// destruction. The cache of app folders and the owner of the Preferences folder are shared by the
// whole run, so tests use folders of their own and restore what they change. Changing users and
// owners needs root.
constexpr uid_t kNobody = 65534;

// Trust depends on who owns the Preferences folder: this program's whole run uses one temporary
// jailbreak root (libroot is loaded once per process).
TempJbrootEnvironment *const environment = addTempJbrootEnvironment(BUILT_LIBROOT);

// Names and identifiers carry this program's pid so that other suites' processes never match.
std::string unique(const std::string &stem) { return stem + std::to_string(getpid()); }

void writeInfoPlist(const std::string &appFolder, const plist::Dictionary &info) {
  // A failed assertion here ends this helper and marks the test as failed, but the calling test
  // goes on.
  ASSERT_TRUE(plist::writeFileAtomically(appFolder + "/Info.plist", info, 0644));
}

// Gives 0 for a target not in the snapshot, the same answer getPIDForBundleID gives, so both
// lookups can be compared with one expected value.
int32_t pidFor(const ProcessSnapshot &snapshot, const std::string &target) {
  const auto found = snapshot.find(target);
  return found == snapshot.end() ? 0 : found->second;
}

// The pids in the order the process list gives them.
std::vector<pid_t> inListOrder(std::vector<pid_t> pids) {
  // Both calls return a size in bytes, 4 per pid: the first sizes the buffer, the second tells how
  // much was filled. A return of 1200 means 300 pids, and the list is cut to that.
  std::vector<int32_t> list(size_t(proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0)) / 4);
  list.resize(size_t(proc_listpids(PROC_ALL_PIDS, 0, list.data(), int(list.size() * 4))) / 4);
  // A pid missing from the list gets the end position and so sorts behind the listed ones.
  auto position = [&](pid_t pid) { return std::find(list.begin(), list.end(), pid) - list.begin(); };
  std::sort(pids.begin(), pids.end(), [&](pid_t a, pid_t b) { return position(a) < position(b); });
  return pids;
}

// Reads the state letter from the stat line. The process name stands in parentheses and may itself
// contain ')', so the last one is searched for. In "42 (sleep) S 1" it is at index 9 and the state
// at 11. A line without it, or one that ends too early, gives '?'.
char stateOf(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// A copy of sleep run with the given real and effective user; killed and reaped when it goes.
class ChildAs {
 public:
  ChildAs(const std::string &executable, uid_t realUser, uid_t effectiveUser) {
    pid_ = fork();
    if (pid_ == 0) {
      // Groups go first: once the user is no longer root, the process may not change them. The
      // saved user is set to the effective one, so no other identity is left to return to.
      if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(realUser, effectiveUser, effectiveUser) != 0) {
        // Exit code 126 marks a failed change of user and 127 a failed exec, which tells the two
        // apart when a child ends early.
        _exit(126);
      }
      execl(executable.c_str(), executable.c_str(), "600", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Lookups must see the program, not the forked test.
    waitForExecutedName(pid_, executable);
  }
  ~ChildAs() {
    // Killing alone would leave a zombie in the process list until it is waited for.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same pid a second time, by when it might belong to another
  // process.
  ChildAs(const ChildAs &) = delete;
  ChildAs &operator=(const ChildAs &) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A process that has exited and is not reaped yet, named after `executable` (a copy of true).
class Zombie {
 public:
  explicit Zombie(const std::string &executable) {
    fs::create_directories(fs::path(executable).parent_path());
    fs::copy_file("/bin/true", executable, fs::copy_options::overwrite_existing);
    char *argv[] = {const_cast<char *>(executable.c_str()), nullptr};
    if (posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    // The program exits by itself, and since it is not waited for here, it stays in state Z. The
    // wait is capped at 30 seconds and its result is not reported, so a test has to check the
    // state itself.
    test_support::waitFor([&] { return stateOf(pid_) == 'Z'; }, std::chrono::seconds(30));
  }
  // Reaping is enough, as the process has already exited.
  ~Zombie() { waitpid(pid_, nullptr, 0); }
  Zombie(const Zombie &) = delete;
  Zombie &operator=(const Zombie &) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

// A folder other users can run programs from.
class SharedFolder : public TempFolder {
 public:
  // Others get just the execute bit on the folder: they can reach a program whose path is known
  // but cannot list the folder.
  SharedFolder() { fs::permissions(path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec); }
};

// Who owns the Preferences folder while it lives.
class PreferencesOwner {
 public:
  // The folder is shared by the whole run, so the destructor gives it back to root for the tests
  // that follow.
  explicit PreferencesOwner(uid_t owner) { EXPECT_EQ(chown(environment->jbroot()->preferences().c_str(), owner, 0), 0); }
  ~PreferencesOwner() { EXPECT_EQ(chown(environment->jbroot()->preferences().c_str(), 0, 0), 0); }
};

// Counts reads of the Info.plist files that a test cares about.
class InfoPlistReads {
 public:
  InfoPlistReads() {
    // The observer holds a pointer to this object, so the destructor has to remove it before the
    // map and the lock go away.
    setInfoPlistReadObserverForTesting([this](const std::string &path) {
      std::lock_guard<std::mutex> guard(lock_);
      ++reads_[path];
    });
  }
  ~InfoPlistReads() { setInfoPlistReadObserverForTesting(nullptr); }
  int of(const std::string &path) {
    std::lock_guard<std::mutex> guard(lock_);
    // A path that was not read yields 0, since the map creates a missing count as zero.
    return reads_[path];
  }

 private:
  std::mutex lock_;
  std::map<std::string, int> reads_;
};

}  // namespace

// Three programs lie nested below one app folder. The extension must be found by its own
// identifier and not by that of the app around it, and the framework's program is found by name
// while its identifier gives nothing.
TEST(ProcessSnapshot, BundleIdentifierOnlyFromTheFolderHoldingTheExecutable) {
  TempFolder folder;
  const std::string app = folder / "Foo.app";
  const std::string extension = app + "/PlugIns/Bar.appex";
  const std::string framework = app + "/Frameworks/X.framework";
  const std::string appId = unique("com.example.foo."), extensionId = unique("com.example.foo.bar.");
  const std::string frameworkName = unique("Xfw"), frameworkId = unique("com.example.x.");
  placeSleepCopy(app + "/" + unique("Foo"));
  placeSleepCopy(extension + "/" + unique("Bar"));
  placeSleepCopy(framework + "/" + frameworkName);
  writeInfoPlist(app, {{"CFBundleIdentifier", appId}});
  writeInfoPlist(extension, {{"CFBundleIdentifier", extensionId}});
  writeInfoPlist(framework, {{"CFBundleIdentifier", frameworkId}});
  ChildProcess appProcess(app + "/" + unique("Foo"));
  ChildProcess extensionProcess(extension + "/" + unique("Bar"));
  ChildProcess frameworkProcess(framework + "/" + frameworkName);

  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(pidFor(snapshot, appId), appProcess.pid());
  EXPECT_EQ(pidFor(snapshot, unique("Foo")), appProcess.pid());
  EXPECT_EQ(pidFor(snapshot, extensionId), extensionProcess.pid());
  EXPECT_EQ(pidFor(snapshot, frameworkName), frameworkProcess.pid());
  EXPECT_EQ(pidFor(snapshot, frameworkId), 0);
  EXPECT_EQ(pidFor(snapshot, unique("com.example.notrunning.")), 0);
  EXPECT_EQ(pidFor(snapshot, ""), 0);

  EXPECT_EQ(getPIDForBundleID(appId), appProcess.pid());
  EXPECT_EQ(getPIDForBundleID(extensionId), extensionProcess.pid());
  EXPECT_EQ(getPIDForBundleID(frameworkName), frameworkProcess.pid());
  EXPECT_EQ(getPIDForBundleID(frameworkId), 0);
  EXPECT_EQ(getPIDForBundleID(unique("com.example.notrunning.")), 0);
}

// Apply passes and check ticks must agree, or a target's pid flips between them.
TEST(ProcessSnapshot, BothLookupsTakeTheFirstListedProcessForNamesAndIdentifiers) {
  TempFolder folder;
  const std::string name = unique("kbd");
  placeSleepCopy(folder / ("one/" + name));
  placeSleepCopy(folder / ("two/" + name));
  const std::string app = folder / "Shared.app";
  const std::string sharedId = unique("com.example.shared.");
  placeSleepCopy(app + "/" + unique("Main"));
  placeSleepCopy(app + "/" + unique("Helper"));
  writeInfoPlist(app, {{"CFBundleIdentifier", sharedId}});
  ChildProcess nameA(folder / ("one/" + name)), nameB(folder / ("two/" + name));
  ChildProcess appA(app + "/" + unique("Main")), appB(app + "/" + unique("Helper"));

  // The expected process is taken from the process list and not from the order of starting,
  // because pid numbers can wrap around. The same holds for the two programs that share one app's
  // identifier.
  const std::vector<pid_t> sameName = inListOrder({nameA.pid(), nameB.pid()});
  const std::vector<pid_t> sameApp = inListOrder({appA.pid(), appB.pid()});
  EXPECT_TRUE(listedBefore(sameName.front(), sameName.back()));
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(pidFor(snapshot, name), sameName.front());
  EXPECT_EQ(getPIDForBundleID(name), sameName.front());
  EXPECT_EQ(pidFor(snapshot, sharedId), sameApp.front());
  EXPECT_EQ(getPIDForBundleID(sharedId), sameApp.front());
}

// Linux keeps 15 characters of a process name. The full name must still be found, while the cut
// form, "averyveryverylo", must not match.
TEST(ProcessSnapshot, NamesLongerThanTheKernelKeeps) {
  TempFolder folder;
  const std::string name = unique("averyveryverylongprocessname");
  placeSleepCopy(folder / name);
  ChildProcess child(folder / name);
  EXPECT_EQ(pidFor(buildProcessSnapshot(), name), child.pid());
  EXPECT_EQ(getPIDForBundleID(name), child.pid());
  EXPECT_EQ(getPIDForBundleID(name.substr(0, 15)), 0);
}

TEST(ProcessSnapshot, IdentifierKeptOnlyOnceFound) {
  TempFolder folder;
  const std::string app = folder / "Baz.app";
  const std::string firstId = unique("com.example.baz."), laterId = unique("com.example.renamed.");
  placeSleepCopy(app + "/Baz");
  // The first Info.plist has no identifier, so the first scan finds none. That miss must not be
  // final, or an app caught in the middle of its installation would stay unknown while it runs.
  writeInfoPlist(app, {{"CFBundleName", "Baz"}});
  ChildProcess child(app + "/Baz");
  EXPECT_EQ(pidFor(buildProcessSnapshot(), firstId), 0);

  // The app finished installing: its changed Info.plist is read again.
  writeInfoPlist(app, {{"CFBundleIdentifier", firstId}});
  EXPECT_EQ(getPIDForBundleID(firstId), child.pid());

  // Read once while the app runs: a later change of the file is not seen.
  writeInfoPlist(app, {{"CFBundleIdentifier", laterId}});
  // The snapshot must agree with the single lookup before it: the identifier found there is kept,
  // so laterId gives 0 although the file now contains it.
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(pidFor(snapshot, firstId), child.pid());
  EXPECT_EQ(pidFor(snapshot, laterId), 0);
}

TEST(ProcessSnapshot, ScansFromTwoThreadsShareTheCache) {
  TempFolder folder;
  const std::string app = folder / "Race.app";
  const std::string appId = unique("com.example.race.");
  placeSleepCopy(app + "/Race");
  writeInfoPlist(app, {{"CFBundleIdentifier", appId}});
  ChildProcess child(app + "/Race");

  // One counter per thread, read after both joins, so they need no lock. One thread scans by
  // snapshot and the other by single lookup, 20 times each, on the same app folder.
  int snapshotMisses = 0, lookupMisses = 0;
  std::thread snapshots([&] {
    for (int i = 0; i < 20; ++i) snapshotMisses += pidFor(buildProcessSnapshot(), appId) == child.pid() ? 0 : 1;
  });
  std::thread lookups([&] {
    for (int i = 0; i < 20; ++i) lookupMisses += getPIDForBundleID(appId) == child.pid() ? 0 : 1;
  });
  snapshots.join();
  lookups.join();
  EXPECT_EQ(snapshotMisses, 0);
  EXPECT_EQ(lookupMisses, 0);
}

TEST(ProcessSnapshot, AnUnreapedZombieNeverHidesTheLiveProcess) {
  TempFolder folder;
  const std::string name = unique("zmb");
  // Started before the live process, so it will normally be listed first, where a lookup that took
  // the first match by name would return it.
  Zombie zombie(folder / ("dead/" + name));
  ASSERT_EQ(stateOf(zombie.pid()), 'Z');
  placeSleepCopy(folder / ("live/" + name));
  ChildProcess live(folder / ("live/" + name));

  EXPECT_EQ(pidFor(buildProcessSnapshot(), name), live.pid());
  EXPECT_EQ(getPIDForBundleID(name), live.pid());
  // Checks the rule directly as well: the zombie is refused by mayBeTarget, not just passed over
  // by the lookups.
  EXPECT_FALSE(mayBeTarget(zombie.pid(), TrustedUsers{}));
}

// The real user counts as well as the effective one. In the third case the program runs with
// root's rights but was started by another user, and it is refused. Root's own process is accepted
// even while the Preferences folder belongs to someone else.
TEST(ProcessSnapshot, OnlyRootAndThePreferencesOwnerRunTargets) {
  const struct {
    const char *who;
    uid_t realUser, effectiveUser, preferencesOwner;
    bool target;
  } cases[] = {
      {"another user", kNobody, kNobody, 0, false},
      {"the Preferences folder's owner", kNobody, kNobody, kNobody, true},
      {"a set-user-id root program another user started", kNobody, 0, 0, false},
      {"root", 0, 0, kNobody, true},
  };
  SharedFolder folder;
  const std::string name = unique("own");
  placeSleepCopy(folder / name);
  for (const auto &c : cases) {
    // The owner is set before the child starts and the lookups run. Being declared first, it is
    // also restored last, after the child is gone.
    PreferencesOwner owner(c.preferencesOwner);
    ChildAs child(folder / name, c.realUser, c.effectiveUser);
    const pid_t expected = c.target ? child.pid() : 0;
    EXPECT_EQ(pidFor(buildProcessSnapshot(), name), expected) << c.who;
    EXPECT_EQ(getPIDForBundleID(name), expected) << c.who;
  }
}

// Refused processes must be skipped during the search. If the first match were picked and then
// rejected, a process of another user with the same name would make the real target vanish.
TEST(ProcessSnapshot, AnotherUsersProcessNeverHidesTheTarget) {
  SharedFolder folder;
  const std::string name = unique("spf"), bundleId = unique("com.example.spoof.");
  const std::string app = folder / "Spoof.app";
  placeSleepCopy(folder / ("a/" + name));
  placeSleepCopy(folder / ("b/" + name));
  placeSleepCopy(app + "/Spoof");
  writeInfoPlist(app, {{"CFBundleIdentifier", bundleId}});

  ChildAs spoofedName(folder / ("a/" + name), kNobody, kNobody);
  ChildAs spoofedApp(app + "/Spoof", kNobody, kNobody);
  ChildProcess real(folder / ("b/" + name));
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(pidFor(snapshot, name), real.pid());
  EXPECT_EQ(getPIDForBundleID(name), real.pid());
  // Just the other user's process runs from this app folder, so the identifier has no process that
  // may be returned.
  EXPECT_EQ(pidFor(snapshot, bundleId), 0);
  EXPECT_EQ(getPIDForBundleID(bundleId), 0);
}

// Passes, check ticks and the patrol never read the app folder of a process they may not take
// (its user could rename it in a loop and touch the file each time): the order of the checks,
// whatever the file is. The Preferences folder owner's app is read as usual.
TEST(ProcessSnapshot, OnlyProcessesThatMayBeTargetsHaveTheirAppFolderRead) {
  const struct {
    const char *who;
    uid_t preferencesOwner;
    bool read;
  } users[] = {{"another user", 0, false}, {"the Preferences folder's owner", kNobody, true}};
  // The same three files are tried for both users, six runs in all, so a difference in reads comes
  // from who runs the process and not from the file.
  const struct {
    const char *what;
    void (*make)(const std::string &path, const std::string &bundleId);
  } files[] = {
      {"a FIFO", [](const std::string &path, const std::string &) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a 50 MB file",
       [](const std::string &path, const std::string &) {
         writeText(path, "<?xml");
         // Extends the file to 50 x 1048576 = 52428800 bytes without writing that data; the start
         // still looks like a property list.
         fs::resize_file(path, 50u << 20);
       }},
      {"an identifier",
       [](const std::string &path, const std::string &bundleId) {
         ASSERT_TRUE(plist::writeFileAtomically(path, plist::Dictionary{{"CFBundleIdentifier", bundleId}}, 0644));
       }},
  };
  for (const auto &user : users) {
    for (const auto &file : files) {
      SharedFolder folder;
      const std::string app = folder / "Other.app", name = unique("oth"), bundleId = unique("com.example.other.");
      const std::string infoPlist = app + "/Info.plist";
      placeSleepCopy(app + "/" + name);
      file.make(infoPlist, bundleId);
      PreferencesOwner owner(user.preferencesOwner);
      ChildAs child(app + "/" + name, kNobody, kNobody);
      // Installed after the files and the process are in place, so the counts cover just the three
      // calls below.
      InfoPlistReads reads;

      // The results are ignored because the question is whether the file was opened. The three
      // calls are the separate ways to an app folder: the snapshot, the single lookup and the
      // check of one known pid.
      buildProcessSnapshot();
      getPIDForBundleID(bundleId);
      runsAsTarget(child.pid(), bundleId, trustedUsers());
      EXPECT_EQ(reads.of(infoPlist) > 0, user.read) << user.who << ", " << file.what;
    }
  }
}

// A hostile Info.plist costs one look, never a hang or a flood, and is read again once fixed.
TEST(ProcessSnapshot, UnreadableInfoPlistIsReadOnlyOnceUntilItChanges) {
  // The files fail in different ways: opening a FIFO to read can block until a writer comes,
  // /dev/zero has no end, one file is very large, and the last two can be read but give no usable
  // identifier.
  const struct {
    const char *what;
    void (*make)(const std::string &path);
  } cases[] = {
      {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [](const std::string &path) { fs::create_symlink("/dev/zero", path); }},
      {"a 50 MB file",
       [](const std::string &path) {
         writeText(path, "<?xml");
         fs::resize_file(path, 50u << 20);
       }},
      {"no identifier", [](const std::string &path) { writeText(path, "<plist><dict/></plist>"); }},
      {"an identifier over the length cap",
       [](const std::string &path) {
         ASSERT_TRUE(plist::writeFileAtomically(
             path, plist::Dictionary{{"CFBundleIdentifier", std::string(kMaxBundleIdentifierLength + 1, 'x')}}, 0644));
       }},
  };
  for (const auto &c : cases) {
    TempFolder folder;
    const std::string app = folder / "Hostile.app", name = unique("hst");
    const std::string infoPlist = app + "/Info.plist", bundleId = unique("com.example.fixed.");
    placeSleepCopy(app + "/" + name);
    c.make(infoPlist);
    ChildProcess child(app + "/" + name);
    InfoPlistReads reads;

    // A bad Info.plist costs the process its identifier and not its name.
    EXPECT_EQ(pidFor(buildProcessSnapshot(), name), child.pid()) << c.what;
    EXPECT_EQ(getPIDForBundleID(bundleId), 0) << c.what;
    EXPECT_EQ(pidFor(buildProcessSnapshot(), bundleId), 0) << c.what;
    // Three lookups ran but one read happened, so the failure is remembered and shared by both
    // kinds of lookup.
    EXPECT_EQ(reads.of(infoPlist), 1) << c.what;

    // Puts a different, regular file at the same path, which the next lookup has to notice as a
    // change.
    fs::remove(infoPlist);
    writeInfoPlist(app, {{"CFBundleIdentifier", bundleId}});
    EXPECT_EQ(pidFor(buildProcessSnapshot(), bundleId), child.pid()) << c.what;
    // One read of the bad file and one of its replacement.
    EXPECT_EQ(reads.of(infoPlist), 2) << c.what;
  }
}

TEST(ProcessSnapshot, IdentifierAtTheLengthCapIsTaken) {
  TempFolder folder;
  const std::string app = folder / "Long.app";
  std::string bundleId = unique("com.example.");
  // Padded to exactly the longest accepted length. The start with this program's pid is kept, so
  // the identifier stays unique.
  bundleId.resize(kMaxBundleIdentifierLength, 'x');
  placeSleepCopy(app + "/Long");
  writeInfoPlist(app, {{"CFBundleIdentifier", bundleId}});
  ChildProcess child(app + "/Long");
  EXPECT_EQ(pidFor(buildProcessSnapshot(), bundleId), child.pid());
}

TEST(ProcessSnapshot, FoldersNoLongerRunAreForgotten) {
  TempFolder folder;
  const std::string app = folder / "Gone.app";
  placeSleepCopy(app + "/Gone");
  writeInfoPlist(app, {{"CFBundleIdentifier", unique("com.example.gone.")}});
  // Held by pointer so that the process can be ended in the middle of the test while its folder
  // stays in place.
  auto child = std::make_unique<ChildProcess>(app + "/Gone");
  buildProcessSnapshot();
  EXPECT_TRUE(isFolderKeptForTesting(app));
  child.reset();
  // Forgetting happens during a scan: this one no longer sees a process running from the folder
  // and drops its entry.
  buildProcessSnapshot();
  EXPECT_FALSE(isFolderKeptForTesting(app));
}

TEST(ProcessSnapshot, AFullCacheStillFindsIdentifiers) {
  TempFolder folder;
  const std::string app = folder / "Late.app", bundleId = unique("com.example.late.");
  placeSleepCopy(app + "/Late");
  writeInfoPlist(app, {{"CFBundleIdentifier", bundleId}});
  ChildProcess child(app + "/Late");
  InfoPlistReads reads;
  // With a limit of 0 no folder can be kept, so both scans below have to read the Info.plist
  // again, which gives the 2 reads checked at the end. Finding the identifier must not depend on
  // there being room in the cache.
  setKeptFolderLimitForTesting(0);
  EXPECT_EQ(pidFor(buildProcessSnapshot(), bundleId), child.pid());
  EXPECT_EQ(pidFor(buildProcessSnapshot(), bundleId), child.pid());
  // The limit applies to the whole program, so it is raised again before the test ends.
  setKeptFolderLimitForTesting(1024);
  EXPECT_FALSE(isFolderKeptForTesting(app));
  EXPECT_EQ(reads.of(app + "/Info.plist"), 2);
}
