/*
 * Prepares the files that the root-list tests run on and turns the finished rows back into text.
 * Each test starts from the tree SetUp rebuilds, then writes a configuration, a status or a
 * Root.plist with the helpers, and calls makeList, which loads a controller on the bundle. What
 * the first rows should show must be on disk before that call; files written later need a refresh
 * or reload. Every path starts at jbroot(), so the tests share one tree and rely on SetUp to clear
 * it.
 */
#include "root_list_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_jbroot.h"
#include "plist_file.h"

namespace fs = std::filesystem;

namespace root_list_test {

namespace {
std::string bundleDir() { return jbroot() + "/Library/PreferenceBundles/VantrellPrefs.bundle"; }
}  // namespace

const std::string &jbroot() { return test_support::processJbroot(); }

std::string prefsPath(const std::string &fileName) { return jbroot() + "/var/mobile/Library/Preferences/" + fileName; }

void writeFile(const std::string &path, const std::string &text) {
  // The stream below is a temporary that closes at the end of its statement, so the text is on
  // disk before the next call reads it.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void writeConfig(const plist::Dictionary &config) { writeFile(prefsPath("com.qel.vantrell.plist"), plist::toXml(plist::Value(config))); }
void writeStatus(const plist::Dictionary &status) {
  writeFile(prefsPath("com.qel.vantrell.status.plist"), plist::toXml(plist::Value(status)));
}
plist::Dictionary readConfig() { return plist::readDictionaryFile(prefsPath("com.qel.vantrell.plist")); }

void writeRootPlist(const std::vector<RootRow> &rows) {
  plist::Array items;
  for (const auto &row : rows) {
    plist::Dictionary item{{"cell", row.cell}};
    // A null member leaves its entry out of the item instead of storing an empty text.
    if (row.label) item["label"] = row.label;
    if (row.key) item["key"] = row.key;
    if (row.action) item["action"] = row.action;
    items.emplace_back(item);
  }
  writeFile(bundleDir() + "/Root.plist", plist::toXml(plist::Value(plist::Dictionary{{"items", items}})));
}

plist::Dictionary presetConfig() { return vantrell::defaultPreset(); }

// A flock belongs to the open file, not to the process, so the code under test finds the lock
// taken even though it runs in this same process.
DaemonLockFile::DaemonLockFile(bool held) {
  const std::string path = jbroot() + "/var/run/vantrelld.lock";
  fs::create_directories(fs::path(path).parent_path());
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd_, 0);
  if (held) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
}

// Closing the only descriptor also drops the lock; the file itself stays until the next SetUp.
DaemonLockFile::~DaemonLockFile() { close(fd_); }

ui::SpecifierPtr rowTitled(const ui::SpecifierList &list, const std::string &title) {
  for (const auto &s : *list)
    if (s->name() == title) return s;
  return nullptr;
}

std::vector<std::string> rowTitles(const ui::SpecifierList &list) {
  std::vector<std::string> out;
  for (const auto &s : *list) {
    if (s->cellType() != ui::CellType::Group) {
      out.push_back(s->name());
      continue;
    }
    std::string title = s->name();
    // A "title" value wins over the group's name; a group with neither text reads as "[]".
    if (const plist::Value *t = s->valueForKey("title")) title = t->text();
    out.push_back("[" + title + "]");
  }
  return out;
}

void RootListTest::SetUp() {
  fs::remove_all(jbroot() + "/var");
  fs::create_directories(jbroot() + "/var/mobile/Library/Preferences");
  // copy_file throws when its target exists, so the old bundle has to go before the copies.
  fs::remove_all(bundleDir());
  fs::create_directories(bundleDir());
  fs::copy_file(VANTRELL_SOURCE_DIR "/prefs/resources/Root.plist", bundleDir() + "/Root.plist");
  fs::copy_file(VANTRELL_SOURCE_DIR "/prefs/resources/Info.plist", bundleDir() + "/Info.plist");
  fs::copy_file(VANTRELL_SOURCE_DIR "/prefs/resources/icon.png", bundleDir() + "/icon.png");
}

std::shared_ptr<CountingController> RootListTest::makeList() {
  list = std::make_shared<CountingController>();
  // The bundle is set before the view loads, so that the rows come from the test's Root.plist.
  list->setBundle(ui::Bundle::bundleWithPath(bundleDir()));
  navigation = ui::NavigationController::withRoot(list);
  list->loadViewIfNeeded();
  return list;
}

}  // namespace root_list_test
