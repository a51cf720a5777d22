#include "status_file.h"

#include <map>
#include <mutex>

#include "configuration.h"
#include "preferences_folder.h"
#include "stale_temporaries.h"
#include "status_format.h"

namespace {

// One lock around the table change and the write, so that files land in the order the table
// changed and each is one whole state of it.
std::mutex statusLock;
std::map<std::string, vantrell::StatusEntry> &statusTable() {
  static std::map<std::string, vantrell::StatusEntry> table;
  return table;
}
// Every change counts, also one that leaves the table as it was: the file is always rewritten.
bool unwritten = false;
thread_local int openBatches = 0;

void writeTable() {
  plist::Dictionary file;
  for (const auto &[target, entry] : statusTable()) file.emplace(target, vantrell::statusEntryDictionary(entry));
  unwritten = !writePreferencesFile(vantrell::kStatusFileName, file);
}

}  // namespace

void updateStatusFile(const std::string &name, int32_t pid, int32_t nice, int32_t jetsam) {
  std::lock_guard<std::mutex> lock(statusLock);
  auto &table = statusTable();
  if (pid != 0) {
    const auto found = table.find(name);
    const int32_t count = found != table.end() && found->second.pid == pid ? found->second.count : 1;
    table[name] = vantrell::StatusEntry{pid, nice, jetsam, count};
  } else {
    table.erase(name);
  }
  unwritten = true;
  if (openBatches == 0) writeTable();
}

void updateStatusProcessCount(const std::string &name, int32_t count) {
  std::lock_guard<std::mutex> lock(statusLock);
  const auto found = statusTable().find(name);
  if (found == statusTable().end() || found->second.count == count) return;
  found->second.count = count;
  unwritten = true;
  if (openBatches == 0) writeTable();
}

StatusFileBatch::StatusFileBatch() { ++openBatches; }

StatusFileBatch::~StatusFileBatch() {
  if (--openBatches != 0) return;
  std::lock_guard<std::mutex> lock(statusLock);
  if (unwritten) writeTable();
}

void removeStaleStatusFileTemporaries() {
  if (const PreferencesFolderPtr folder = preferencesFolder()) removeStaleTemporaries(folder->fd, vantrell::kStatusFileName);
}

void resetStatusTableForTesting() {
  std::lock_guard<std::mutex> lock(statusLock);
  statusTable().clear();
  unwritten = false;
}
