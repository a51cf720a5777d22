// The root list on a jailbreak root of its own (libroot is loaded from a copy inside it), with a
// bundle folder whose Root.plist each test may replace.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main_queue_wait.h"

#include <gtest/gtest.h>

#include "VantrellPrefsListController.h"

namespace root_list_test {

// The root list, counting apply notifications instead of posting them.
class CountingController : public VantrellPrefsListController {
 public:
  void postApplyNotification() override { ++posts; }
  int posts = 0;
};

const std::string &jbroot();
std::string prefsPath(const std::string &fileName);
void writeFile(const std::string &path, const std::string &text);
void writeConfig(const plist::Dictionary &config);
void writeStatus(const plist::Dictionary &status);
plist::Dictionary readConfig();
// Root.plist items from (cell, label, key or action) triples, for the test's bundle.
struct RootRow {
  const char *cell;
  const char *label;
  const char *key = nullptr;
  const char *action = nullptr;
};
void writeRootPlist(const std::vector<RootRow> &rows);
// The default preset as a configuration.
plist::Dictionary presetConfig();

// The daemon's lock file in the test's tree, held as a running daemon holds it (the test stands
// in for the daemon), or only there, as a stopped daemon leaves it.
class DaemonLockFile {
 public:
  explicit DaemonLockFile(bool held);
  ~DaemonLockFile();
  DaemonLockFile(const DaemonLockFile &) = delete;
  DaemonLockFile &operator=(const DaemonLockFile &) = delete;

 private:
  int fd_ = -1;
};

using test_support::runMainQueueUntil;

// Rows as text: "[group title]" for groups, the title for the others.
std::vector<std::string> rowTitles(const ui::SpecifierList &list);
// The first row with that title; null when there is none.
ui::SpecifierPtr rowTitled(const ui::SpecifierList &list, const std::string &title);

class RootListTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // A controller on a navigation stack with its view loaded, showing the test bundle.
  std::shared_ptr<CountingController> makeList();

  std::shared_ptr<CountingController> list;
  ui::NavigationControllerPtr navigation;
};

}  // namespace root_list_test
