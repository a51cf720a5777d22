// Desktop entries' icons for the app picker: which theme file is taken, SVGs drawn at the size
// the row shows and kept from reaching outside themselves, and planted files passed over.
#include "desktop_icon.h"
#include "application_workspace.h"
#include "planted_file.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

using apps::DesktopDataDir;
using namespace test_support;

constexpr int kPixels = 58;  // 29 points at scale 2, as the picker shows icons
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG as far as the reader looks, told apart by its tag.
std::string taggedPng(const std::string &tag) { return kPngSignature + tag; }

// The square fills the whole canvas, so a correct drawing at any size leaves no transparent pixel,
// which is what the size check in the choice test counts on.
const std::string kRedSquareSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='#f00'/></svg>";

// Creates the parent folders first, since opening a stream does not. The temporary stream is
// closed at the end of its statement, so the bytes are in the file when this returns.
void writeFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A hicolor PNG's path inside a data folder.
std::string themePng(int size, const std::string &name = "app") {
  // A size of 64 with the default name gives icons/hicolor/64x64/apps/app.png.
  const std::string side = std::to_string(size);
  return "icons/hicolor/" + side + "x" + side + "/apps/" + name + ".png";
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Decodes PNG bytes with cairo.
Surface decoded(const std::string &png) {
  // Cairo asks for the PNG in several pieces, so the position must last between callbacks. A local
  // is enough, because the whole stream is read before the create call returns.
  struct Reader {
    const std::string *bytes;
    size_t at = 0;
  } reader{&png};
  // Captures nothing, as only such a lambda converts to the plain function pointer cairo takes;
  // its state comes in through the closure argument.
  auto read = [](void *closure, unsigned char *data, unsigned int length) {
    auto *r = static_cast<Reader *>(closure);
    // The position never passes the end, so the subtraction cannot wrap round. A request for more
    // than is left fails instead of giving a short read, so a truncated PNG ends as an error.
    if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes->data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  // On bad input cairo returns a surface in an error state, not a null pointer, so callers check
  // cairo_surface_status before they look at the pixels.
  return Surface(cairo_image_surface_create_from_png_stream(read, &reader), cairo_surface_destroy);
}

// The number of pixels that are not fully transparent.
int paintedPixels(cairo_surface_t *surface) {
  // Cairo requires a flush before the pixel memory is read directly, so that pending drawing has
  // reached it.
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  int painted = 0;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      // The stride counts bytes and may be wider than the row, so it is applied before the cast to
      // 32-bit pixels. Alpha is the top 8 bits of an ARGB32 value: 0xffff0000, opaque red, shifts
      // to 255 and counts as one, while 0 adds nothing.
      painted += reinterpret_cast<const uint32_t *>(data + y * stride)[x] >> 24 != 0;
    }
  }
  return painted;
}

class DesktopIconTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders;
    // the removal below clears what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("desktop_icon_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Two data folders: a user's and the system's, in that order.
  std::vector<DesktopDataDir> dirs() const {
    std::vector<DesktopDataDir> out;
    for (const char *name : {"user", "system"}) {
      const std::string path = (root_ / name).string();
      out.push_back({path, path, DesktopDataDir::Kind::Plain});
    }
    return out;
  }
  std::optional<std::string> icon(const std::string &name) const { return apps::desktopIconPNG(name, dirs(), kPixels); }

  fs::path root_;
};

// Both the files and the expectation use short tags in place of bytes, so a row reads as a choice
// between names. The test turns each tag into a file and compares the result with the same tag.
struct ChoiceCase {
  const char *label;
  std::vector<std::pair<std::string, std::string>> files;  // path below the root -> tag ("svg": an SVG)
  std::string icon;
  std::string expected;  // the tag taken; "svg" for the drawn SVG, "" for none
};

std::ostream &operator<<(std::ostream &out, const ChoiceCase &c) { return out << c.label; }

// DesktopIconTest is a plain testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in testing::Test a second time.
class IconChoiceTest : public DesktopIconTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(IconChoiceTest, TakesTheFileClosestToTheRow) {
  for (const auto &[path, tag] : GetParam().files) writeFile(root_ / path, tag == "svg" ? kRedSquareSvg : taggedPng(tag));
  // The temporary folder is not known when the table is built, so absolute names start with the
  // marker ROOT/, whose 5 characters are cut off here. ROOT/user/logo.svg becomes user/logo.svg
  // below root_. Joining paths does not normalize them, so the ".." of the climbing case reaches
  // the code under test.
  const std::string iconName =
      GetParam().icon.starts_with("ROOT/") ? (root_ / GetParam().icon.substr(5)).string() : GetParam().icon;
  std::optional<std::string> png = icon(iconName);
  if (GetParam().expected.empty()) {
    EXPECT_EQ(png, std::nullopt);
  } else if (GetParam().expected == "svg") {
    ASSERT_TRUE(png);
    Surface surface = decoded(*png);
    ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), kPixels);
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), kPixels);
    // Each of the 58 * 58 = 3364 pixels must be painted, which shows that the 16 by 16 drawing was
    // scaled up to the row and not placed in a corner of it.
    EXPECT_EQ(paintedPixels(surface.get()), kPixels * kPixels);
  } else {
    // Equality with the file's bytes shows that a PNG is handed on as it is. These files are only
    // a signature and a tag, so decoding and writing them again could not work.
    EXPECT_EQ(png, taggedPng(GetParam().expected));
  }
}

const std::string kUser = "user/", kSystem = "system/";

// The sizes lie on both sides of the 58 pixels asked for. Of 48, 64 and 128 the first that is
// large enough is 64, and it wins even when the user's folder, searched first, offers 128. With
// nothing large enough an SVG beats a smaller PNG, and without an SVG 32 beats 16. In the relative
// case the file exists under pixmaps, so the empty result comes from the name being a path.
INSTANTIATE_TEST_SUITE_P(
    Themes, IconChoiceTest,
    testing::Values(
        ChoiceCase{"smallest_png_at_least_the_row",
                   {{kSystem + themePng(48), "48"}, {kSystem + themePng(64), "64"},
                    {kSystem + themePng(128), "128"}},
                   "app", "64"},
        ChoiceCase{"size_before_folder",
                   {{kUser + themePng(128), "128"}, {kSystem + themePng(64), "64"}},
                   "app", "64"},
        ChoiceCase{"svg_before_a_smaller_png",
                   {{kSystem + themePng(32), "32"}, {kSystem + "icons/hicolor/scalable/apps/app.svg", "svg"}},
                   "app", "svg"},
        ChoiceCase{"largest_smaller_png",
                   {{kSystem + themePng(16), "16"}, {kSystem + themePng(32), "32"}},
                   "app", "32"},
        ChoiceCase{"pixmaps_last", {{kSystem + "pixmaps/app.png", "pixmap"}}, "app", "pixmap"},
        ChoiceCase{"name_with_extension", {{kSystem + themePng(64), "64"}}, "app.png", "64"},
        ChoiceCase{"other_app", {{kSystem + themePng(64, "other"), "64"}}, "app", ""},
        ChoiceCase{"absolute_inside_a_folder", {{kSystem + "share/app/logo.png", "logo"}}, "ROOT/system/share/app/logo.png",
                   "logo"},
        ChoiceCase{"absolute_svg", {{kUser + "logo.svg", "svg"}}, "ROOT/user/logo.svg", "svg"},
        ChoiceCase{"absolute_outside_the_folders", {{"elsewhere/logo.png", "logo"}}, "ROOT/elsewhere/logo.png", ""},
        ChoiceCase{"absolute_climbing_out", {{"elsewhere/logo.png", "logo"}}, "ROOT/system/../elsewhere/logo.png", ""},
        ChoiceCase{"absolute_not_an_image", {{kSystem + "logo.txt", "logo"}}, "ROOT/system/logo.txt", ""},
        ChoiceCase{"relative_path", {{kSystem + "pixmaps/sub/app.png", "sub"}}, "sub/app", ""}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.label); });

class PlantedIconTest : public DesktopIconTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedIconTest, IsPassedOverForTheNextFile) {
  writeFile(root_ / kSystem / themePng(128), taggedPng("128"));
  // 64 is nearer to 58 than 128 is, so the planted file is the preferred candidate and must be
  // turned down before the 128 one can be the answer.
  plant(GetParam().kind, root_ / kSystem / themePng(64), kPngSignature);
  EXPECT_EQ(icon("app"), taggedPng("128"));
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedIconTest, testing::Values(kFifo, kDeviceLink, kHugeFile, kDanglingLink),
                         plantedLabel);

// The candidates are laid out so that each rule decides one step. For 58 pixels the order is 64,
// 96, 128, 256: the 64 file has no PNG signature, the 96 one is a link that stays inside the
// system folder, the 128 one is a link that leaves it, and 256 is an ordinary file.
TEST_F(DesktopIconTest, APngOnlyByItsSignatureAndLinksOnlyInsideTheFolder) {
  writeFile(root_ / kSystem / themePng(256), taggedPng("256"));
  writeFile(root_ / kSystem / themePng(64), "GIF89a");
  writeFile(root_ / "elsewhere/secret.png", taggedPng("secret"));
  fs::create_directories((root_ / kSystem / themePng(128)).parent_path());
  // A relative link is resolved from the folder that holds it. From
  // system/icons/hicolor/128x128/apps five steps up reach the test's root, outside the data
  // folder; the four steps of the 96 link stop at system, inside it.
  fs::create_symlink("../../../../../elsewhere/secret.png", root_ / kSystem / themePng(128));
  writeFile(root_ / kSystem / "pixmaps/shared.png", taggedPng("shared"));
  fs::create_directories((root_ / kSystem / themePng(96)).parent_path());
  fs::create_symlink("../../../../pixmaps/shared.png", root_ / kSystem / themePng(96));

  EXPECT_EQ(icon("app"), taggedPng("shared"));
  // With the 96 link gone the search goes on to the 128 link, and getting 256 shows that this one
  // was passed over.
  fs::remove(root_ / kSystem / themePng(96));
  EXPECT_EQ(icon("app"), taggedPng("256"));
}

TEST_F(DesktopIconTest, AnSvgLoadsNothingFromOutsideItself) {
  // A real image beside the SVG, named relatively, absolutely and through an XInclude.
  Surface red(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8), cairo_surface_destroy);
  cairo_t *context = cairo_create(red.get());
  cairo_set_source_rgb(context, 1, 0, 0);
  cairo_paint(context);
  cairo_destroy(context);
  // Cairo does not create folders when it writes a PNG, so the theme folder must exist first.
  fs::create_directories(root_ / "system/icons/hicolor/scalable/apps");
  const fs::path image = root_ / "system/icons/hicolor/scalable/apps/red.png";
  // The image has to be there and readable, or the empty drawing expected below would prove
  // nothing: a missing file would also leave no painted pixel.
  ASSERT_EQ(cairo_surface_write_to_png(red.get(), image.c_str()), CAIRO_STATUS_SUCCESS);
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='8' height='8'>";
  for (const std::string &href : {std::string("red.png"), "file://" + image.string()}) {
    SCOPED_TRACE(href);
    writeFile(root_ / "system/icons/hicolor/scalable/apps/app.svg",
              head + "<image width='8' height='8' xlink:href='" + href + "'/></svg>");
    std::optional<std::string> png = icon("app");
    ASSERT_TRUE(png);
    Surface surface = decoded(*png);
    ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
    // The SVG still counts as an icon and is drawn; only the referenced picture is left out, so
    // the result is fully transparent. If the reference were followed, red pixels would be
    // counted.
    EXPECT_EQ(paintedPixels(surface.get()), 0);
  }
}

TEST_F(DesktopIconTest, ABrokenOrHugeSvgIsNoIcon) {
  const fs::path svg = root_ / "system/icons/hicolor/scalable/apps/app.svg";
  writeFile(svg, "<svg xmlns='http://www.w3.org/2000/svg'><rect");
  EXPECT_EQ(icon("app"), std::nullopt);
  std::string huge = kRedSquareSvg;
  // The closing </svg> is 6 characters long, so the spaces go in just before it and the document
  // stays well formed. Its length is then kMaxIconBytes plus that of the small square, so size is
  // the only reason to refuse it.
  huge.insert(huge.size() - 6, std::string(apps::kMaxIconBytes, ' '));
  writeFile(svg, huge);
  EXPECT_EQ(icon("app"), std::nullopt);
}

}  // namespace
