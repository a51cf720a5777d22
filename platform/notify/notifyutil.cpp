// notifyutil: post a notification, or wait for one.
//   notifyutil -p NAME   post NAME
//   notifyutil -w NAME   wait for one post of NAME, print the name and exit 0
#include <cstdio>
#include <cstring>
#include <string>

#include "dispatch.h"
#include "notify.h"

namespace {

int usage() {
  fputs("usage: notifyutil -p NAME | -w NAME\n"
        "  -p NAME  post the notification NAME\n"
        "  -w NAME  wait for one post of NAME, print NAME when it arrives and exit\n",
        stderr);
  return 1;
}

int post(const char *name) {
  if (notify_post(name) == NOTIFY_STATUS_OK) return 0;
  fprintf(stderr, "notifyutil: cannot post %s\n", name);
  return 1;
}

int waitForPost(const char *name) {
  int token = 0;
  const std::string shown = name;
  const uint32_t status = notify_register_dispatch(name, &token, dispatch::main_queue(), [shown](int ownToken) {
    printf("%s\n", shown.c_str());
    fflush(stdout);
    notify_cancel(ownToken);
    dispatch::RunLoop::stop();
  });
  if (status != NOTIFY_STATUS_OK) {
    fprintf(stderr, "notifyutil: cannot register for %s\n", name);
    return 1;
  }
  dispatch::RunLoop::run();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || argv[2][0] == '\0') return usage();
  if (strcmp(argv[1], "-p") == 0) return post(argv[2]);
  if (strcmp(argv[1], "-w") == 0) return waitForPost(argv[2]);
  return usage();
}
