// Bringing one running target into line with its settings: memory limits, nice value and its CPU
// weight, jetsam band, managed state, then its status entry. Every step runs and logs whatever
// became of the steps before it.
#pragma once

#include <cstdint>
#include <string>

#include "configuration.h"

// The band `priority` (not -1) sent to the kernel: 0 hands the process back to the system's
// management; a band the kernel refuses as out of range is tried at a tenth, where older kernels end
// at 21. Nothing is logged. Shared by a target's first process and the other processes of its app.
struct BandSent {
  int result;        // the kernel's answer to the last request
  int32_t band;      // the band last asked for
  bool adapted;      // asked again at a tenth
};
BandSent sendJetsamBand(int32_t priority, int32_t pid);

// pid 0 does nothing at all: nothing is sent, logged or recorded. Runs under the application lock
// and keeps the process in the restart record.
void applyLimitsForApp(const std::string &name, const vantrell::AppConfig &config, int32_t pid);
