// Configuration bytes of any kind, read by the daemon as its configuration and acted on by one
// apply pass and one patrol, on the simulated kernel in a scratch jailbreak root. Passes follow
// one another as in a running daemon, so the tables carry over from input to input.
// Whatever the bytes parse into is also written as XML and read back: it must come back equal,
// unless the writer refuses it.
//
// Build and run (a tree of its own, clang, coverage on every library):
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
//     -DVANTRELL_FUZZ=ON -DVANTRELL_SANITIZE=address -DVANTRELL_BUILD_BENCH=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target daemon_config_fuzzer -j2
//   mkdir -p build-fuzz/corpus && cp tests/fuzz/corpus/* build-fuzz/corpus/
//   build-fuzz/tests/fuzz/daemon_config_fuzzer -max_total_time=30 -max_len=65536 build-fuzz/corpus
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apply_pass.h"
#include "configuration.h"
#include "daemon.h"
#include "daemon_queues.h"
#include "../support/preferences_path.h"
#include "libroot_loader.h"
#include "log.h"
#include "patrol.h"
#include "plist_file.h"
#include "plist_forms.h"
#include "scheduling_timings.h"
#include "sim_kernel.h"

namespace fs = std::filesystem;

namespace {

std::string configPath;
std::string scratchPath;
// Never destroyed: the clean-up at exit still needs it.
const std::string *scratchRoot = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char pattern[] = "/tmp/vantrelld-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  const fs::path root = pattern;
  scratchRoot = new std::string(root.string());
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*scratchRoot, ignored);
  });
  fs::create_directories(root / "usr/lib");
  fs::create_directories(root / "var/mobile/Library/Preferences");
  fs::copy_file(LIBROOT_SO, root / "usr/lib/libroot.so");
  if (!libroot::useLibraryForTesting((root / "usr/lib/libroot.so").c_str())) abort();
  configPath = getPrefPath(vantrell::kConfigFileName).value();
  scratchPath = configPath + ".next";

  setLogStreamForTesting(fopen("/dev/null", "w"));
  simkernel::reset();
  // The fuzzer itself is a running process a configuration may name ("daemon_config_fuzzer").
  simkernel::setSelfPid(getpid());
  simkernel::addProcess(getpid());
  // Check timers are armed as usual but never tick during a run.
  SchedulingTimings timings;
  timings.checkIntervalUnit = std::chrono::hours(1);
  timings.patrolPeriod = std::chrono::hours(1);
  // One daemon for the whole run, never destroyed: the fuzzer ends the process.
  new Daemon(timings);
  return 0;
}

namespace {

// The XML writer and the readers agree: what the writer produced within the readers' size cap
// reads back as what was written, so a refused write is only ever a value over a cap or one XML
// cannot carry.
void checkRoundTrip(const std::string &bytes) {
  const plist::Value parsed = plist::parse(bytes);
  if (parsed.isNone()) return;
  const std::string xml = plist::xmlFromValue(parsed, plist::kMaxNesting);
  if (xml.empty() || xml.size() > plist::kMaxFileSize) return;
  if (!(plist::parse(xml) == parsed)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  checkRoundTrip(std::string(reinterpret_cast<const char *>(data), size));
  // Replaced whole, as the pane writes it.
  const int fd = open(scratchPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written || rename(scratchPath.c_str(), configPath.c_str()) != 0) return 0;

  dispatch::sync(debounceQueue(), executeMemoryLimits);
  dispatch::sync(debounceQueue(), runGlobalPatrol);
  dispatch::sync(workerQueue(), [] {});
  dispatch::sync(debounceQueue(), [] {});
  return 0;
}
