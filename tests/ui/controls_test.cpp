// Controls send events only for what the user does; text ranges count UTF-16 units; URLs; the
// document picker's hand-over of an uploaded file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui.h"

namespace {

TEST(Controls, OnlyUserChangesSendEvents) {
  ui::TextField field;
  std::vector<std::string> events;
  field.addTarget([&](ui::Control &c) { events.push_back("changed:" + static_cast<ui::TextField &>(c).text()); },
                  ui::kControlEventEditingChanged);
  field.addTarget([&](ui::Control &) { events.push_back("begin"); }, ui::kControlEventEditingDidBegin);
  field.addTarget([&](ui::Control &) { events.push_back("end"); }, ui::kControlEventEditingDidEnd);
  // A change from code is silent: nothing for it appears in the expected events.
  field.setText("from code");
  // The first typed text also starts editing, so "begin" is logged before "changed:typed" although
  // the test never calls userDidBeginEditing.
  field.userDidChangeText("typed");
  // Typing the text the field already holds is no change and adds no second event.
  field.userDidChangeText("typed");
  field.userDidEndEditing();
  field.setEnabled(false);
  // A disabled field refuses the user's text as well as the event, so text() is still "typed" at
  // the end.
  field.userDidChangeText("refused");
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed:typed", "end"}));
  EXPECT_EQ(field.text(), "typed");

  ui::Switch toggle;
  int changes = 0;
  toggle.addTarget([&](ui::Control &) { ++changes; }, ui::kControlEventValueChanged);
  // Turning the switch on from code is not counted. The user's step to off is the one change, and
  // the last step is refused because the switch is disabled by then.
  toggle.setOn(true);
  toggle.userDidSetOn(false);
  toggle.setEnabled(false);
  toggle.userDidSetOn(true);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(toggle.isOn());
}

TEST(Controls, EndEditingResignsOnlyInsideTheView) {
  auto outer = std::make_shared<ui::View>();
  auto field = std::make_shared<ui::TextField>();
  auto elsewhere = std::make_shared<ui::View>();
  outer->addSubview(field);
  field->userDidBeginEditing();
  // The result tells whether a field inside the view gave up editing. The unrelated view holds
  // none, so it returns false and leaves the field alone.
  EXPECT_FALSE(elsewhere->endEditing(true));
  EXPECT_TRUE(field->isEditing());
  EXPECT_TRUE(outer->endEditing(true));
  EXPECT_FALSE(field->isEditing());
}

TEST(Text, RangesCountUtf16Units) {
  EXPECT_EQ(ui::utf16Length("abc"), 3u);
  // Each of these characters is one UTF-16 unit, though three bytes in UTF-8.
  EXPECT_EQ(ui::utf16Length("守护"), 2u);
  // This character lies above U+FFFF and takes a surrogate pair, hence two units.
  EXPECT_EQ(ui::utf16Length("🥵"), 2u);
  // The units add up as 1 + 1 + 2 = 4, which in UTF-8 is 1 + 3 + 4 = 8 bytes, the offset where "b"
  // starts.
  EXPECT_EQ(ui::utf8OffsetOfUtf16("a守🥵b", 4), std::string("a守🥵").size());
  ui::AttributedString text("ab\ncd");
  // The text has five units, so a range starting at 3 has room for 2 of the 10 asked for.
  text.addColor(ui::Color::systemPinkColor(), ui::Range{3, 10});
  EXPECT_EQ(text.runs().back().range, (ui::Range{3, 2})) << "cut to the text";
}

TEST(URL, OnlyAbsoluteURLsAndFilePathsRoundTrip) {
  // Neither this text nor the bare path below has a scheme, so no URL is made. A path has to go
  // through fileURLWithPath.
  EXPECT_FALSE(ui::URL::URLWithString("not a link"));
  EXPECT_FALSE(ui::URL::URLWithString("/just/a/path"));
  // The scheme comes back in lower case, so callers can compare it directly.
  EXPECT_EQ(ui::URL::URLWithString("HTTPS://t.me/x")->scheme(), "https");
  // The space and the non-ASCII name must come back from path() exactly as they went in.
  auto file = ui::URL::fileURLWithPath("/tmp/a b/配置.plist");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.path(), "/tmp/a b/配置.plist");
  EXPECT_EQ(file.lastPathComponent(), "配置.plist");
  auto &app = ui::Application::sharedApplication();
  EXPECT_TRUE(app.canOpenURL(*ui::URL::URLWithString("https://example.org/")));
  // This one does parse as a URL; it is canOpenURL that turns down its scheme, as it does for file
  // URLs.
  EXPECT_FALSE(app.canOpenURL(*ui::URL::URLWithString("javascript:alert(1)")));
  EXPECT_FALSE(app.canOpenURL(file));
}

class PickLog : public ui::DocumentPickerDelegate {
 public:
  std::vector<ui::URL> picked;
  std::string contents;
  void documentPickerDidPickDocumentsAtURLs(ui::DocumentPickerViewController &, const std::vector<ui::URL> &urls) override {
    picked = urls;
    // The file has to be read during the callback, because it is gone by the time userDidPickFile
    // returns to the test.
    std::ifstream in(urls.at(0).path());
    contents.assign(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(DocumentPicker, AnUploadBecomesAPrivateFileHandedToTheDelegateAndIsRemovedAfterwards) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);
  auto picker = std::make_shared<ui::DocumentPickerViewController>(std::vector<std::string>{"public.item"}, ui::DocumentPickerMode::Import);
  auto log = std::make_shared<PickLog>();
  picker->setDelegate(log);
  root->presentViewController(picker, true);

  // One byte over the limit is refused, and the picker stays on screen so the user can choose
  // another file.
  EXPECT_FALSE(picker->userDidPickFile("big.plist", std::string(ui::DocumentPickerViewController::kMaxHandedBytes + 1, 'x')));
  EXPECT_EQ(root->presentedViewController(), picker);
  // Folders in the uploaded name are dropped: only "evil.plist" is kept, and the file lands inside
  // the temporary directory.
  ASSERT_TRUE(picker->userDidPickFile("../../etc/evil.plist", "<plist/>"));
  EXPECT_FALSE(root->presentedViewController());
  ASSERT_EQ(log->picked.size(), 1u);
  const std::string path = log->picked[0].path();
  // rfind with position 0 can match only at the start, so a result of 0 means the path begins with
  // the temporary directory.
  EXPECT_EQ(path.rfind(ui::temporaryDirectory(), 0), 0u) << path;
  EXPECT_EQ(log->picked[0].lastPathComponent(), "evil.plist");
  EXPECT_EQ(log->contents, "<plist/>");
  EXPECT_FALSE(std::filesystem::exists(path));
  // The file had a folder of its own below the temporary directory, and that goes too, while the
  // temporary directory itself stays for the next check.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
  EXPECT_EQ(std::filesystem::status(ui::temporaryDirectory()).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

TEST(ShareSheet, ACopyMadeToBeSharedIsRemovedWhenTheSheetIsDoneAndNothingElse) {
  auto root = std::make_shared<ui::ViewController>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(root);
  const std::string copy = ui::temporaryDirectory() + "Backup.plist";
  std::ofstream(copy) << "<plist/>";
  const std::string elsewhere = std::string(VANTRELL_BINARY_DIR) + "/share-sheet-kept.txt";
  std::ofstream(elsewhere) << "kept";
  // The sheet gets three kinds of path: a copy directly in the temporary directory, a file
  // elsewhere, and one that starts with the temporary directory but leaves it through "..".
  // Finishing must remove the first and keep the second.
  auto sheet = std::make_shared<ui::ActivityViewController>(
      std::vector<ui::URL>{ui::URL::fileURLWithPath(copy), ui::URL::fileURLWithPath(elsewhere),
                           ui::URL::fileURLWithPath(ui::temporaryDirectory() + "../x")});
  root->presentViewController(sheet, true);
  sheet->userDidFinish();
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  std::filesystem::remove(elsewhere);
}

TEST(TemporaryDirectory, IsRemovedWithEverythingInIt) {
  const std::string folder = ui::temporaryDirectory();
  // A file is left inside so that the removal has to cope with a folder that is not empty.
  std::ofstream(folder + "left.txt") << "x";
  ui::removeTemporaryDirectory();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(Image, OnlyPngAndJpegBytesAreImages) {
  // The bytes decide, not a file name: a GIF signature gives no image.
  EXPECT_FALSE(ui::Image::imageWithData("GIF89a......"));
  EXPECT_FALSE(ui::Image::imageWithContentsOfFile("/nonexistent/icon.png"));
  auto icon = ui::Image::imageWithContentsOfFile(VANTRELL_SOURCE_DIR "/prefs/resources/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->mimeType(), "image/png");
  EXPECT_EQ(icon->size(), (ui::Size{87, 87}));
  // Redrawing changes the reported size from 87 x 87 to 29 x 29, but the content id stays that of
  // the source image.
  auto small = icon->redrawnInSize({29, 29}, false, 2);
  EXPECT_EQ(small->size(), (ui::Size{29, 29}));
  EXPECT_EQ(small->contentId(), icon->contentId());
}

}  // namespace
