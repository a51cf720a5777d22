#include "pane_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dispatch.h"
#include "libroot_loader.h"
#include "plist_file.h"

namespace fs = std::filesystem;

namespace pane_test {

const std::string &jbroot() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "pane-flows-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    fs::create_directories(pattern + "/usr/lib");
    fs::copy_file(LIBROOT_LIBRARY, pattern + "/usr/lib/libroot.so");
    if (!libroot::useLibraryForTesting((pattern + "/usr/lib/libroot.so").c_str())) std::abort();
    static const std::string removeAtExit = pattern;
    std::atexit([] { fs::remove_all(removeAtExit); });
    return pattern;
  }();
  return root;
}

void resetTree() {
  for (const char *folder : {"/var/mobile", "/var/containers", "/Applications"}) fs::remove_all(jbroot() + folder);
  fs::create_directories(jbroot() + "/var/mobile/Library/Preferences");
}

std::string prefsPath(const std::string &fileName) {
  return jbroot() + "/var/mobile/Library/Preferences/" + fileName;
}
std::string configPath() { return prefsPath("com.qel.vantrell.plist"); }
std::string logPath() { return prefsPath("Vantrell.log"); }

void writeText(const std::string &path, const std::string &bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeConfig(const plist::Dictionary &config) { writeText(configPath(), plist::toXml(plist::Value(config))); }

plist::Dictionary readConfig() { return plist::readDictionaryFile(configPath()); }

std::string installApp(const std::string &bundleName, const std::string &infoPlistBody, const std::string &container) {
  const std::string bundle = container.empty()
                                 ? jbroot() + "/Applications/" + bundleName
                                 : jbroot() + "/var/containers/Bundle/Application/" + container + "/" + bundleName;
  writeText(bundle + "/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                        infoPlistBody + "</dict></plist>\n");
  return bundle;
}

bool runMainQueueUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto poll = dispatch::source_timer_create(dispatch::main_queue());
  dispatch::source_set_timer(poll, std::chrono::milliseconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(1));
  dispatch::source_set_event_handler(poll, [&] {
    if (done() || std::chrono::steady_clock::now() > deadline) dispatch::RunLoop::stop();
  });
  dispatch::resume(poll);
  dispatch::RunLoop::run();
  dispatch::source_cancel(poll);
  return done();
}

ListOnStack makeListOnStack() {
  ListOnStack stack;
  stack.list = std::make_shared<CountingListController>();
  stack.navigation = ui::NavigationController::withRoot(stack.list);
  stack.list->loadViewIfNeeded();
  return stack;
}

}  // namespace pane_test
