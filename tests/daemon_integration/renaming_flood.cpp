// A child for the integration tests: renames itself in a loop for argv[2] seconds, touching the
// file argv[1] at each rename, as another user may do to keep a root listener of process events
// busy. Then it exits.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
  const char *const names[] = {"flood-a", "flood-b"};
  for (unsigned i = 0; std::chrono::steady_clock::now() < end; ++i) {
    prctl(PR_SET_NAME, names[i % 2]);
    utimensat(AT_FDCWD, argv[1], nullptr, 0);
  }
  return 0;
}
