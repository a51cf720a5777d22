// vantrelld's arguments: none to run as the daemon (as the launchd job and the systemd unit start
// it), or one of --help and --version.
#pragma once

#include <optional>

// Nothing when the daemon is to run. Otherwise the exit status once the arguments were answered:
// 0 after --help (usage on standard output) or --version; 2 after anything else, refused with a
// usage line on standard error.
std::optional<int> answerCommandLine(int argc, const char *const argv[]);
