#include "tree_files.h"

#include "configuration.h"
#include "jbroot_path.h"

namespace {

std::string mapped(const std::string &path) { return jbrootPath(path).value_or(path); }

}  // namespace

TreeFiles treeFiles() {
  TreeFiles files;
  files.root = mapped("/");
  if (files.root.size() > 1 && files.root.back() == '/') files.root.pop_back();
  files.preferences = mapped(vantrell::kPreferencesFolder);
  files.configuration = getPrefPath(vantrell::kConfigFileName).value_or("");
  files.status = getPrefPath(vantrell::kStatusFileName).value_or("");
  files.log = getPrefPath(vantrell::kLogFileName).value_or("");
  // The daemon's instance lock (see vantrelld's start-up).
  files.lock = mapped("/var/run/vantrelld.lock");
  return files;
}
