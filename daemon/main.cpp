// vantrelld: keeps the configured processes at their memory and scheduling settings. Everything
// comes from the configuration file under the jailbreak root; the only arguments are --help and
// --version.
#include <cstdlib>

#include "command_line.h"
#include "daemon.h"
#include "daemon_signals.h"
#include "instance_lock.h"
#include "log_stream.h"

int main(int argc, char *argv[]) {
  // Before anything is opened or written.
  keepStandardDescriptorsOpen();
  ignoreBrokenPipes();
  if (const std::optional<int> status = answerCommandLine(argc, argv)) return *status;
  if (!holdInstanceLock()) return EXIT_FAILURE;
  Daemon daemon;
  daemon.run();
  return 0;
}
