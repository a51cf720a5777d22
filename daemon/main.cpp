// vantrelld: keeps the configured processes at their memory and scheduling settings. No options,
// no environment: everything comes from the configuration file under the jailbreak root.
#include "daemon_startup.h"
#include "dispatch.h"

int main() {
  startDaemon();
  dispatch::RunLoop::run();
  return 0;
}
