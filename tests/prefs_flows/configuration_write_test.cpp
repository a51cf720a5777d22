// The pane's configuration write: what it finds at the path (missing, readable, unreadable), and
// that an unreadable file is kept under another name before the write replaces it.
#include "configuration_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "case_name.h"
#include "plist_file.h"

using namespace vantrell::pane;
namespace fs = std::filesystem;

namespace {

// 52,428,800 bytes; the product still fits an unsigned int.
constexpr uintmax_t k50MB = 50u * 1024 * 1024;

void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as an empty string, so compare with known content to prove
// that a file exists.
std::string read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives each test an empty folder of its own, so that everything a write leaves beside the
// configuration can be listed.
class ConfigurationWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("configuration_write_test_" + std::to_string(getpid()));
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "com.qel.vantrell.plist").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string &bytes) { writeBytes(path_, bytes); }
  // Names in the folder other than the configuration itself.
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != "com.qel.vantrell.plist") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  std::string path_;
};

const std::string kValid =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Enabled</key><true/><key>SortBy</key>"
    "<integer>1</integer></dict></plist>";
// A hand edit with one typo: a closing tag misspelt.
const std::string kTypo =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Enabled</key><true/><key>AppConfigs</key><dict>"
    "<key>kbd</key><dict><key>NiceValue</key><integer>-18</integr></dict></dict></dict></plist>";

// A way to prepare the path, and the state that reading it must then report.
struct FoundCase {
  const char *what;
  std::function<void(const std::string &path)> make;
  ConfigurationState state;
};

class WhatAWriteFinds : public ConfigurationWriteTest, public ::testing::WithParamInterface<FoundCase> {};

// Missing and unreadable both come with an empty dictionary, so only the state tells them apart. A
// writer that looked at the dictionary alone would replace a damaged file as though nothing were
// there.
TEST_P(WhatAWriteFinds, WhatAWriteFindsAtThePath) {
  const FoundCase &c = GetParam();
  c.make(path_);
  const CurrentConfiguration current = readCurrentConfiguration(path_);
  EXPECT_EQ(current.state, c.state) << c.what;
  if (c.state == ConfigurationState::Readable) {
    // Matches the content of kValid, which the one readable case writes.
    EXPECT_EQ(current.config, (plist::Dictionary{{"Enabled", true}, {"SortBy", 1}}));
  } else {
    EXPECT_TRUE(current.config.empty()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WhatAWriteFinds,
    ::testing::Values(
        FoundCase{"nothing", [](const std::string &) {}, ConfigurationState::Missing},
        FoundCase{"a dangling link", [](const std::string &p) { fs::create_symlink("gone.plist", p); }, ConfigurationState::Missing},
        FoundCase{"a dictionary", [](const std::string &p) { writeBytes(p, kValid); }, ConfigurationState::Readable},
        FoundCase{"a one-line typo", [](const std::string &p) { writeBytes(p, kTypo); }, ConfigurationState::Unreadable},
        FoundCase{"an array", [](const std::string &p) { writeBytes(p, "<plist><array/></plist>"); }, ConfigurationState::Unreadable},
        FoundCase{"an empty file", [](const std::string &p) { writeBytes(p, ""); }, ConfigurationState::Unreadable},
        FoundCase{"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, ConfigurationState::Unreadable},
        FoundCase{"a link to /dev/zero", [](const std::string &p) { fs::create_symlink("/dev/zero", p); },
                  ConfigurationState::Unreadable},
        FoundCase{"50 MB", [](const std::string &p) { writeBytes(p, kValid); fs::resize_file(p, k50MB); },
                  ConfigurationState::Unreadable},
        FoundCase{"a folder", [](const std::string &p) { fs::create_directory(p); }, ConfigurationState::Unreadable}),
    [](const auto &info) { return test_support::caseName(info.param.what); });

// A way to make the path unreadable, and a check that the kept name still holds the same thing.
struct KeptCase {
  const char *what;
  std::function<void(const std::string &path)> make;
  // What the kept name must hold.
  std::function<void(const std::string &kept)> check;
};

class UnreadableFileKept : public ConfigurationWriteTest, public ::testing::WithParamInterface<KeptCase> {};

// The file is kept as what it was: a FIFO stays a FIFO and a link stays a link, without its target
// being read. The path then gets a new regular file, so the user's change is saved and the damaged
// original can still be recovered.
TEST_P(UnreadableFileKept, AnUnreadableFileIsKeptBesideAndTheWriteGoesOn) {
  const KeptCase &c = GetParam();
  c.make(path_);
  // With false the write starts from the configuration found at the path. Here that can't be read,
  // so the change is applied to an empty dictionary.
  const ConfigurationWrite result =
      writeConfiguration(path_, false, [](plist::Dictionary &config) { config["Enabled"] = false; });
  EXPECT_TRUE(result.written) << c.what;
  // ASSERT, because the lines below dereference the name.
  ASSERT_TRUE(result.keptAs) << c.what;
  EXPECT_EQ(fs::path(*result.keptAs).parent_path(), folder_);
  EXPECT_TRUE(fs::path(*result.keptAs).filename().string().starts_with("com.qel.vantrell.plist.unreadable-")) << *result.keptAs;
  // The suffix counts up from 1, and the folder was empty before.
  EXPECT_TRUE(result.keptAs->ends_with("-1")) << *result.keptAs;
  c.check(*result.keptAs);
  // Exactly one other name exists: the kept file, with no temporary file left from the write.
  EXPECT_EQ(others(), std::vector<std::string>{fs::path(*result.keptAs).filename().string()}) << c.what;
  // Looks at the path itself, so a link that had been written through would fail here even if it
  // led to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_))) << c.what;
  // Enabled is the only key. Nothing is salvaged from the broken text, not even the kbd target
  // that can still be made out in kTypo.
  EXPECT_EQ(plist::readDictionaryFile(path_), (plist::Dictionary{{"Enabled", false}})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileKept,
    ::testing::Values(KeptCase{"a one-line typo", [](const std::string &p) { writeBytes(p, kTypo); },
                               [](const std::string &kept) { EXPECT_EQ(read(kept), kTypo); }},
                      KeptCase{"50 MB", [](const std::string &p) { writeBytes(p, kTypo); fs::resize_file(p, k50MB); },
                               [](const std::string &kept) { EXPECT_EQ(fs::file_size(kept), k50MB); }},
                      KeptCase{"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
                               [](const std::string &kept) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(kept))); }},
                      KeptCase{"a link to /dev/zero", [](const std::string &p) { fs::create_symlink("/dev/zero", p); },
                               [](const std::string &kept) { EXPECT_EQ(fs::read_symlink(kept), "/dev/zero"); }}),
    [](const auto &info) { return test_support::caseName(info.param.what); });

TEST_F(ConfigurationWriteTest, NothingIsKeptOverAMissingOrReadableFile) {
  // A link whose target doesn't exist counts as missing, so there is no content to keep.
  fs::create_symlink("gone.plist", path_);
  ConfigurationWrite result = writeConfiguration(path_, false, [](plist::Dictionary &config) { config["Enabled"] = true; });
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.keptAs);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_))) << "the dangling link is replaced";
  // The write replaced the link instead of following it, which would have created this file.
  EXPECT_FALSE(fs::exists(folder_ / "gone.plist"));

  write(kValid);
  // With true the write starts from an empty dictionary even though the file is readable. Enabled
  // from kValid is dropped and only SortBy 2 remains, and since the old file was readable, no copy
  // of it is kept.
  result = writeConfiguration(path_, true, [](plist::Dictionary &config) { config["SortBy"] = 2; });
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.keptAs);
  EXPECT_EQ(plist::readDictionaryFile(path_), (plist::Dictionary{{"SortBy", 2}})) << "started empty";
  EXPECT_TRUE(others().empty());
}

// Keeping comes before replacing: when the old entry can't be kept, the write gives up and reports
// it through written, and the path stays as it was.
TEST_F(ConfigurationWriteTest, WhatCannotBeKeptIsNotReplaced) {
  // A folder cannot be given a second name.
  fs::create_directory(path_);
  const ConfigurationWrite result = writeConfiguration(path_, false, [](plist::Dictionary &config) { config["Enabled"] = true; });
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(result.keptAs);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_TRUE(others().empty());
}

TEST_F(ConfigurationWriteTest, KeptNamesNeverCollide) {
  write(kTypo);
  // Called without a write, so the file stays unreadable at path_ and can be kept a second time.
  const std::optional<std::string> first = keepUnreadableBeside(path_);
  ASSERT_TRUE(first);
  // Whatever already holds the next name is left alone.
  const std::string next = first->substr(0, first->size() - 1) + "2";
  std::ofstream(next) << "someone else's";
  const std::optional<std::string> second = keepUnreadableBeside(path_);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // The second call finds the "-2" name taken and must move on to another one instead of
  // overwriting it.
  EXPECT_NE(*second, next);
  EXPECT_EQ(read(next), "someone else's");
  EXPECT_EQ(read(*first), kTypo);
  EXPECT_EQ(read(*second), kTypo);
  // Keeping adds a second name and leaves the first in place, so the path isn't empty between
  // keeping and replacing.
  EXPECT_EQ(read(path_), kTypo) << "keeping moves nothing";
}

}  // namespace
