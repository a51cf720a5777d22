// Finding targets among real child processes by name and by app bundle identifier.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "../shared/child_process.h"
#include "../shared/temp_folder.h"
#include "libproc.h"
#include "plist_file.h"
#include "process_snapshot.h"

namespace {

// Names and identifiers carry this program's pid so that other suites' processes never match.
std::string unique(const std::string &stem) { return stem + std::to_string(getpid()); }

void writeInfoPlist(const std::string &appFolder, const plist::Dictionary &info) {
  ASSERT_TRUE(plist::writeFileAtomically(appFolder + "/Info.plist", info, 0644));
}

// The pids in the order the process list gives them.
std::vector<pid_t> inListOrder(std::vector<pid_t> pids) {
  std::vector<int32_t> list(size_t(proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0)) / 4);
  list.resize(size_t(proc_listpids(PROC_ALL_PIDS, 0, list.data(), int(list.size() * 4))) / 4);
  auto position = [&](pid_t pid) { return std::find(list.begin(), list.end(), pid) - list.begin(); };
  std::sort(pids.begin(), pids.end(), [&](pid_t a, pid_t b) { return position(a) < position(b); });
  return pids;
}

}  // namespace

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
  EXPECT_EQ(snapshot.at(appId), appProcess.pid());
  EXPECT_EQ(snapshot.at(unique("Foo")), appProcess.pid());
  EXPECT_EQ(snapshot.at(extensionId), extensionProcess.pid());
  EXPECT_EQ(snapshot.at(frameworkName), frameworkProcess.pid());
  EXPECT_EQ(snapshot.count(frameworkId), 0u);
  EXPECT_EQ(std::count_if(snapshot.begin(), snapshot.end(), [&](const auto &entry) { return entry.second == frameworkProcess.pid(); }), 1);
  EXPECT_EQ(snapshot.count(unique("com.example.notrunning.")), 0u);

  EXPECT_EQ(getPIDForBundleID(appId), appProcess.pid());
  EXPECT_EQ(getPIDForBundleID(extensionId), extensionProcess.pid());
  EXPECT_EQ(getPIDForBundleID(frameworkName), frameworkProcess.pid());
  EXPECT_EQ(getPIDForBundleID(frameworkId), 0);
  EXPECT_EQ(getPIDForBundleID(unique("com.example.notrunning.")), 0);
  EXPECT_EQ(snapshot.count(""), 0u);
}

TEST(ProcessSnapshot, FirstProcessWinsANameLastWinsAnIdentifier) {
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

  const std::vector<pid_t> sameName = inListOrder({nameA.pid(), nameB.pid()});
  const std::vector<pid_t> sameApp = inListOrder({appA.pid(), appB.pid()});
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(snapshot.at(name), sameName.front());
  EXPECT_EQ(getPIDForBundleID(name), sameName.front());
  EXPECT_EQ(snapshot.at(sharedId), sameApp.back());
  EXPECT_EQ(getPIDForBundleID(sharedId), sameApp.front());
}

TEST(ProcessSnapshot, NamesLongerThanTheKernelKeeps) {
  TempFolder folder;
  const std::string name = unique("averyveryverylongprocessname");
  placeSleepCopy(folder / name);
  ChildProcess child(folder / name);
  EXPECT_EQ(buildProcessSnapshot().at(name), child.pid());
  EXPECT_EQ(getPIDForBundleID(name), child.pid());
  EXPECT_EQ(getPIDForBundleID(name.substr(0, 15)), 0);
}

TEST(ProcessSnapshot, IdentifierCachedOnlyOnceFound) {
  TempFolder folder;
  const std::string app = folder / "Baz.app";
  const std::string firstId = unique("com.example.baz."), laterId = unique("com.example.renamed.");
  placeSleepCopy(app + "/Baz");
  writeInfoPlist(app, {{"CFBundleName", "Baz"}});
  ChildProcess child(app + "/Baz");
  EXPECT_EQ(buildProcessSnapshot().count(firstId), 0u);

  writeInfoPlist(app, {{"CFBundleIdentifier", firstId}});
  EXPECT_EQ(getPIDForBundleID(firstId), child.pid());

  // Read once per run: a later change of the file is not seen.
  writeInfoPlist(app, {{"CFBundleIdentifier", laterId}});
  const ProcessSnapshot snapshot = buildProcessSnapshot();
  EXPECT_EQ(snapshot.at(firstId), child.pid());
  EXPECT_EQ(snapshot.count(laterId), 0u);
}

TEST(ProcessSnapshot, ScansFromTwoThreadsShareTheCache) {
  TempFolder folder;
  const std::string app = folder / "Race.app";
  const std::string appId = unique("com.example.race.");
  placeSleepCopy(app + "/Race");
  writeInfoPlist(app, {{"CFBundleIdentifier", appId}});
  ChildProcess child(app + "/Race");

  int snapshotMisses = 0, lookupMisses = 0;
  std::thread snapshots([&] {
    for (int i = 0; i < 20; ++i) snapshotMisses += buildProcessSnapshot().count(appId) == 1 ? 0 : 1;
  });
  std::thread lookups([&] {
    for (int i = 0; i < 20; ++i) lookupMisses += getPIDForBundleID(appId) == child.pid() ? 0 : 1;
  });
  snapshots.join();
  lookups.join();
  EXPECT_EQ(snapshotMisses, 0);
  EXPECT_EQ(lookupMisses, 0);
}
