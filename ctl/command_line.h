// vantrellctl's arguments: one command with its options, or --help / --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CtlCommand {
  enum class Kind { status, apply, check, help, version };
  Kind kind = Kind::help;
  bool json = false;                // status --json
  std::optional<std::string> file;  // check FILE
};

// The command, or the reason the arguments are refused (for a usage error, exit status 2).
struct ParsedCommandLine {
  std::optional<CtlCommand> command;
  std::string error;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string> &args);

// "usage: ..." lines, and the full help for --help.
extern const char *const kCtlUsage;
extern const char *const kCtlHelp;
const char *ctlVersion();
