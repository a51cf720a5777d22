// Files planted by another local user in a reader's path: nothing may block, flood or be read
// as if it were the file the reader expected.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "planted_file.h"
#include "plist_file.h"
#include "regular_file.h"
#include "temp_folder.h"

namespace {

using namespace test_support;

class PlantedFileTest : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedFileTest, ReadsAsUnreadableWithoutBlocking) {
  TempFolder folder;
  const std::string path = folder / "Info.plist";
  plant(GetParam().kind, path);

  // The string starts with content so the check below proves that a refused read clears it,
  // leaving no old bytes to pass for the file's own.
  std::string bytes = "left over";
  EXPECT_FALSE(vantrell::readRegularFile(path, plist::kMaxFileSize, bytes));
  EXPECT_TRUE(bytes.empty());
  // The property-list reader meets the same planted file and must answer with an empty dictionary.
  EXPECT_TRUE(plist::readDictionaryFile(path).empty());
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedFileTest,
                         ::testing::Values(kFifo, kDeviceLink, kHugeFile, kDirectory, kDanglingLink),
                         plantedLabel);

TEST(RegularFileTest, ReadsAFileUpToItsCapAndRefusesOneByteMore) {
  TempFolder folder;
  const std::string path = folder / "file";
  writeText(path, "12345");
  std::string bytes;
  // The cap is inclusive: five bytes pass with a cap of 5, while a cap of 4 fails with EFBIG
  // instead of returning the first four bytes.
  EXPECT_TRUE(vantrell::readRegularFile(path, 5, bytes));
  EXPECT_EQ(bytes, "12345");
  EXPECT_FALSE(vantrell::readRegularFile(path, 4, bytes));
  EXPECT_EQ(errno, EFBIG);
}

TEST(RegularFileTest, OpenKeepsOnlyRegularFiles) {
  TempFolder folder;
  writeText(folder / "file", "x");
  struct stat info {};
  const int fd = vantrell::openRegularFile(folder / "file", O_RDONLY, &info);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(info.st_size, 1);
  close(fd);
  // The kernel itself lets a folder be opened with O_RDONLY, so the -1 and EINVAL have to come
  // from the function's own check of the file type.
  EXPECT_EQ(vantrell::openRegularFile(folder.path(), O_RDONLY), -1);
  EXPECT_EQ(errno, EINVAL);
}

// Links inside the root are followed; a way out of it (a link, absolute or relative, or "..")
// is refused, as are planted files below it.
TEST(RegularFileTest, BeneathARootFollowsOnlyLinksThatStayInside) {
  TempFolder folder;
  writeText(folder / "root/share/entry", "inside");
  writeText(folder / "secret", "outside");
  // A relative link target is resolved from the folder that holds the link. This one therefore
  // means root/share/entry, and "../secret" below climbs from root to the file beside it.
  symlink("share/entry", (folder / "root/inside-link").c_str());
  symlink((folder / "secret").c_str(), (folder / "root/absolute-link").c_str());
  symlink("../secret", (folder / "root/relative-link").c_str());
  plant(Planted::Fifo, folder / "root/fifo");
  // O_PATH gives a descriptor that only marks the folder's place in the tree, which is enough as
  // the starting point for relative lookups.
  const int root = open((folder / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);

  // "share/../share/entry" shows that ".." is accepted while the path stays below the root.
  // "share" stays inside too, but is refused because it is a folder.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"share/entry", true},   {"inside-link", true}, {"share/../share/entry", true}, {"absolute-link", false},
      {"relative-link", false}, {"../secret", false},  {folder / "secret", false},    {"fifo", false},
      {"share", false},
  };
  for (const auto &[relative, readable] : cases) {
    std::string bytes = "left over";
    EXPECT_EQ(vantrell::readRegularFileBeneath(root, relative, 100, bytes), readable) << relative;
    EXPECT_EQ(bytes, readable ? "inside" : "") << relative;
  }
  close(root);
}

}  // namespace
