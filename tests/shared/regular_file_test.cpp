// Files planted by another local user in a reader's path: nothing may block, flood or be read
// as if it were the file the reader expected.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plist_file.h"
#include "regular_file.h"
#include "temp_folder.h"

namespace {

enum class Planted { Fifo, DeviceLink, HugeFile, Directory, DanglingLink };

struct PlantedCase {
  const char *label;
  Planted kind;
};

void plant(Planted kind, const std::string &path) {
  switch (kind) {
    case Planted::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Planted::DeviceLink:
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
      break;
    case Planted::HugeFile: {
      // 50 MB without writing them: a sparse file reads as zeros.
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 50 * 1024 * 1024), 0);
      close(fd);
      break;
    }
    case Planted::Directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Planted::DanglingLink:
      ASSERT_EQ(symlink("/nonexistent/vantrell", path.c_str()), 0);
      break;
  }
}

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
                         ::testing::Values(PlantedCase{"fifo", Planted::Fifo},
                                           PlantedCase{"device_link", Planted::DeviceLink},
                                           PlantedCase{"huge_file", Planted::HugeFile},
                                           PlantedCase{"directory", Planted::Directory},
                                           PlantedCase{"dangling_link", Planted::DanglingLink}),
                         [](const auto &info) { return std::string(info.param.label); });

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
