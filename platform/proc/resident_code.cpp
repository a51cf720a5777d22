#include "resident_code.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

extern "C" int proc_release_resident_code(void) {
  FILE *maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return -1;
  // "start-end perms offset dev inode path": only private, executable, read-only mappings of a
  // file (a path, not [vdso] and the like).
  char line[4352];
  while (fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 || pathAt == 0) continue;
    if (strcmp(perms, "r-xp") != 0 || line[pathAt] != '/') continue;
    madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
  }
  fclose(maps);
  return 0;
}
