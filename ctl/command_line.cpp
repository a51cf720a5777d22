/*
 * Turns the argument list into either one command or the reason it is refused, and holds the
 * usage, help and version texts. The first word picks the kind; status and check judge their
 * remaining words themselves and return at once, while the other commands fall through to one
 * shared test that refuses leftovers. Nothing is printed here, so reporting a refusal is up to the
 * caller.
 */
#include "command_line.h"

const char *const kCtlUsage =
    "usage: vantrellctl status [--json]\n"
    "       vantrellctl apply\n"
    "       vantrellctl check [FILE]\n"
    "       vantrellctl --help | --version\n";

const char *const kCtlHelp =
    "Looks at the Vantrell installation this program belongs to (its jailbreak root).\n"
    "\n"
    "  status [--json]  each target's processes with their nice value, jetsam band, memory cgroup\n"
    "                   and limits read from the kernel, whether it is locked, and the daemon's last\n"
    "                   log line for it; whether vantrelld runs, and with which capabilities\n"
    "  apply            ask vantrelld to apply the configuration and wait until its pass has ended\n"
    "  check [FILE]     read a configuration (default: the installed one) as vantrelld does and\n"
    "                   say what it would do with each target\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong arguments.\n";

const char *ctlVersion() { return VANTRELL_VERSION; }

namespace {

ParsedCommandLine refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string> &args) {
  if (args.empty()) return refuse("no command given");
  const std::string &word = args[0];
  // Taking begin() + 1 is valid only because an empty list was refused above.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  CtlCommand command;
  if (word == "--help" || word == "-h" || word == "help") {
    command.kind = CtlCommand::Kind::help;
  } else if (word == "--version") {
    command.kind = CtlCommand::Kind::version;
  } else if (word == "status") {
    command.kind = CtlCommand::Kind::status;
    // Repeating --json is harmless: it sets the same flag again.
    for (const std::string &option : rest) {
      if (option != "--json") return refuse("status: unknown option '" + option + "'");
      command.json = true;
    }
    return {command, {}};
  } else if (word == "apply") {
    command.kind = CtlCommand::Kind::apply;
  } else if (word == "check") {
    command.kind = CtlCommand::Kind::check;
    if (rest.size() > 1) return refuse("check: too many arguments");
    // A lone "-" has size 1 and passes as a file name, while "-x" is refused; a file really called
    // that can be given as "./-x".
    if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') return refuse("check: unknown option '" + rest[0] + "'");
    if (!rest.empty()) command.file = rest[0];
    return {command, {}};
  } else {
    return refuse("unknown command '" + word + "'");
  }
  // Reached by help, version and apply: "apply now" gives "apply: unexpected argument 'now'".
  if (!rest.empty()) return refuse(word + ": unexpected argument '" + rest[0] + "'");
  return {command, {}};
}
