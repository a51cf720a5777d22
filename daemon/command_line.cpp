/*
 * Sorts the arguments into three outcomes: go on as the daemon, print an answer and end with 0, or
 * refuse and end with 2. Answers go to standard output and refusals to standard error.
 */
#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kUsage = "usage: vantrelld [--help | --version]\n";

constexpr const char *kHelp =
    "Keeps the processes named in the configuration\n"
    "  <jbroot>/var/mobile/Library/Preferences/com.qel.vantrell.plist\n"
    "at their memory and scheduling settings, and logs what it does to Vantrell.log beside it.\n"
    "Started with no arguments, as the service manager starts it, it runs until it is stopped;\n"
    "one daemon runs per jailbreak root.\n"
    "\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Signals: SIGHUP applies the configuration again; SIGTERM and SIGINT stop the daemon.\n";

}  // namespace

std::optional<int> answerCommandLine(int argc, const char *const argv[]) {
  // An empty argv (argc 0) counts as no arguments too.
  if (argc <= 1) return std::nullopt;
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("vantrelld %s\n", VANTRELL_VERSION);
    return 0;
  }
  // A lone argument is itself the unexpected one; with more, the second is named, so `--help now`
  // reports 'now'.
  fprintf(stderr, "vantrelld: unexpected argument '%s'\n", argc == 2 ? argv[1] : argv[2]);
  fputs(kUsage, stderr);
  return 2;
}
