#include "restore_targets.h"

#include "restore_defaults.h"
#include "status_file.h"

void restoreTargets(const std::vector<std::string> &names, const std::map<std::string, int32_t> &pids) {
  for (const std::string &name : names) {
    const auto found = pids.find(name);
    const int32_t pid = found == pids.end() ? 0 : found->second;
    if (pid != 0) {
      restoreDefaultsForProcess(name, pid);
    } else {
      updateStatusFile(name, 0, 0, 0);
    }
  }
}
