// The log viewer's reading of the daemon log: the last window of the file cut at a line start,
// decoded, and the colour of each line. No view code; the reader runs on a background queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <ctime>
#include <vector>

namespace vantrell::logview {

constexpr uint64_t kWindowBytes = 50000;
inline constexpr const char *kNoLogText = "暂无日志或守护进程未启动。";

// The last bytes of a file read from `size - kWindowBytes`: when a line feed comes before the
// last byte, everything up to and including the first one is dropped; otherwise all is kept.
std::string_view cutAtLineStart(std::string_view tail);

// UTF-8 text as it is when well-formed; otherwise each byte that is not part of a well-formed
// sequence becomes U+FFFD and every well-formed character around it stays, so a window that
// starts inside a character, or a stray byte in a line, still shows the rest as written.
std::string decodeLogBytes(std::string bytes);

enum class LineColour { Base, Pink, Blue };

// "[守护]" pink, else "[配置]" blue, else the base colour.
LineColour lineColour(std::string_view line);

// A line of the text to colour, in UTF-16 code units as the view counts text ranges.
struct ColouredLine {
  size_t location;
  size_t length;
  LineColour colour;
  bool operator==(const ColouredLine &) const = default;
};

// The lines (split at "\n") that take a colour other than the base one.
std::vector<ColouredLine> colouredLines(std::string_view text);

// Reads the log's window, but only when the file changed since the previous read. The log is
// opened without blocking and only as a regular file: a FIFO or device planted at its path reads
// as no log.
class LogWindowReader {
 public:
  explicit LogWindowReader(std::string path) : path_(std::move(path)) {}

  // The text to show, or none when the file has the same identity, size and modification time as
  // at the previous call (nothing is read then). A file that cannot be opened gives kNoLogText.
  std::optional<std::string> readIfChanged();

 private:
  struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    bool operator==(const FileState &) const = default;
  };

  std::string path_;
  std::optional<FileState> last_;
};

}  // namespace vantrell::logview
