/*
 * Reads the tail of a log file for display and works out which lines of a text take a colour.
 * readIfChanged compares the opened file's facts with those kept in last_ from the previous call;
 * on a difference it reads at most kWindowBytes through readAt, trims a partial window with
 * cutAtLineStart and passes the bytes to decodeLogBytes. colouredLines keeps no state and asks
 * lineColour about each line of the text it is given.
 */
#include "log_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "regular_file.h"
#include "utf8_text.h"

namespace vantrell::logview {
namespace {

// Reads exactly `length` bytes from `offset`, or fewer if the file shrank meanwhile.
std::string readAt(int fd, off_t offset, size_t length) {
  std::string bytes(length, '\0');
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, bytes.data() + got, length - got, offset + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string_view cutAtLineStart(std::string_view tail) {
  const size_t feed = tail.find('\n');
  // A feed in the last byte is not a usable cut, as nothing would be left: "ab\ncd" gives "cd",
  // but "abcd\n" stays whole.
  if (feed == std::string_view::npos || feed + 1 >= tail.size()) return tail;
  return tail.substr(feed + 1);
}

std::string decodeLogBytes(std::string bytes) {
  if (text::isValidUtf8(bytes)) return bytes;
  std::string decoded;
  decoded.reserve(bytes.size() + bytes.size() / 2);
  for (size_t at = 0; at < bytes.size();) {
    char32_t c = 0;
    const size_t length = text::decodeUtf8At(bytes, at, c);
    if (length == 0) {
      // One bad byte grows to the three bytes of U+FFFD. Stepping on by a single byte lets
      // decoding pick up again at the next sound character.
      text::appendUtf8(0xFFFD, decoded);
      ++at;
    } else {
      decoded.append(bytes, at, length);
      at += length;
    }
  }
  return decoded;
}

LineColour lineColour(std::string_view line) {
  if (line.find("[守护]") != std::string_view::npos) return LineColour::Pink;
  if (line.find("[配置]") != std::string_view::npos) return LineColour::Blue;
  return LineColour::Base;
}

std::vector<ColouredLine> colouredLines(std::string_view text) {
  std::vector<ColouredLine> lines;
  size_t start = 0;
  size_t location = 0;  // UTF-16 position of `start`
  // With <=, the empty line after a final feed is visited too, and start then passes the size and
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const size_t length = text::utf16Length(line);
    const LineColour colour = lineColour(line);
    if (colour != LineColour::Base) lines.push_back({location, length, colour});
    // The feed itself takes one UTF-16 unit. In "ab\n[配置]" the second line gets location 3 and
    // length 4.
    location += length + 1;
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> LogWindowReader::readIfChanged() {
  struct stat info {};
  const int fd = openRegularFile(path_, O_RDONLY, &info);
  if (fd < 0) {
    const FileState missing;
    // On the first call last_ is empty and differs from missing, so the notice is returned once
    // and not repeated while the file stays unavailable.
    if (last_ == missing) return std::nullopt;
    last_ = missing;
    return std::string(kNoLogText);
  }
  const FileState state{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  if (last_ == state) {
    close(fd);
    return std::nullopt;
  }
  // The state is the one taken at opening, so lines appended during the read change the size seen
  // by the next call and are read then.
  last_ = state;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  std::string text;
  if (size <= kWindowBytes) {
    text = readAt(fd, 0, static_cast<size_t>(size));
  } else {
    const std::string tail = readAt(fd, static_cast<off_t>(size - kWindowBytes), kWindowBytes);
    text = std::string(cutAtLineStart(tail));
  }
  close(fd);
  return decodeLogBytes(std::move(text));
}

}  // namespace vantrell::logview
