#include "default_config.h"

#include <sys/stat.h>

#include "configuration.h"
#include "jbroot_path.h"
#include "log.h"
#include "plist_file.h"

void checkAndGenerateDefaultConfig() {
  const std::optional<std::string> path = getPrefPath(vantrell::kConfigFileName);
  struct stat existing {};
  // lstat: a link in the file's place counts as a file the user put there.
  if (path && lstat(path->c_str(), &existing) == 0) return;
  if (path) plist::writeFileAtomically(*path, vantrell::defaultPreset(), vantrell::kSharedFileMode);
  logLine("[%s] [配置] 已生成默认预设参数\n");
}
