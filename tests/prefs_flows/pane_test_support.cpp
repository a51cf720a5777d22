/*
 * Redirects the preference pane's files into the process's jailbreak root, so controller tests
 * read and write a tree of their own. A test first calls resetTree(), then puts a configuration or
 * app bundles in place, and makeListOnStack() builds the list controller over them. Every write
 * goes through writeText(), which creates the folders it needs.
 */
#include "pane_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_jbroot.h"
#include "plist_file.h"

namespace fs = std::filesystem;

namespace pane_test {

const std::string &jbroot() { return test_support::processJbroot(); }

std::string xdgDataHome() { return jbroot() + "/xdg/home"; }
std::string xdgDataDir() { return jbroot() + "/xdg/system"; }

// Removes whole folders but recreates only Preferences; a folder that does not exist is no error
// for remove_all.
void resetTree() {
  for (const char *folder : {"/var/mobile", "/var/containers", "/Applications", "/xdg"}) fs::remove_all(jbroot() + folder);
  fs::create_directories(jbroot() + "/var/mobile/Library/Preferences");
  setenv("XDG_DATA_HOME", xdgDataHome().c_str(), 1);
  setenv("XDG_DATA_DIRS", xdgDataDir().c_str(), 1);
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

// A missing file reads as an empty string, the same as an empty file.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeConfig(const plist::Dictionary &config) { writeText(configPath(), plist::toXml(plist::Value(config))); }

plist::Dictionary readConfig() { return plist::readDictionaryFile(configPath()); }

std::string installApp(const std::string &bundleName, const std::string &infoPlistBody, const std::string &container) {
  // With container "C1", "X.app" lands in /var/containers/Bundle/Application/C1/X.app under the
  // root; without one, in /Applications/X.app.
  const std::string bundle = container.empty()
                                 ? jbroot() + "/Applications/" + bundleName
                                 : jbroot() + "/var/containers/Bundle/Application/" + container + "/" + bundleName;
  // The body goes inside the dict unescaped, so it must be well-formed key and value elements.
  writeText(bundle + "/Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                        infoPlistBody + "</dict></plist>\n");
  return bundle;
}

ListOnStack makeListOnStack() {
  ListOnStack stack;
  stack.list = std::make_shared<CountingListController>();
  stack.navigation = ui::NavigationController::withRoot(stack.list);
  stack.list->loadViewIfNeeded();
  return stack;
}

}  // namespace pane_test
