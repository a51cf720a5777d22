// The machine's desktop entries as the app picker lists them: where it looks, the identifier a
// choice puts into the name field, and files another user may have planted.
#include "desktop_applications.h"
#include "planted_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace apps {
// Must stay in the namespace of the type: GoogleTest finds PrintTo by argument-dependent lookup
// and would otherwise print a failed comparison as raw bytes. The fields come in the order the
// expected tables use.
void PrintTo(const DesktopApplication &app, std::ostream *out) {
  *out << "{" << app.identifier << ", " << app.name << ", " << app.englishName << ", " << app.icon << "}";
}
// The kind is cast to print as its number.
void PrintTo(const DesktopDataDir &dir, std::ostream *out) {
  *out << "{" << dir.path << ", " << dir.linkRoot << ", " << static_cast<int>(dir.kind) << "}";
}
}  // namespace apps

namespace {

using apps::DesktopApplication;
using apps::DesktopDataDir;
using Kind = apps::DesktopDataDir::Kind;
using namespace test_support;

void writeFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// `more` goes into the same [Desktop Entry] group after Name, so each line in it must end with its
// own '\n'.
std::string entry(const std::string &name, const std::string &more = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more;
}

// Tests lay out data folders under root_, then pass descriptions of them to listed(). Nothing is
// read from the machine's real desktop folders, so results do not depend on what is installed.
class DesktopApplicationsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("desktop_apps_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The link root equals the data folder itself, so links may lead anywhere inside that folder but
  // not out of it. `relative` names the folder that contains "applications", not "applications"
  // itself.
  DesktopDataDir plain(const std::string &relative) const {
    const std::string path = (root_ / relative).string();
    return {path, path, Kind::Plain};
  }
  // The order of `dirs` matters: results follow it, and an earlier folder's entry takes precedence
  // over a later one with the same desktop id.
  std::vector<DesktopApplication> listed(const std::vector<DesktopDataDir> &dirs) const {
    return apps::desktopApplications(dirs);
  }

  fs::path root_;
};

TEST_F(DesktopApplicationsTest, ListsEntriesByTheIdentifierTheDaemonMatches) {
  const fs::path user = root_ / "home/.local/share/applications";
  const fs::path system = root_ / "usr/share/applications";
  writeFile(user / "mine.desktop", entry("Mine", "Icon=mine\n"));
  // A user's Hidden copy deletes the system's app of that desktop id.
  writeFile(user / "org.gnome.Maps.desktop", entry("Maps", "Hidden=true\n"));
  // Would be listed on its own; the user folder is passed first, so its Hidden copy settles the id
  // and Maps is absent from `expected`.
  writeFile(system / "org.gnome.Maps.desktop", entry("Maps"));
  // The localized name is expected as `name` and the plain one as `englishName`. Entries with no
  // translation carry the plain name in both.
  writeFile(system / "org.gnome.TextEditor.desktop",
            entry("Text Editor", "Name[zh_CN]=文本编辑器\nIcon=org.gnome.TextEditor\n"));
  // The id is the path below "applications" with '/' turned into '-': kde4/apps/okular.desktop
  // becomes kde4-apps-okular.
  writeFile(system / "kde4/apps/okular.desktop", entry("Okular"));
  // NoDisplay keeps the entry out of the list.
  writeFile(system / "settings.desktop", entry("Settings", "NoDisplay=true\n"));
  // The content is a valid entry, so the file ending is what must exclude it.
  writeFile(system / "readme.txt", entry("Not an entry"));

  // flatpak exports are links into the installation's app folders.
  const fs::path flatpak = root_ / "var/lib/flatpak";
  const fs::path exported = flatpak / "app/org.example.Flat/current/active/export/share/applications";
  // One export has an X-Flatpak key and the other has none; the second is expected under its file
  // name without ".desktop", org.example.Flat.Tool.
  writeFile(exported / "org.example.Flat.desktop", entry("Flat", "X-Flatpak=org.example.Flat\n"));
  writeFile(exported / "org.example.Flat.Tool.desktop", entry("Flat Tool"));
  // create_symlink does not make parent folders, so the link folder has to exist first.
  fs::create_directories(flatpak / "exports/share/applications");
  for (const char *file : {"org.example.Flat.desktop", "org.example.Flat.Tool.desktop"}) {
    // A relative target is resolved from the link's own folder: three steps up from
    // exports/share/applications is the installation root, and "app/" lies below that.
    fs::create_symlink(fs::path("../../../app/org.example.Flat/current/active/export/share/applications") / file,
                       flatpak / "exports/share/applications" / file);
  }
  const fs::path snap = root_ / "var/lib/snapd/desktop/applications";
  // The file name would give firefox_firefox; the identifier expected is the instance name,
  // firefox.
  writeFile(snap / "firefox_firefox.desktop", entry("Firefox", "X-SnapInstanceName=firefox\n"));
  // With no instance key, the part of the file name before '_' is expected: hello_world gives
  // hello.
  writeFile(snap / "hello_world.desktop", entry("Hello"));

  const std::string snapPath = (root_ / "var/lib/snapd/desktop").string();
  // Folders keep the order passed in, and files are sorted by name within each.
  // "org.example.Flat.Tool.desktop" precedes "org.example.Flat.desktop" because 'T' sorts before
  // 'd' in ASCII. A missing Icon key gives an empty icon.
  const std::vector<DesktopApplication> expected{
      {"mine", "Mine", "Mine", "mine"},
      {"kde4-apps-okular", "Okular", "Okular", ""},
      {"org.gnome.TextEditor", "文本编辑器", "Text Editor", "org.gnome.TextEditor"},
      {"org.example.Flat.Tool", "Flat Tool", "Flat Tool", ""},
      {"org.example.Flat", "Flat", "Flat", ""},
      {"firefox", "Firefox", "Firefox", ""},
      {"hello", "Hello", "Hello", ""},
  };
  // The flatpak links leave exports/share, so their link root has to be the whole installation;
  // with exports/share as the root they would count as leading outside.
  EXPECT_EQ(listed({plain("home/.local/share"), plain("usr/share"),
                    {(flatpak / "exports/share").string(), flatpak.string(), Kind::FlatpakExports},
                    {snapPath, snapPath, Kind::SnapExports}}),
            expected);
}

TEST_F(DesktopApplicationsTest, LinksAreFollowedOnlyInsideTheFolder) {
  const fs::path system = root_ / "usr/share/applications";
  // Outside "applications" but still inside usr/share, the link root that plain() sets, so a link
  // to it may be followed.
  writeFile(root_ / "usr/share/other/inside.desktop", entry("Inside"));
  writeFile(root_ / "outside/outside.desktop", entry("Outside"));
  writeFile(root_ / "outside/nested/deep.desktop", entry("Deep"));
  fs::create_directories(system);
  fs::create_symlink("../other/inside.desktop", system / "inside.desktop");
  fs::create_symlink(root_ / "outside/outside.desktop", system / "absolute.desktop");
  // Three steps up from usr/share/applications is root_, so this reaches the same file as the
  // absolute link above. Both spellings must be refused.
  fs::create_symlink("../../../outside/outside.desktop", system / "relative.desktop");
  // If the folder link were followed, deep.desktop would show up as linked-folder-deep.
  fs::create_symlink(root_ / "outside/nested", system / "linked-folder");

  const std::vector<DesktopApplication> expected{{"inside", "Inside", "Inside", ""}};
  EXPECT_EQ(listed({plain("usr/share")}), expected);
}

class PlantedEntryTest : public DesktopApplicationsTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedEntryTest, IsSkippedAndTheOthersListed) {
  writeFile(root_ / "usr/share/applications/good.desktop", entry("Good"));
  // The text offered is a valid entry. Unlike a bundle with a planted Info.plist, which stays
  // listed without its facts, the bad entry must vanish entirely.
  plant(GetParam().kind, root_ / "usr/share/applications/bad.desktop", entry("Bad"));
  const std::vector<DesktopApplication> expected{{"good", "Good", "Good", ""}};
  EXPECT_EQ(listed({plain("usr/share")}), expected);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedEntryTest, testing::Values(kFifo, kDeviceLink, kHugeFile, kDanglingLink),
                         plantedLabel);

// The three inputs are pointers because nullptr stands for an unset variable, which differs from a
// set but empty one. `label` becomes part of the test name, so it must be unique and hold just
// letters, digits and underscores.
struct DataDirsCase {
  const char *label;
  const char *dataHome;
  const char *home;
  const char *dataDirs;
  std::vector<DesktopDataDir> expected;
};

// Lets GoogleTest show the label for a case instead of its raw bytes.
std::ostream &operator<<(std::ostream &out, const DataDirsCase &c) { return out << c.label; }

// The link root is two levels above the path, since exported entries link into the installation's
// app folder.
const DesktopDataDir kSystemFlatpak{"/var/lib/flatpak/exports/share", "/var/lib/flatpak", Kind::FlatpakExports};
const DesktopDataDir kSnap{"/var/lib/snapd/desktop", "/var/lib/snapd/desktop", Kind::SnapExports};
DesktopDataDir plainDir(const char *path) { return {path, path, Kind::Plain}; }

class DataDirsTest : public testing::TestWithParam<DataDirsCase> {};

// The folders come from the three strings passed in, so no environment variable is changed and the
// paths need not exist.
TEST_P(DataDirsTest, FollowTheBaseDirectoryRules) {
  const DataDirsCase &c = GetParam();
  EXPECT_EQ(apps::desktopDataDirsFrom(c.dataHome, c.home, c.dataDirs), c.expected);
}

// In "/a:relative::/b/:/a:/x/data" the relative and empty items are dropped, "/b/" loses its
// slash, and the second /a and the repeated data home are left out, giving /a and /b after
// /x/data. An unset or empty list falls back to /usr/local/share and /usr/share. A relative data
// home with no home gives no user folder. Flatpak and snap folders already listed get their proper
// kind and are not appended again.
INSTANTIATE_TEST_SUITE_P(
    Environments, DataDirsTest,
    testing::Values(
        DataDirsCase{"defaults", nullptr, "/home/u", nullptr,
                     {plainDir("/home/u/.local/share"), plainDir("/usr/local/share"), plainDir("/usr/share"),
                      kSystemFlatpak, kSnap}},
        DataDirsCase{"set_and_cleaned", "/x/data", "/home/u", "/a:relative::/b/:/a:/x/data",
                     {plainDir("/x/data"), plainDir("/a"), plainDir("/b"), kSystemFlatpak, kSnap}},
        DataDirsCase{"relative_data_home_and_no_home", "data", nullptr, "",
                     {plainDir("/usr/local/share"), plainDir("/usr/share"), kSystemFlatpak, kSnap}},
        DataDirsCase{"flatpak_installations_in_the_list", nullptr, "/h",
                     "/h/.local/share/flatpak/exports/share:/var/lib/flatpak/exports/share/:/var/lib/snapd/desktop",
                     {plainDir("/h/.local/share"),
                      {"/h/.local/share/flatpak/exports/share", "/h/.local/share/flatpak", Kind::FlatpakExports},
                      kSystemFlatpak, kSnap}}),
    [](const testing::TestParamInfo<DataDirsCase> &info) { return std::string(info.param.label); });

}  // namespace
