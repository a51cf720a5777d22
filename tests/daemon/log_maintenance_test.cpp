// The log behind the standard streams: created at 0644, appending after every kind of emptying,
// and cleared past its size limit with the clearing line first.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "case_name.h"
#include "log.h"
#include "log_maintenance.h"
#include "log_stream.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Points the standard streams back where they were when it goes, so that test output is seen.
class StandardStreamsGuard {
 public:
  // The copies keep the original streams open while descriptors 1 and 2 point at the log.
  StandardStreamsGuard() : out_(dup(STDOUT_FILENO)), err_(dup(STDERR_FILENO)) {}
  // Flushing has to come first: text still buffered would otherwise go to the restored streams and
  // be missing from the log. Tests that print through stdout therefore read the file after the
  // guard has gone.
  ~StandardStreamsGuard() {
    fflush(stdout);
    fflush(stderr);
    dup2(out_, STDOUT_FILENO);
    dup2(err_, STDERR_FILENO);
    close(out_);
    close(err_);
  }

 private:
  int out_;
  int err_;
};

std::string logPath() { return daemontest::prefPath("Vantrell.log"); }

// A file that cannot be opened reads as empty text, so an empty result does not prove that the
// file exists.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes exactly this many bytes with no newline, so a line appended later follows straight after
// the last x.
void writeLogOfSize(size_t size) {
  std::ofstream out(logPath(), std::ios::binary | std::ios::trunc);
  out << std::string(size, 'x');
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    daemontest::removeSharedFiles();
    // No stream is set for testing, since these tests read what arrives in the file through the
    // standard streams.
    setLogStreamForTesting(nullptr);
  }
};

TEST_F(LogFile, IsCreatedAt0644AndAppendedTo) {
  {
    std::ofstream old(logPath());
    old << "old line\n";
  }
  // Starts from a wider mode, so that 0644 afterwards shows the mode is corrected on an existing
  // log too.
  chmod(logPath().c_str(), 0666);
  // The pane runs as the owner of the shared folder and must be able to empty the log.
  const std::string folder = fs::path(logPath()).parent_path();
  // Changing the owner needs root; without it the ownership checks are skipped and the rest still
  // runs.
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown(folder.c_str(), 4321, 4321), 0);
  }
  // Kept outside the guard's scope so that a failed check is printed to the real output and not
  // into the log.
  bool attached;
  {
    StandardStreamsGuard guard;
    attached = attachStandardStreamsToLog(false);
    logEqualsSeparator();
    printf("stdout too\n");
  }
  ASSERT_TRUE(attached);
  struct stat info {};
  ASSERT_EQ(stat(logPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  if (asRoot) {
    // The log takes the owner and group of its folder, not those of the process that opened it.
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4321u);
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  const std::string text = readAll(logPath());
  // rfind from position 0 matches at the start alone: the old line must still be there, followed
  // directly by a stamped one.
  EXPECT_EQ(text.rfind("old line\n[", 0), 0u) << text;
  EXPECT_NE(text.find("] ========================================\n"), std::string::npos);
  EXPECT_NE(text.find("stdout too\n"), std::string::npos);
}

// The link's target has a mode and a text of its own, so a change of mode, an emptying or a write
// made through the link would show.
TEST_F(LogFile, RefusesALinkInTheLogsPlace) {
  const std::string victim = daemontest::jbroot() + "/victim";
  { std::ofstream(victim) << "keep"; }
  chmod(victim.c_str(), 0600);
  fs::create_symlink(victim, logPath());
  bool attached;
  {
    StandardStreamsGuard guard;
    attached = attachStandardStreamsToLog(true);
  }
  EXPECT_FALSE(attached);
  struct stat info {};
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(readAll(victim), "keep");
  fs::remove(victim);
}

// Without a limit the key is left out and the default applies. firstLine is the expected text
// after the time stamp.
struct LimitCase {
  const char *title;
  std::optional<int64_t> limit;
  size_t size;
  std::optional<std::string> firstLine;  // none: the log stays as it was
};

class LogLimit : public LogFile, public ::testing::WithParamInterface<LimitCase> {};

// The default is 2097152 bytes, 2 * 1024 * 1024. A log exactly at its limit stays and one byte
// more clears it. The message shows megabytes to one decimal, so a limit of 100 bytes appears as
// 0.0MB.
const std::vector<LimitCase> kLimitCases = {
    {"default limit, one byte over", std::nullopt, 2097153, "[守护] 日志大小超过设定限制(2.0MB)，已自动清空。"},
    {"default limit, exactly at it", std::nullopt, 2097152, std::nullopt},
    {"chosen limit, exactly at it", 5242880, 5242880, std::nullopt},
    {"chosen limit, over it", 1048576, 1048577, "[守护] 日志大小超过设定限制(1.0MB)，已自动清空。"},
    {"small limit", 100, 101, "[守护] 日志大小超过设定限制(0.0MB)，已自动清空。"},
    {"never cleared at 0", 0, 3000000, std::nullopt},
    {"never cleared below 0", -1, 3000000, std::nullopt},
};

TEST_P(LogLimit, ClearsPastTheLimitWithTheClearingLineFirst) {
  const LimitCase &c = GetParam();
  plist::Dictionary config = {{"Enabled", true}};
  if (c.limit) config["LogSizeLimit"] = *c.limit;
  writeLogOfSize(c.size);
  {
    StandardStreamsGuard guard;
    attachStandardStreamsToLog(false);
    checkLogSizeAndClearIfNeeded(config);
    logLine("[%s] [守护] next\n");
  }
  const std::string text = readAll(logPath());
  if (c.firstLine) {
    // The stamp takes 17 bytes: a bracket, 14 characters, a bracket and a space. The length is
    // asserted first because substr throws when it starts past the end.
    ASSERT_GT(text.size(), 17u);
    EXPECT_EQ(text.substr(0, 1), "[");
    EXPECT_EQ(text.substr(17, text.find('\n') - 17), *c.firstLine);
    EXPECT_NE(text.find("] [守护] next\n"), std::string::npos);
    // The filler was larger than this except in the 101-byte case, so a short file shows it has
    // gone.
    EXPECT_LT(text.size(), 200u);
  } else {
    // Just the next line was added: 17 bytes of stamp and 14 of text, so 2097152 becomes 2097183.
    EXPECT_EQ(text.size(), c.size + 17 + std::string("[守护] next\n").size());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, LogLimit, ::testing::ValuesIn(kLimitCases), test_support::ByTitle());

TEST_F(LogFile, StaysReadableWhenEmptiedWhileWritten) {
  // Emptied by the daemon itself and from outside, both while another thread keeps writing.
  const plist::Dictionary config = {{"Enabled", true}, {"LogSizeLimit", 2000}};
  std::string text;
  {
    StandardStreamsGuard guard;
    attachStandardStreamsToLog(false);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) logLine("[%s] [守护] a line written while the log is emptied\n");
    });
    for (int round = 0; round < 50; ++round) {
      if (round % 2 == 0) {
        checkLogSizeAndClearIfNeeded(config);
      } else {
        // The result is taken only to satisfy the compiler; the checks on the text decide the
        // test.
        [[maybe_unused]] const int emptied = truncate(logPath().c_str(), 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    // The writer has to finish first, so that the last line really is last and the file is read at
    // rest.
    writer.join();
    logLine("[%s] [守护] last\n");
    // Read before the guard flushes anything, so the last line is found only if logLine itself
    // gets it to the file.
    text = readAll(logPath());
  }
  // A writer that kept its old offset after a truncation would leave a gap, which reads back as
  // zero bytes.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0], '[');
  // Every line is whole.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Index 15 is the stamp's closing bracket; a line cut short or mixed with another would not
    // have it there.
    EXPECT_TRUE(line.size() > 17 && line[0] == '[' && line[15] == ']') << line;
  }
  EXPECT_NE(text.find("] [守护] last\n"), std::string::npos);
}

}  // namespace
