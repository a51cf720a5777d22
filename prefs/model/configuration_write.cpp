#include "configuration_write.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "plist_file.h"
#include "regular_file.h"

namespace vantrell::pane {
namespace {

// Enough for one write a second for a long time; past that something is wrong with the folder.
constexpr int kMaxKeptNamesPerSecond = 1000;

std::string timestamp() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

CurrentConfiguration readCurrentConfiguration(const std::string &path) {
  std::string bytes;
  // Opening follows links, so a dangling link reports ENOENT like a missing file.
  if (!readRegularFile(path, plist::kMaxFileSize, bytes)) {
    return {errno == ENOENT ? ConfigurationState::Missing : ConfigurationState::Unreadable, {}};
  }
  plist::Value root = plist::parse(bytes);
  if (plist::Dictionary *config = root.asDictionary()) return {ConfigurationState::Readable, std::move(*config)};
  return {ConfigurationState::Unreadable, {}};
}

std::optional<std::string> keepUnreadableBeside(const std::string &path) {
  const std::string stem = path + ".unreadable-" + timestamp() + "-";
  for (int counter = 1; counter <= kMaxKeptNamesPerSecond; ++counter) {
    const std::string kept = stem + std::to_string(counter);
    // A second name for the same entry: nothing is copied, and the path keeps its file until
    // the atomic replacement, so a reader never finds it missing.
    if (link(path.c_str(), kept.c_str()) == 0) return kept;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

ConfigurationWrite writeConfiguration(const std::string &path, bool startEmpty,
                                      const std::function<void(plist::Dictionary &)> &change) {
  ConfigurationWrite result;
  if (path.empty()) return result;
  CurrentConfiguration current = readCurrentConfiguration(path);
  if (current.state == ConfigurationState::Unreadable) {
    result.keptAs = keepUnreadableBeside(path);
    if (!result.keptAs) return result;
  }
  plist::Dictionary config = startEmpty ? plist::Dictionary{} : std::move(current.config);
  change(config);
  // The shared folder's files are never world-writable (the daemon reads this one as root).
  result.written = plist::writeFileAtomically(path, plist::Value(std::move(config)), kSharedFileMode);
  return result;
}

}  // namespace vantrell::pane
