// Images and bundle Info.plist files read from folders another local user may have written to:
// a FIFO, a device or a huge file at the path is refused without blocking.
#include "image.h"
#include "planted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using namespace test_support;

// A PNG header as far as the size: 2 x 3 pixels.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03", 24);

// Missing parent folders are made first. The stream is a temporary, closed at the end of its
// statement, so the bytes can be read as soon as this returns.
void writeFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class PlantedImageTest : public testing::TestWithParam<PlantedCase> {
 protected:
  void SetUp() override {
    // The process id keeps programs running at the same time out of each other's folder; what an
    // earlier process with the same id left there is cleared before use.
    folder_ = fs::temp_directory_path() / ("ui_image_test_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_P(PlantedImageTest, FileIsRefused) {
  // The PNG header matters for the huge file only: its first bytes look like a real image, so
  // recognising the signature is not enough to refuse it.
  plant(GetParam().kind, folder_ / "icon@2x.png", kPng);
  EXPECT_EQ(ui::Image::imageWithContentsOfFile((folder_ / "icon@2x.png").string()), nullptr);
}

TEST_P(PlantedImageTest, BundleFallsBackToItsOtherImageAndReadsNoInfo) {
  const fs::path bundle = folder_ / "Planted.bundle";
  plant(GetParam().kind, bundle / "Info.plist", kPng);
  plant(GetParam().kind, bundle / "icon@2x.png", kPng);
  // The plain icon is the only readable one. The lookup has to pass over the planted @2x file and
  // return this image, whose name carries no suffix and so gives scale 1.
  writeFile(bundle / "icon.png", kPng);

  const auto loaded = ui::Bundle::bundleWithPath(bundle.string());
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->infoDictionary().empty());
  const ui::ImagePtr image = loaded->imageNamed("icon");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bytes(), kPng);
  EXPECT_EQ(image->scale(), 1);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedImageTest,
                         testing::Values(kFifo, kDeviceLink, kHugeFile),
                         plantedLabel);

TEST(ImageFileTest, ReadsARegularImageWithTheScaleOfItsName) {
  const fs::path folder = fs::temp_directory_path() / ("ui_image_plain_" + std::to_string(getpid()));
  writeFile(folder / "icon@3x.png", kPng);
  const ui::ImagePtr image = ui::Image::imageWithContentsOfFile((folder / "icon@3x.png").string());
  // The folder goes before the assertions, so a failing one leaves nothing behind. The image has
  // to answer without its file from here on.
  fs::remove_all(folder);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->mimeType(), "image/png");
  EXPECT_EQ(image->scale(), 3);
}

}  // namespace
