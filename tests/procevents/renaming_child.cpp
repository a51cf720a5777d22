// A child for the process-event tests: a thread of it renames itself and ends (neither is an
// event of a whole process), then its main thread takes the name in argv[1] and execs sleep.
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  pthread_t thread;
  if (pthread_create(
          &thread, nullptr,
          [](void *) -> void * {
            prctl(PR_SET_NAME, "a-thread");
            return nullptr;
          },
          nullptr) != 0) {
    return 1;
  }
  pthread_join(thread, nullptr);
  prctl(PR_SET_NAME, argv[1]);
  execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
  return 127;
}
