// The log viewer's window: cut, decoding, colours and the reader that skips unchanged files.
#include "log_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "utf8_text.h"

using namespace vantrell::logview;
namespace fs = std::filesystem;

namespace {

std::u32string toUtf32(const std::string &utf8) {
  std::u32string out;
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    at += vantrell::text::decodeUtf8At(utf8, at, c);
    out += c;
  }
  return out;
}

std::string toUtf8(const std::u32string &wide) {
  std::string out;
  for (char32_t c : wide) vantrell::text::appendUtf8(c, out);
  return out;
}

TEST(LogWindow, CutsAtTheFirstLineStart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tail of a line\nnext\nlast\n", "next\nlast\n"},
      {"no line feed at all", "no line feed at all"},
      {"only the last byte is a feed\n", "only the last byte is a feed\n"},
      {"\nstarts at a feed", "starts at a feed"},
      {"x\n\n", "\n"},
  };
  for (const auto &[tail, expected] : cases) EXPECT_EQ(cutAtLineStart(tail), expected) << tail;
}

// Only the bad bytes become U+FFFD; the Chinese characters and emoji around them stay as written.
TEST(LogWindow, ReplacesOnlyTheBadBytes) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[12-16 10:00:00] [守护] ok 🥵\n", "[12-16 10:00:00] [守护] ok 🥵\n"},
      {"", ""},
      // A window that begins inside a three-byte character.
      {std::string("守").substr(1) + "abc", bad + bad + "abc"},
      {"[守护] 进程\xFF 🥵 微信\n", "[守护] 进程" + bad + " 🥵 微信\n"},
      {"一\xC0\xAF二", "一" + bad + bad + "二"},                       // overlong slash
      {"\xED\xA0\x80🥵", bad + bad + bad + "🥵"},                     // a lone surrogate
      {"微\xE4\xBF", "微" + bad + bad},                                 // cut at the end
      {"\xF0\x9F\xA5 🥵", bad + bad + bad + " 🥵"},                      // emoji missing its last byte
  };
  for (const auto &[bytes, expected] : cases) EXPECT_EQ(decodeLogBytes(bytes), expected) << bytes;
}

TEST(LogWindow, ColoursStayAroundBadBytes) {
  const std::string text = decodeLogBytes("[守护] 进程\xFF 🥵\n[配置] 好\xFE\n[进程] 白\n");
  const std::vector<ColouredLine> lines = colouredLines(text);
  // "[守护] 进程� 🥵" is 11 UTF-16 units (the emoji takes two), "[配置] 好�" 7.
  EXPECT_EQ(lines, (std::vector<ColouredLine>{{0, 11, LineColour::Pink}, {12, 7, LineColour::Blue}}));
}

TEST(LogWindow, ColoursWholeLinesByTheFirstMatchingTag) {
  const std::string text =
      "[a] [守护] pink\n"        // 0
      "[b] [配置] blue\n"        // 1
      "[c] [全局守护] white\n"   // 2
      "[d] [配置] [守护] both\n" // 3
      "\n"
      "[e] [守护] last";
  const std::vector<ColouredLine> lines = colouredLines(text);
  ASSERT_EQ(lines.size(), 4u);
  // Ranges count UTF-16 units; every character here is a single unit, so they map one to one.
  const std::u32string wide = toUtf32(text);
  const auto lineText = [&](const ColouredLine &l) { return toUtf8(wide.substr(l.location, l.length)); };
  EXPECT_EQ(lineText(lines[0]), "[a] [守护] pink");
  EXPECT_EQ(lines[0].colour, LineColour::Pink);
  EXPECT_EQ(lineText(lines[1]), "[b] [配置] blue");
  EXPECT_EQ(lines[1].colour, LineColour::Blue);
  EXPECT_EQ(lineText(lines[2]), "[d] [配置] [守护] both");
  EXPECT_EQ(lines[2].colour, LineColour::Pink);
  EXPECT_EQ(lineText(lines[3]), "[e] [守护] last");
}

TEST(LogWindow, Utf16LengthCountsLikeThePlatformString) {
  EXPECT_EQ(vantrell::text::utf16Length("abc"), 3u);
  EXPECT_EQ(vantrell::text::utf16Length("守护"), 2u);
  EXPECT_EQ(vantrell::text::utf16Length("🥵"), 2u);
  EXPECT_EQ(vantrell::text::utf16Length(kNoLogText), 13u);
}

class LogReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("log_window_test_" + std::to_string(getpid()) + ".log");
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }
  void write(const std::string &bytes, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path_, std::ios::binary | mode) << bytes;
  }
  fs::path path_;
};

TEST_F(LogReaderTest, ShowsTheWindowOfALongLogFromALineStart) {
  // 60000 bytes of 100-byte lines: the window starts at byte 10000 and is shown from the first
  // line that begins after it.
  std::string log;
  for (int i = 0; log.size() < 60000; ++i) {
    std::string line = "[12-16 10:00:00] [守护] line " + std::to_string(i) + " ";
    line.resize(99, '.');
    log += line + "\n";
  }
  log.resize(60000);
  log.back() = '\n';
  write(log);
  LogWindowReader reader(path_.string());
  const std::optional<std::string> text = reader.readIfChanged();
  ASSERT_TRUE(text.has_value());
  const std::string tail = log.substr(10000);
  EXPECT_EQ(*text, tail.substr(tail.find('\n') + 1));
  EXPECT_TRUE(text->ends_with(log.substr(log.rfind('\n', log.size() - 2) + 1)));
}

TEST_F(LogReaderTest, KeepsAWindowWithoutLineFeeds) {
  write(std::string(70000, 'a'));
  EXPECT_EQ(LogWindowReader(path_.string()).readIfChanged(), std::string(50000, 'a'));
}

TEST_F(LogReaderTest, ReadsOnlyWhenTheFileChanged) {
  LogWindowReader reader(path_.string());
  EXPECT_EQ(reader.readIfChanged(), kNoLogText);
  EXPECT_EQ(reader.readIfChanged(), std::nullopt);

  write("");
  EXPECT_EQ(reader.readIfChanged(), "");
  write("[x] [配置] one\n", std::ios::app);
  EXPECT_EQ(reader.readIfChanged(), "[x] [配置] one\n");
  EXPECT_EQ(reader.readIfChanged(), std::nullopt);

  // A rewrite of the same size is read again, told by its modification time (set apart here, as
  // two writes may share a clock tick).
  const auto modified = fs::last_write_time(path_);
  write("[x] [配置] two\n");
  fs::last_write_time(path_, modified + std::chrono::seconds(1));
  EXPECT_EQ(reader.readIfChanged(), "[x] [配置] two\n");
  EXPECT_EQ(reader.readIfChanged(), std::nullopt);

  write("");  // emptied by the pane
  EXPECT_EQ(reader.readIfChanged(), "");

  fs::remove(path_);
  write("new file\n");
  EXPECT_EQ(reader.readIfChanged(), "new file\n");
  fs::remove(path_);
  EXPECT_EQ(reader.readIfChanged(), kNoLogText);
}

TEST_F(LogReaderTest, AFifoADeviceOrAHugeFileNeverBlocksNorFloods) {
  struct Case {
    const char *what;
    std::function<void()> make;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0); }, std::string(kNoLogText)},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path_); }, std::string(kNoLogText)},
      // 50 MB of which only the window is read: the end of the file, cut at a line start.
      {"50 MB", [&] {
         write("");
         fs::resize_file(path_, 50u * 1024 * 1024);
         write("\n[x] [守护] last\n", std::ios::app);
       }, "[x] [守护] last\n"},
  };
  for (const Case &c : cases) {
    fs::remove(path_);
    c.make();
    EXPECT_EQ(LogWindowReader(path_.string()).readIfChanged(), c.expected) << c.what;
  }
}

}  // namespace
