// How libroot derives the jailbreak root from the file it was loaded from.
#pragma once

#include <string>

namespace libroot {

// The jailbreak root of the phone's rootless layout: what every path falls back to when libroot
// cannot tell.
inline constexpr const char *kFallbackJbrootPrefix = "/var/jb";

// `library` is the resolved path of libroot.so. DIR/usr/lib/libroot.so gives DIR, so the root
// file system's /usr/lib/libroot.so gives "" (the root itself); a library anywhere else gives the
// folder above its own folder ("/" at the top).
std::string jbrootPrefixForLibrary(const std::string &library);

}  // namespace libroot
