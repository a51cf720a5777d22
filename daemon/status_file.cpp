#include "status_file.h"

#include <map>
#include <mutex>

#include "configuration.h"
#include "preferences_folder.h"
#include "status_format.h"

namespace {

// One lock around the table change and the write, so that files land in the order the table
// changed and each is one whole state of it.
std::mutex statusLock;
std::map<std::string, vantrell::StatusEntry> &statusTable() {
  static std::map<std::string, vantrell::StatusEntry> table;
  return table;
}

}  // namespace

void updateStatusFile(const std::string &name, int32_t pid, int32_t nice, int32_t jetsam) {
  std::lock_guard<std::mutex> lock(statusLock);
  auto &table = statusTable();
  if (pid != 0) {
    table[name] = vantrell::StatusEntry{pid, nice, jetsam};
  } else {
    table.erase(name);
  }
  plist::Dictionary file;
  for (const auto &[target, entry] : table) file.emplace(target, vantrell::statusEntryDictionary(entry));
  // Nobody is told when the write fails: the next call writes the whole table again.
  writePreferencesFile(vantrell::kStatusFileName, file);
}

void resetStatusTableForTesting() {
  std::lock_guard<std::mutex> lock(statusLock);
  statusTable().clear();
}
