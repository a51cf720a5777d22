// Files planted by another local user in a reader's path: nothing may block, flood or be read
// as if it were the file the reader expected.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

  std::string bytes = "left over";
  EXPECT_FALSE(vantrell::readRegularFile(path, plist::kMaxFileSize, bytes));
  EXPECT_TRUE(bytes.empty());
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
  EXPECT_EQ(vantrell::openRegularFile(folder.path(), O_RDONLY), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
