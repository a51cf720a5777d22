// vantrellctl: status, apply and check for the Vantrell installation it belongs to.
#include <cstdio>
#include <string>
#include <vector>

#include "apply_command.h"
#include "check_command.h"
#include "command_line.h"
#include "status_command.h"

int main(int argc, char **argv) {
  // argv[0], the program's own name, is left out of the vector.
  const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.command) {
    // Usage goes to stderr here but to stdout for help, so a script capturing stdout gets no usage
    // text from a mistyped command.
    fprintf(stderr, "vantrellctl: %s\n%s", parsed.error.c_str(), kCtlUsage);
    return 2;
  }
  const CtlCommand &command = *parsed.command;
  switch (command.kind) {
    case CtlCommand::Kind::help:
      printf("%s\n%s", kCtlUsage, kCtlHelp);
      return 0;
    case CtlCommand::Kind::version:
      printf("vantrellctl %s\n", ctlVersion());
      return 0;
    case CtlCommand::Kind::status:
      return runStatus(command.json);
    case CtlCommand::Kind::apply:
      return runApply();
    case CtlCommand::Kind::check:
      return runCheck(command.file);
  }
  // Reached only when kind holds a value that none of the cases names.
  return 2;
}
