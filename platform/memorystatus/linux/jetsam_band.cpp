/*
 * Converts between jetsam bands and oom_score_adj values and reads or writes them in /proc.
 * adjForBand and bandForAdj have to stay inverse for bands 0 to 210: a change to one needs the
 * matching change in the other, or a band that was set reads back as a different one.
 */
#include "jetsam_band.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "file_read.h"
#include "kernel_file.h"
#include "memorystatus.h"
#include "process_identity.h"

namespace memorystatus_linux {

using namespace linux_util;

namespace {

constexpr int kAdjMax = 1000;
constexpr int kAdjMin = -1000;
constexpr int kAdjPerBandBelowForeground = 10;
constexpr int kBandsAboveForeground = JETSAM_PRIORITY_MAX - JETSAM_PRIORITY_FOREGROUND;

int writeAdj(pid_t pid, int adj) {
  if (writeKernelFile(procDir(pid) + "/oom_score_adj", std::to_string(adj))) return 0;
  // A missing file means that the process's /proc folder is gone.
  if (errno == ENOENT) errno = ESRCH;
  return -1;
}

}  // namespace

bool isValidBand(int32_t band) { return band >= JETSAM_PRIORITY_IDLE_HEAD && band <= JETSAM_PRIORITY_MAX; }

int adjForBand(int32_t band) {
  if (band <= JETSAM_PRIORITY_IDLE) return kAdjMax;
  if (band <= JETSAM_PRIORITY_FOREGROUND) return (JETSAM_PRIORITY_FOREGROUND - band) * kAdjPerBandBelowForeground;
  int above = band - JETSAM_PRIORITY_FOREGROUND;
  // Adding half the divisor rounds to the nearest adj. Band 101 gives (1000 + 55) / 110 = 9, so
  // adj -9; band 210 gives 1000, so adj -1000.
  return -((above * -kAdjMin + kBandsAboveForeground / 2) / kBandsAboveForeground);
}

int32_t bandForAdj(int adj) {
  adj = std::clamp(adj, kAdjMin, kAdjMax);
  // Rounds to the nearest ten: adj 994 is band 1, adj 995 is band 0.
  if (adj >= 0) return JETSAM_PRIORITY_FOREGROUND - (adj + kAdjPerBandBelowForeground / 2) / kAdjPerBandBelowForeground;
  // Adj -9 gives (990 + 500) / 1000 = 1, which is band 101 again.
  return JETSAM_PRIORITY_FOREGROUND + (-adj * kBandsAboveForeground + -kAdjMin / 2) / -kAdjMin;
}

int writeBand(pid_t pid, int32_t band) { return writeAdj(pid, adjForBand(band)); }

int writeDefaultAdj(pid_t pid) { return writeAdj(pid, 0); }

int readBand(pid_t pid, int32_t &band) {
  const Result<std::string> text = readFile(AT_FDCWD, (procDir(pid) + "/oom_score_adj").c_str());
  if (!text) {
    errno = text.error() == ENOENT ? ESRCH : text.error();
    return -1;
  }
  band = bandForAdj(atoi(text->c_str()));
  return 0;
}

}  // namespace memorystatus_linux
