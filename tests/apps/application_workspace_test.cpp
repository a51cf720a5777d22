// Installed-app records and icons read from a small jailbreak tree of .app bundles.
#include "application_workspace.h"
#include "planted_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

// The hex escape ends at 'P', which is no hex digit, so the literal is exactly the eight bytes 89
// 50 4E 47 0D 0A 1A 0A.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The payload is filler; its length tells the files of a test apart. png(20) is 28 bytes and
// png(30) is 38, so comparing the bytes returned shows which file was chosen.
std::string png(size_t payload) { return kPngSignature + std::string(payload, 'x'); }

// The temporary stream is flushed and closed at the end of its statement, so the file is complete
// before a reader opens it. An existing file is truncated.
void writeFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// `body` is spliced in unescaped, so it must already be well-formed plist XML: pairs of <key> and
// value. An empty body gives an empty dictionary.
std::string infoPlist(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// Neither argument is escaped, so a '&' or '<' in one would break the whole plist. Results can be
// concatenated, since each is one full pair.
std::string key(const std::string &name, const std::string &value) {
  return "<key>" + name + "</key><string>" + value + "</string>";
}

// Each test builds its own tree under root_ and hands that folder to LSApplicationWorkspace in
// place of the device's root. The process id in the name keeps test programs running side by side
// apart; tests within one process share the path and rely on it being emptied between them.
class WorkspaceTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("apps_test_" + std::to_string(getpid()));
    // Clears what a crashed run with the same process id may have left. root_ is not created here:
    // writeFile makes it on demand, and MissingFoldersMeanNoApps depends on its absence.
    fs::remove_all(root_);
  }
  // Runs after a failed ASSERT too. remove_all deletes symbolic links themselves and not their
  // targets, which matters for the tests that plant links.
  void TearDown() override { fs::remove_all(root_); }

  // Makes a bundle holding just an Info.plist and returns its folder, so that a test can add
  // icons. `relative` is used as given: the ".app" ending is up to the caller.
  fs::path app(const std::string &relative, const std::string &plistBody) {
    const fs::path bundle = root_ / relative;
    writeFile(bundle / "Info.plist", infoPlist(plistBody));
    return bundle;
  }

  fs::path root_;
};

TEST_F(WorkspaceTest, ListsSystemThenUserBundlesWithTheirFacts) {
  // Has both names: the expected "Zeta" shows that CFBundleDisplayName goes before CFBundleName.
  // It is also written before Alpha, so creation order cannot pass for the sorted order.
  app("Applications/Zeta.app", key("CFBundleIdentifier", "com.apple.zeta") + key("CFBundleDisplayName", "Zeta") +
                                   key("CFBundleName", "ZetaInternal"));
  // Without a display name, CFBundleName is the name expected.
  app("Applications/Alpha.app", key("CFBundleIdentifier", "com.apple.alpha") + key("CFBundleName", "Alpha"));
  // The plist is valid, so the missing ".app" ending is what must keep this folder out of the
  // list.
  app("Applications/NotAnApp", key("CFBundleIdentifier", "com.apple.ignored"));
  app("var/containers/Bundle/Application/AAAA/Chat.app",
      key("CFBundleIdentifier", "com.tencent.xin") + key("CFBundleDisplayName", "微信") +
          key("CFBundleName", "WeChat"));
  // Shares the folder name AAAA with the one holding Chat.app, and is the data container expected
  // for it. BBBB and CCCC get no such folder, hence their nullopt.
  fs::create_directories(root_ / "var/mobile/Containers/Data/Application/AAAA");
  // An empty display name counts as none, and there is no CFBundleName to fall back on, so the
  // name must be nullopt and not "".
  app("var/containers/Bundle/Application/BBBB/Nameless.app",
      key("CFBundleIdentifier", "com.example.nameless") + key("CFBundleDisplayName", ""));
  // An unparsable plist must not drop the bundle: its type and path are still expected, with
  // identifier and name absent.
  writeFile(root_ / "var/containers/Bundle/Application/CCCC/Broken.app/Info.plist", "not a property list");

  // The trailing slash is deliberate input: the expected paths have a single '/' after the root,
  // so it must not be doubled.
  const std::vector<apps::LSApplicationProxy> records =
      apps::LSApplicationWorkspace(root_.string() + "/").allInstalledApplications();

  struct Expected {
    std::optional<std::string> id, name;
    std::string type, bundle;
    std::optional<std::string> data;
  };
  const std::string r = root_.string();
  // System bundles come first, then user ones, each group by path. Identifiers do not set the
  // order: com.tencent.xin in AAAA precedes com.example.nameless in BBBB.
  const std::vector<Expected> expected = {
      {"com.apple.alpha", "Alpha", "System", r + "/Applications/Alpha.app", std::nullopt},
      {"com.apple.zeta", "Zeta", "System", r + "/Applications/Zeta.app", std::nullopt},
      {"com.tencent.xin", "微信", "User", r + "/var/containers/Bundle/Application/AAAA/Chat.app",
       r + "/var/mobile/Containers/Data/Application/AAAA"},
      {"com.example.nameless", std::nullopt, "User", r + "/var/containers/Bundle/Application/BBBB/Nameless.app",
       std::nullopt},
      {std::nullopt, std::nullopt, "User", r + "/var/containers/Bundle/Application/CCCC/Broken.app", std::nullopt},
  };
  // Fatal on purpose, since the loop below indexes records by the length of `expected`.
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].applicationIdentifier(), expected[i].id);
    EXPECT_EQ(records[i].localizedName(), expected[i].name);
    EXPECT_EQ(records[i].applicationType(), expected[i].type);
    EXPECT_EQ(records[i].bundleURL(), expected[i].bundle);
    EXPECT_EQ(records[i].dataContainerURL(), expected[i].data);
  }
}

TEST_F(WorkspaceTest, LooksUpARecordByExactIdentifier) {
  app("Applications/Alpha.app", key("CFBundleIdentifier", "com.apple.alpha") + key("CFBundleName", "Alpha"));
  const apps::LSApplicationWorkspace workspace(root_.string());

  const auto found = workspace.applicationProxyForIdentifier("com.apple.alpha");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->localizedName(), "Alpha");
  // One capital letter differs, so the match has to be case-sensitive.
  EXPECT_FALSE(workspace.applicationProxyForIdentifier("com.apple.Alpha").has_value());
  EXPECT_FALSE(workspace.applicationProxyForIdentifier("").has_value());
}

// SetUp leaves root_ absent, so neither the system nor the user folder exists; the result must be
// an empty list and not an exception.
TEST_F(WorkspaceTest, MissingFoldersMeanNoApps) {
  EXPECT_TRUE(apps::LSApplicationWorkspace(root_.string()).allInstalledApplications().empty());
}

TEST_F(WorkspaceTest, FindsTheIconTheBundleNames) {
  const std::string iconFilesInIcons =
      "<key>CFBundleIcons</key><dict><key>CFBundlePrimaryIcon</key><dict><key>CFBundleIconFiles</key>"
      "<array><string>AppIcon60x60</string></array></dict></dict>";
  // `files` are paths relative to the bundle, and `expected` is the full content of the file that
  // must win, or nullopt for no icon.
  struct Case {
    std::string label;
    std::string plistBody;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> expected;
  };
  // A name from the plist beats the fallbacks whatever their size: logo.png with 13 bytes wins
  // over AppIcon.png with 58. The fallbacks match by prefix, AppIcon before Icon, as AppIcon76.png
  // and Icon-Small.png show. A file whose content lacks the PNG signature is passed over for the
  // next candidate.
  const std::vector<Case> cases = {
      {"primary icon files, largest scale wins", iconFilesInIcons,
       {{"AppIcon60x60@2x.png", png(20)}, {"AppIcon60x60@3x.png", png(30)}, {"Icon.png", png(99)}},
       png(30)},
      {"icon file name with extension", key("CFBundleIconFile", "logo.png"),
       {{"logo.png", png(5)}, {"AppIcon.png", png(50)}}, png(5)},
      {"icon files array", "<key>CFBundleIconFiles</key><array><string>small</string><string>big</string></array>",
       {{"small.png", png(3)}, {"big.png", png(8)}}, png(8)},
      {"named file missing: AppIcon fallback", key("CFBundleIconFile", "gone"), {{"AppIcon76.png", png(7)}}, png(7)},
      {"Icon fallback", "", {{"Icon-Small.png", png(4)}}, png(4)},
      {"a .png that is not a PNG is skipped", "", {{"AppIcon.png", "GIF89a"}, {"Icon.png", png(2)}}, png(2)},
      {"names reaching outside the bundle are ignored", key("CFBundleIconFile", "../outside.png"),
       {{"../outside.png", png(9)}}, std::nullopt},
      {"no icon at all", "", {{"README.txt", "hello"}}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    // Every case gets its own bundle and identifier, as the bundles of earlier cases stay in the
    // tree until TearDown.
    const fs::path bundle = app("Applications/App" + std::to_string(i) + ".app",
                                key("CFBundleIdentifier", "com.test.app" + std::to_string(i)) +
                                    key("CFBundleName", "App") + cases[i].plistBody);
    // "../outside.png" lands in Applications, beside the bundle, so the file that case names
    // really exists and is a valid PNG.
    for (const auto &[name, bytes] : cases[i].files) writeFile(bundle / name, bytes);
    const auto record =
        apps::LSApplicationWorkspace(root_.string()).applicationProxyForIdentifier("com.test.app" + std::to_string(i));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->iconPNG(), cases[i].expected);
  }
}

TEST_F(WorkspaceTest, IconLinkedFromOutsideTheBundleIsNotRead) {
  const fs::path bundle = app("Applications/Linked.app", key("CFBundleIdentifier", "com.test.linked") +
                                                            key("CFBundleName", "Linked") +
                                                            key("CFBundleIconFile", "AppIcon"));
  // The target has a valid signature, so its location alone must be the reason for refusing it.
  writeFile(root_ / "secret.png", png(10));
  fs::create_symlink(root_ / "secret.png", bundle / "AppIcon.png");
  const auto record = apps::LSApplicationWorkspace(root_.string()).applicationProxyForIdentifier("com.test.linked");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->iconPNG(), std::nullopt);
}

// What another local user can put where a reader expects a file: none of it may block the
// listing or be read in full.
class PlantedFileTest : public WorkspaceTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFileTest, InfoPlistReadsAsUnreadable) {
  app("Applications/Good.app", key("CFBundleIdentifier", "com.test.good") + key("CFBundleName", "Good"));
  // kPngSignature is no property list, and the test leaves making the Planted.app folder to plant.
  plant(GetParam().kind, root_ / "Applications/Planted.app/Info.plist", kPngSignature);

  const auto records = apps::LSApplicationWorkspace(root_.string()).allInstalledApplications();
  // The planted bundle stays listed, like Broken.app above, with its path known and its identifier
  // and name absent.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].applicationIdentifier(), "com.test.good");
  EXPECT_EQ(records[1].bundleURL(), (root_ / "Applications/Planted.app").string());
  EXPECT_EQ(records[1].applicationIdentifier(), std::nullopt);
  EXPECT_EQ(records[1].localizedName(), std::nullopt);
}

TEST_P(PlantedFileTest, IconIsSkippedForTheNextCandidate) {
  const fs::path bundle = app("Applications/Planted.app", key("CFBundleIdentifier", "com.test.planted") +
                                                              key("CFBundleName", "Planted") +
                                                              key("CFBundleIconFile", "AppIcon"));
  // The @3x file would win over @2x by scale, so the planted file sits where the better candidate
  // belongs. The reader has to give it up and go on to the 20-byte @2x file.
  plant(GetParam().kind, bundle / "AppIcon@3x.png", kPngSignature);
  writeFile(bundle / "AppIcon@2x.png", png(12));
  const auto record = apps::LSApplicationWorkspace(root_.string()).applicationProxyForIdentifier("com.test.planted");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->iconPNG(), png(12));
}

// Runs both tests above for each kind, six in all. Opening a FIFO for reading normally waits for a
// writer, so a reader that did so would hang here instead of failing.
INSTANTIATE_TEST_SUITE_P(Planted, PlantedFileTest,
                         testing::Values(kFifo, kDeviceLink, kHugeFile),
                         plantedLabel);

}  // namespace
