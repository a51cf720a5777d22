// Kernel text as the procfs module reads it: integers, stat lines and capped file reads.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../shared/temp_folder.h"
#include "decimal.h"
#include "file_read.h"
#include "proc_path.h"
#include "proc_stat_line.h"

namespace linux_util {
namespace {

// Text next to a number is refused whole. Nothing is trimmed, cut short or clamped into range.
TEST(ParseDecimal, TheWholeTextIsTheNumberOrNone) {
  EXPECT_EQ(parseDecimal<int32_t>("42"), 42);
  EXPECT_EQ(parseDecimal<int32_t>("-20"), -20);
  EXPECT_EQ(parseDecimal<int32_t>("2147483647"), INT32_MAX);
  EXPECT_EQ(parseDecimal<uint64_t>("18446744073709551615"), UINT64_MAX);
  // The last two are one past INT32_MAX and one below INT32_MIN, so overflow gives nullopt, not
  // the nearest limit.
  for (const char *garbage : {"", " 42", "42\n", "4 2", "42a", "0x10", "+1", "2147483648", "-2147483649"}) {
    EXPECT_EQ(parseDecimal<int32_t>(garbage), std::nullopt) << '"' << garbage << '"';
  }
  // A minus sign is refused for an unsigned type, where strtoull would wrap it round to
  // UINT64_MAX.
  EXPECT_EQ(parseDecimal<uint64_t>("-1"), std::nullopt);
  EXPECT_EQ(parseDecimal<uint64_t>("18446744073709551616"), std::nullopt);
}

// A stat line of the kernel's shape around `name`, fields 4.. numbered by their place.
std::string statLine(const std::string &name) {
  std::string text = "77 (" + name + ") S";
  // Apart from field 19 (nice), which is -5 to prove that the sign survives, a field holds its own
  // place number. A parser off by one field would therefore read 21 or 23 as the start time, not
  // 22.
  for (int field = 4; field <= 52; ++field) text += " " + std::to_string(field == 19 ? -5 : field);
  return text + "\n";
}

// A process chooses its own name, so blanks, parentheses and line breaks in it must not shift the
// fields that follow. Stopping at the first parenthesis would end "x) 1 2 (y) 3 4" after the x.
TEST(ProcStatLine, TheNameEndsAtTheLastParenthesis) {
  for (const std::string name : {"kbd", "x) 1 2 (y) 3 4", ") ) ) )", "a)", "two\nlines) R 9", "", "(("}) {
    const std::string text = statLine(name);
    const std::optional<ProcStatLine> line = parseProcStatLine(text);
    ASSERT_TRUE(line) << name;
    EXPECT_EQ(line->name, name);
    EXPECT_EQ(line->state, 'S') << name;
    EXPECT_EQ(line->parent, 4) << name;
    EXPECT_EQ(line->processGroup, 5) << name;
    EXPECT_EQ(line->terminal, 7) << name;
    EXPECT_EQ(line->terminalProcessGroup, 8) << name;
    EXPECT_EQ(line->flags, 9u) << name;
    EXPECT_EQ(line->nice, -5) << name;
    EXPECT_EQ(line->startTime, 22u) << name;
  }
}

TEST(ProcStatLine, RefusesWhatIsNoStatLine) {
  const std::string whole = statLine("kbd");
  const std::string cutBeforeStartTime = whole.substr(0, whole.find(" 22 "));
  // Position 14 is the blank between fields 5 and 6, so the last case holds "5x6", which is no
  // number. The fourth lacks the blank after the parenthesis.
  for (const std::string &text : {std::string(), std::string("77 kbd S 1 2"), std::string("77 (kbd)"),
                                 std::string("77 (kbd)S 4"), cutBeforeStartTime, statLine("kbd").replace(14, 1, "x")}) {
    EXPECT_FALSE(parseProcStatLine(text)) << text;
  }
}

TEST(ProcStatLine, OwnProcessRenamedWithTheNameSeparator) {
  // PR_GET_NAME fills up to 16 bytes with the terminator. The name is put back at the end because
  // later tests share this process.
  char saved[16] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, saved), 0);
  char path[kProcFilePathSize];
  procFilePath(path, getpid(), "stat");
  for (const char *odd : {"x) 1 2 (y) 3 4", "a)\nb) R"}) {
    ASSERT_EQ(prctl(PR_SET_NAME, odd), 0);
    const Result<std::string> text = readFile(AT_FDCWD, path);
    ASSERT_TRUE(text);
    const std::optional<ProcStatLine> line = parseProcStatLine(*text);
    ASSERT_TRUE(line) << *text;
    EXPECT_EQ(line->name, odd);
    EXPECT_EQ(line->parent, getppid());
  }
  prctl(PR_SET_NAME, saved);
}

TEST(FileRead, CapsAndCuts) {
  TempFolder folder;
  writeText(folder / "ten", "0123456789");
  const std::string path = folder / "ten";
  // The cap is inclusive: ten bytes pass a cap of 10, and a cap of 9 gives EFBIG, not the first
  // nine bytes.
  EXPECT_EQ(*readFile(AT_FDCWD, path.c_str(), 10), "0123456789");
  const Result<std::string> over = readFile(AT_FDCWD, path.c_str(), 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), EFBIG);
  EXPECT_EQ(readFile(AT_FDCWD, (folder / "none").c_str()).error(), ENOENT);

  // Unlike readFile, the buffer form cuts without an error: five bytes hold four characters and
  // the terminator.
  char buffer[5];
  const Result<size_t> cut = readIntoBuffer(AT_FDCWD, path.c_str(), buffer);
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, 4u);
  EXPECT_STREQ(buffer, "0123");
}

TEST(FileRead, ALongFileIsReadWhole) {
  TempFolder folder;
  const std::string text(100000, 'x');
  writeText(folder / "long", text);
  EXPECT_EQ(*readFile(AT_FDCWD, (folder / "long").c_str()), text);
}

}  // namespace
}  // namespace linux_util
