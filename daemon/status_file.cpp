/*
 * Keeps the table of applied values in memory and rewrites its file whole after a change. Both
 * update functions edit the table under its lock, mark it unwritten and write at once unless this
 * thread has a batch open. The outermost batch writes when it closes, if the mark still stands.
 */
#include "status_file.h"

#include "configuration.h"
#include "daemon.h"
#include "preferences_folder.h"
#include "stale_temporaries.h"
#include "status_format.h"

namespace {

// A batch is a scope on one thread, whichever daemon it writes for.
thread_local int openBatches = 0;

void writeTable(StatusTable &table) {
  plist::Dictionary file;
  for (const auto &[target, entry] : table.entries) file.emplace(target, vantrell::statusEntryDictionary(entry));
  // The caller holds table.lock. A failed write leaves the mark set, so a later update or batch
  // end tries again.
  table.unwritten = !writePreferencesFile(vantrell::kStatusFileName, file);
}

}  // namespace

void updateStatusFile(const std::string &name, int32_t pid, int32_t nice, int32_t jetsam) {
  StatusTable &table = currentDaemon().status;
  std::lock_guard<std::mutex> lock(table.lock);
  if (pid != 0) {
    const auto found = table.entries.find(name);
    // A different first process starts over at 1 until updateStatusProcessCount says otherwise.
    const int32_t count = found != table.entries.end() && found->second.pid == pid ? found->second.count : 1;
    table.entries[name] = vantrell::StatusEntry{pid, nice, jetsam, count};
  } else {
    table.entries.erase(name);
  }
  table.unwritten = true;
  if (openBatches == 0) writeTable(table);
}

void updateStatusProcessCount(const std::string &name, int32_t count) {
  StatusTable &table = currentDaemon().status;
  std::lock_guard<std::mutex> lock(table.lock);
  const auto found = table.entries.find(name);
  if (found == table.entries.end() || found->second.count == count) return;
  found->second.count = count;
  table.unwritten = true;
  if (openBatches == 0) writeTable(table);
}

StatusFileBatch::StatusFileBatch() { ++openBatches; }

StatusFileBatch::~StatusFileBatch() {
  if (--openBatches != 0) return;
  StatusTable &table = currentDaemon().status;
  std::lock_guard<std::mutex> lock(table.lock);
  // Another thread's update may already have written this batch's changes, since each write covers
  // the whole table.
  if (table.unwritten) writeTable(table);
}

void removeStaleStatusFileTemporaries() {
  if (const PreferencesFolderPtr folder = preferencesFolder()) removeStaleTemporaries(folder->fd, vantrell::kStatusFileName);
}
