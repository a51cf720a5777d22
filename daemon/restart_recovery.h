// At start, before the first apply pass: handing back what an earlier run of the daemon applied
// and did not hand back (it was killed, or crashed, while the configuration changed).
#pragma once

// Reads the restart record. Every recorded process that still runs as that very process and is no
// longer a target (the configuration is switched off or does not name it) is restored, which also
// takes it out of our memory cgroup; processes that are gone are forgotten; the rest stays
// recorded for the passes to come. Temporary files of the daemon's own files that a kill left
// behind are removed first.
void recoverFromEarlierRun();
