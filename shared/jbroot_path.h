// The jbroot path rule: every shared file is found through libroot, or the "/var/jb" fallback.
#pragma once

#include <optional>
#include <string>

// `path` mapped through libroot_jbrootpath into a 1024-byte buffer. Without libroot (or without
// that entry point): no path gives none; a path starting with "/" becomes the jbroot prefix
// (libroot_get_jbroot_prefix, else "/var/jb") followed by the path; any other path is copied; the
// result is cut to 1023 bytes. libroot answering null gives none.
std::optional<std::string> jbrootPath(const std::optional<std::string> &path);

// "/var/mobile/Library/Preferences" through the rule, and "<that folder>/<fileName>" (so "" gives
// the folder with a trailing '/').
std::optional<std::string> preferencesPath();
std::optional<std::string> preferencesPath(const std::string &fileName);

// The jailbreak root, as the rule maps "/" (ending in '/'), or the fallback root when libroot
// maps it to no path.
std::string jbrootFolderPath();
