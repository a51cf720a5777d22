#include "tree_files.h"

#include "configuration.h"
#include "jbroot_path.h"

namespace {

std::string mapped(const std::string &path) { return jbrootPath(path).value_or(path); }

// Empty when libroot maps the file to no path at all.
std::string preferencesFile(const char *fileName) {
  return preferencesPath(fileName).value_or("");
}

}  // namespace

TreeFiles treeFiles() {
  TreeFiles files;
  files.root = mapped("/");
  if (files.root.size() > 1 && files.root.back() == '/') files.root.pop_back();
  files.preferences = preferencesPath().value_or(vantrell::kPreferencesFolder);
  files.configuration = preferencesFile(vantrell::kConfigFileName);
  files.status = preferencesFile(vantrell::kStatusFileName);
  files.log = preferencesFile(vantrell::kLogFileName);
  // The daemon's instance lock (see vantrelld's start-up).
  files.lock = mapped("/var/run/vantrelld.lock");
  return files;
}
