// Jetsam bands carried by /proc/PID/oom_score_adj.
//
// Band 100 (foreground) is adj 0, the Linux default. Below it a band is ten adj more killable
// (band 0 = adj 1000). Above it the 110 bands 101..210 spread over adj -1 .. -1000, each rounded to
// the nearest adj, which keeps them distinct and lets a read map back to the band that was set.
// The idle head band -2 (and -1) is the idle band 0.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace memorystatus_linux {

bool isValidBand(int32_t band);
int adjForBand(int32_t band);  // band must be valid
// Any adj, also one someone else wrote, reads as the nearest band in 0..210.
int32_t bandForAdj(int adj);

// Writes the band's adj; -1 with the kernel's errno (EACCES for adj below 0 without
// CAP_SYS_RESOURCE), ESRCH when the process is gone.
int writeBand(pid_t pid, int32_t band);
// Writes adj 0, the system's default.
int writeDefaultAdj(pid_t pid);
// 0 and the band, or -1 with errno.
int readBand(pid_t pid, int32_t &band);

}  // namespace memorystatus_linux
