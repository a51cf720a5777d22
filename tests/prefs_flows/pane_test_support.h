// A jailbreak root of its own for the pane's controller tests: libroot is loaded from a copy
// inside it, so every shared path the pane computes lands there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "VantrellPrefsListController.h"
#include "main_queue_wait.h"
#include "plist_value.h"

namespace pane_test {

// The root, made on first use for the whole test process; its shared folders are emptied by
// resetTree(), which also points the XDG data folders into it (xdgDataHome(), xdgDataDir()), so
// the app picker lists the desktop entries a test writes there, not the machine's.
const std::string &jbroot();
void resetTree();
std::string xdgDataHome();
std::string xdgDataDir();

std::string prefsPath(const std::string &fileName);
std::string configPath();
std::string logPath();

void writeText(const std::string &path, const std::string &bytes);
std::string readText(const std::string &path);
void writeConfig(const plist::Dictionary &config);
plist::Dictionary readConfig();

// An .app bundle in the tree: "System" under Applications/, else a User container named
// `container`. Returns the bundle's path.
std::string installApp(const std::string &bundleName, const std::string &infoPlistBody,
                       const std::string &container = "");

using test_support::runMainQueueUntil;

// The root list, counting apply notifications instead of posting them.
class CountingListController : public VantrellPrefsListController {
 public:
  void postApplyNotification() override { ++posts; }
  int posts = 0;
};

// The list on a navigation stack, with its view loaded.
struct ListOnStack {
  std::shared_ptr<CountingListController> list;
  ui::NavigationControllerPtr navigation;
  // What the stack presents now, as its type (null when nothing or another type).
  template <class T>
  std::shared_ptr<T> presented() const {
    return std::dynamic_pointer_cast<T>(navigation->presentedViewController());
  }
};
ListOnStack makeListOnStack();

}  // namespace pane_test
