/*
 * Works out which desktop application a process belongs to, from what /proc shows of it.
 * linuxAppIdOf tries three sources in turn: the Flatpak keyfile in the process's root, the systemd
 * unit in its cgroup path, and the launch variables in its environment. One that can't be read or
 * gives no usable id leaves the question to the next. Reading is kept apart from parsing: the
 * appIdFrom functions and unitFromCgroupText work on text alone. An empty string means that no id
 * was found.
 */
#include "linux_app_id.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "file_read.h"
#include "proc_path.h"
#include "unique_fd.h"

namespace {

using namespace linux_util;

// Far above any real keyfile, cgroup list or environment: a hostile one costs no more than this.
constexpr size_t kMaxFlatpakInfo = 64 * 1024;
constexpr size_t kMaxCgroupText = 16 * 1024;
constexpr size_t kMaxEnvironment = 256 * 1024;
constexpr size_t kMaxAppId = 255;

// substr stops at the end of a shorter text, so no length check is needed here. endsWith needs
// one: its start position would wrap below zero and substr would throw.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// systemd's unit-name escaping undone: "\x2d" is "-". A broken escape spoils the name.
bool unescape(std::string_view text, std::string &out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x' || hexDigit(text[i + 2]) < 0 || hexDigit(text[i + 3]) < 0) {
      return false;
    }
    // For "\x2d" this is 2 * 16 + 13 = 45, the code of '-'.
    out += char(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
    i += 3;
  }
  return true;
}

// An id fit to name a target: not empty, not over the cap, no control characters, no '/'.
std::string usable(std::string id) {
  if (id.empty() || id.size() > kMaxAppId) return {};
  for (const char c : id) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/') return {};
  }
  return id;
}

// Empty pieces are kept and there is always at least one, so back() is valid on the result. The
// pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// At most `cap` bytes of an open descriptor; false when there is more, or on an error.
bool readCapped(int fd, size_t cap, std::string &out) {
  Result<std::string> text = readAll(fd, cap);
  if (text) out = std::move(*text);
  return text.ok();
}

bool readProcText(pid_t pid, const char *leaf, size_t cap, std::string &out) {
  char path[kProcFilePathSize];
  procFilePath(path, pid, leaf);
  const Result<UniqueFd> fd = openForReading(AT_FDCWD, path);
  return fd && readCapped(fd->get(), cap, out);
}

// .flatpak-info inside the process's own root: resolved as if that root were "/", so a link in
// it can never lead the root daemon to a file of the host.
bool readFlatpakInfo(pid_t pid, std::string &out) {
  char path[kProcFilePathSize];
  procFilePath(path, pid, "root");
  const UniqueFd root(open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return false;
  open_how how{};
  // O_NONBLOCK keeps the open from waiting on a FIFO of this name, which the S_ISREG test below
  // then turns away.
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  const UniqueFd fd(int(syscall(SYS_openat2, root.get(), ".flatpak-info", &how, sizeof how)));
  if (!fd) return false;
  struct stat info {};
  return fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxFlatpakInfo &&
         readCapped(fd.get(), kMaxFlatpakInfo, out);
}

}  // namespace

std::string appIdFromUnitName(std::string_view unit) {
  if (startsWith(unit, "snap.") && endsWith(unit, ".scope")) {
    // "snap.foo.bar-1.scope" leaves "foo.bar-1" and gives "foo". In "snap.scope" prefix and suffix
    // share a dot: the length wraps, substr yields "scope", and with no dot left the result is
    // empty.
    const std::string_view rest = unit.substr(5, unit.size() - 5 - 6);
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return usable(std::string(rest.substr(0, dot)));
  }
  if (!startsWith(unit, "app-")) return {};
  std::string_view stem;
  bool scope = false;
  if (endsWith(unit, ".scope")) {
    stem = unit.substr(4, unit.size() - 4 - 6);
    scope = true;
  } else if (endsWith(unit, ".service")) {
    stem = unit.substr(4, unit.size() - 4 - 8);
    stem = stem.substr(0, stem.find('@'));
  } else {
    return {};
  }
  // Dashes inside an app id are escaped, so the parts are [launcher-]appid[-random].
  std::vector<std::string_view> parts = split(stem, '-');
  // "app-gnome-org.example.Editor-42.scope" has three parts, loses "42" and gives
  // "org.example.Editor". A lone part is kept as the id.
  if (scope && parts.size() >= 2) parts.pop_back();  // the random suffix
  if (parts.size() > 2 || parts.back().empty()) return {};
  std::string id;
  // Unescaping must follow the split, or a decoded dash would count as a separator. usable comes
  // last because "\x2f" decodes to '/'.
  if (!unescape(parts.back(), id)) return {};
  return usable(std::move(id));
}

std::string unitFromCgroupText(std::string_view cgroupText) {
  for (const std::string_view line : split(cgroupText, '\n')) {
    // "hierarchy-id:controllers:path"
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // "0::" marks the cgroup v2 hierarchy, "name=systemd" the one systemd keeps for itself under
    // v1.
    const bool systemdLine = (line.substr(0, first) == "0" && controllers.empty()) || controllers == "name=systemd";
    if (!systemdLine) continue;
    const std::vector<std::string_view> path = split(line.substr(second + 1), '/');
    for (auto part = path.rbegin(); part != path.rend(); ++part) {
      if (endsWith(*part, ".scope") || endsWith(*part, ".service")) return std::string(*part);
    }
  }
  return {};
}

std::string appIdFromFlatpakInfo(std::string_view keyfile) {
  bool inApplication = false;
  for (std::string_view line : split(keyfile, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (startsWith(line, "[")) {
      inApplication = line == "[Application]";
      continue;
    }
    // The first name in the group decides, even when usable refuses it.
    if (inApplication && startsWith(line, "name=")) return usable(std::string(line.substr(5)));
  }
  return {};
}

std::string appIdFromEnvironment(std::string_view environ, pid_t pid) {
  std::string_view file;
  bool ownPid = false;
  for (const std::string_view entry : split(environ, '\0')) {
    if (startsWith(entry, "GIO_LAUNCHED_DESKTOP_FILE=")) file = entry.substr(26);
    // Child processes inherit both variables, so the pid must match to tell the launched process
    // from its descendants.
    if (startsWith(entry, "GIO_LAUNCHED_DESKTOP_FILE_PID=")) ownPid = entry.substr(30) == std::to_string(pid);
  }
  if (!ownPid || !endsWith(file, ".desktop")) return {};
  const size_t slash = file.rfind('/');
  const std::string_view name = file.substr(slash == std::string_view::npos ? 0 : slash + 1);
  // The 8 is the length of ".desktop": "/usr/share/applications/org.example.Editor.desktop" gives
  // "org.example.Editor".
  return usable(std::string(name.substr(0, name.size() - 8)));
}

std::string linuxAppIdOf(pid_t pid) {
  std::string text;
  if (readFlatpakInfo(pid, text)) {
    if (std::string id = appIdFromFlatpakInfo(text); !id.empty()) return id;
  }
  if (readProcText(pid, "cgroup", kMaxCgroupText, text)) {
    if (std::string id = appIdFromUnitName(unitFromCgroupText(text)); !id.empty()) return id;
  }
  if (readProcText(pid, "environ", kMaxEnvironment, text)) return appIdFromEnvironment(text, pid);
  return {};
}
